#pragma once

#include "autocut/AutoCutStep.h"

namespace lumvarde::autocut {

// Decides whether the cut may be approved unattended: the held sticky notices, the caller's
// blocking warnings, the warnings of the latest engine run and the keep-ratio guard. When the cut
// must wait for the user (or the run does not approve on its own) the run lands on approval here,
// the blocking warnings first among its warnings.
class ApprovalGateStep : public AutoCutStep
{
    Q_OBJECT

public:
    explicit ApprovalGateStep(std::shared_ptr<AutoCutContext> context);
    // The texts of the approval it opens the way to.
    [[nodiscard]] static AutoCutStepTexts texts();

protected:
    QCoro::Task<> work(execution::RunGuard guard) override;
};

} // namespace lumvarde::autocut
