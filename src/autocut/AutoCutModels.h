#pragma once

#include "autocut/VisionJudge.h"
#include "execution/EngineClient.h"
#include "project/EDL.h"
#include "project/EDLWriteGate.h"
#include "project/Project.h"

#include <functional>
#include <memory>

namespace lumvarde {
class EnglishSubtitleAssistant;
class ExportModel;
namespace pipeline {
class PipelineFactorStore;
}
namespace preferences {
class Settings;
}
namespace cut {
class ApproveModel;
}
namespace cut {
class PauseMapModel;
}
namespace project {
class ProjectStore;
}
} // namespace lumvarde

namespace lumvarde::autocut {

// The review models that act on one project's cut, made together so that an automatic run and a
// review screen work on the same kind of models wired the same way: the approve, pause-map and
// judge models share one write owner of the edit folder, and the export model starts from the
// automatic-export preferences. The models live as long as some holder keeps them.
struct AutoCutModels
{
    execution::EngineClient::CutGrade grade = execution::EngineClient::CutGrade::gentle();
    std::shared_ptr<cut::ApproveModel> approve;
    std::shared_ptr<cut::PauseMapModel> pauseMap;
    std::shared_ptr<VisionJudge> judge;
    std::shared_ptr<ExportModel> exportModel;

    // Collaborators the models share with the rest of the application, handed down by its wiring.
    // The project store, the speed factors and the job registry are required.
    struct Environment
    {
        // The pause judge (makePauseJudge) when empty.
        VisionJudgeFactory makeJudge;
        project::ProjectStore *projectStore = nullptr;
        pipeline::PipelineFactorStore *factors = nullptr;
        support::ActiveJobRegistry *registry = nullptr;
        // The approver of an interactive approval; the login name (or "app") when empty.
        QString approver;
        // The assistant layer of the export's English subtitles for a project;
        // without one the export says that no assistant is set up.
        std::function<std::shared_ptr<EnglishSubtitleAssistant>(const project::ProjectId &project)> subtitles;
    };

    // `settings` must outlive the models. Does not fail. The approve model starts with
    // approvedOnDisk false: the caller awaits its reload(), which reads the cut off the GUI thread.
    [[nodiscard]] static AutoCutModels
    make(const project::Project &project, const project::EDL &edl, const execution::EngineClient &engine,
         std::shared_ptr<assistant::BrainProvider> brainProvider,
         std::function<std::shared_ptr<assistant::BrainProvider>()> liveBrainProvider,
         preferences::Settings *settings, const project::EDLWriteGate::Owner &owner,
         std::shared_ptr<VisionFallback> visionFallback, const Environment &environment);
};

} // namespace lumvarde::autocut
