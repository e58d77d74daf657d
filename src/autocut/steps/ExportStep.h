#pragma once

#include "autocut/AutoCutStep.h"

namespace lumvarde::autocut {

// Exports the approved cut with the run's export preferences. Its last message says what the
// user can do next (publish, connect a channel, or why upload is not available); a refused or
// failed export fails the step.
class ExportStep : public AutoCutStep
{
    Q_OBJECT

public:
    explicit ExportStep(std::shared_ptr<AutoCutContext> context);
    [[nodiscard]] static AutoCutStepTexts texts();

protected:
    QCoro::Task<> work(execution::RunGuard guard) override;
};

} // namespace lumvarde::autocut
