#pragma once

#include "autocut/AutoCutRun.h"
#include "execution/EngineClient.h"
#include "project/EDL.h"
#include "project/EDLWriteGate.h"
#include "project/Project.h"

#include <functional>
#include <memory>

namespace lumvarde::review {

// The review models that act on one project's cut, made together so that an automatic run and a
// review screen work on the same kind of models wired the same way: the approve, pause-map and
// judge models share one write owner of the edit folder, and the export model starts from the
// automatic-export preferences. The models live as long as some holder keeps them. The automatic
// cut's queue has its runs' models made here too (its `makeModels`).
struct AutoCutModels : autocut::RunModels
{
    // `settings` must outlive the models. Does not fail. The approve model starts with
    // approvedOnDisk false: the caller awaits its reload(), which reads the cut off the GUI thread.
    // Without a judge factory in `environment`, the judge is the pause judge (makePauseJudge).
    [[nodiscard]] static AutoCutModels
    make(const project::Project &project, const project::EDL &edl, const execution::EngineClient &engine,
         std::shared_ptr<assistant::BrainProvider> brainProvider,
         std::function<std::shared_ptr<assistant::BrainProvider>()> liveBrainProvider,
         preferences::Settings *settings, const project::EDLWriteGate::Owner &owner,
         std::shared_ptr<autocut::VisionFallback> visionFallback, const Environment &environment);
};

} // namespace lumvarde::review
