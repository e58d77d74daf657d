#pragma once

#include "autocut/AutoCutStep.h"

namespace lumvarde::autocut {

// Approves the cut in the application's name ("auto:" and its version) unless it already carries
// an approval. A refused approval fails the step; a decision note that could not be written only
// leaves a warning.
class AutoApproveStep : public AutoCutStep
{
    Q_OBJECT

public:
    explicit AutoApproveStep(std::shared_ptr<AutoCutContext> context);
    [[nodiscard]] static AutoCutStepTexts texts();

protected:
    QCoro::Task<> work(execution::RunGuard guard) override;
};

} // namespace lumvarde::autocut
