#pragma once

#include "autocut/AutoCutStep.h"

namespace lumvarde::autocut {

// Runs the cut decision again at the level and profile the cut on disk records (the run's level
// unless the user applied another meanwhile), holding the folder's lease around the engine step
// and its reload. A failed or refused re-run fails the step.
class CutLevelRerunStep : public AutoCutStep
{
    Q_OBJECT

public:
    explicit CutLevelRerunStep(std::shared_ptr<AutoCutContext> context);
    [[nodiscard]] static AutoCutStepTexts texts();

protected:
    QCoro::Task<> work(execution::RunGuard guard) override;

private:
    // The engine step of the re-run, under the lease work() holds; whether the run goes on.
    QCoro::Task<bool> runCutDecision(execution::RunGuard guard);
};

} // namespace lumvarde::autocut
