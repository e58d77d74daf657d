#pragma once

#include "autocut/AutoCutStep.h"

namespace lumvarde::autocut {

// Lets the pause judge look at the ambiguous pauses. The judge never fails the run: a skipped,
// failed or unfinished judge leaves one warning, and a judge that rewrote the cut has it read
// again.
class VisionJudgeStep : public AutoCutStep
{
    Q_OBJECT

public:
    explicit VisionJudgeStep(std::shared_ptr<AutoCutContext> context);
    [[nodiscard]] static AutoCutStepTexts texts();

protected:
    QCoro::Task<> work(execution::RunGuard guard) override;
};

} // namespace lumvarde::autocut
