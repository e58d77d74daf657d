/*
 * Builds the approve, pause-map, judge and export models for one project around the same engine
 * client, edit folder and job registry, and returns them as shared pointers. The steps depend on
 * each other: the grade and the pause map must exist before the judge's setup, which reads both.
 * The write owner and the automatic-export settings are applied at the end, before any caller sees
 * the models.
 */
#include "review/AutoCutModels.h"

#include "review/PauseJudge.h"
#include "review/UnavailableVisionJudge.h"

#include "cut/ApproveModel.h"
#include "cut/PauseMapModel.h"
#include "cut/TrackedJobModel.h"
#include "export/ExportModel.h"
#include "pipeline/PipelineFactorStore.h"
#include "preferences/Settings.h"
#include "project/ProjectStore.h"
#include "support/EditFolder.h"

using namespace Qt::StringLiterals;

namespace lumvarde::review {

namespace {

// Models are QObjects: they go from the event loop, never from inside one of their own signals.
template <typename T> std::shared_ptr<T> shareLater(T *object)
{
    // Dropping the last pointer only posts the deletion, so the object outlives that call and its
    // destructor runs later, in its thread's event loop.
    return std::shared_ptr<T>(object, [](T *o) { o->deleteLater(); });
}

} // namespace

AutoCutModels
AutoCutModels::make(const project::Project &project, const project::EDL &edl,
                    const execution::EngineClient &engine,
                    std::shared_ptr<assistant::BrainProvider> brainProvider,
                    std::function<std::shared_ptr<assistant::BrainProvider>()> liveBrainProvider,
                    preferences::Settings *settings, const project::EDLWriteGate::Owner &owner,
                    std::shared_ptr<autocut::VisionFallback> visionFallback, const Environment &environment)
{
    const support::EditFolder folder = project.editFolder();
    const QString source = project.sourcePath();
    // The caller must supply all three. The assertion is compiled out of release builds, and the
    // registry is dereferenced right after it.
    Q_ASSERT(environment.projectStore && environment.factors && environment.registry);
    support::ActiveJobRegistry &registry = *environment.registry;

    AutoCutModels models;
    models.grade = cut::TrackedJobModel::gradeOf(edl);
    const QString approver =
        environment.approver.isEmpty() ? cut::ApproveModel::defaultApprover() : environment.approver;

    models.approve = shareLater(new cut::ApproveModel(engine, edl, folder, approver, 0.02, registry));
    models.pauseMap = shareLater(new cut::PauseMapModel(edl, folder));

    // The setup gets the pause map as a plain pointer, which does not keep that model alive. Both
    // assistant arguments and the fallback are moved out here, so they must not be used below.
    autocut::VisionJudgeSetup judgeSetup{engine,
                                         folder,
                                         source,
                                         models.grade,
                                         models.pauseMap.get(),
                                         std::move(brainProvider),
                                         std::move(liveBrainProvider),
                                         settings,
                                         std::move(visionFallback),
                                         owner,
                                         &registry};
    // The pause judge registers its own jobs with the registry.
    std::unique_ptr<autocut::VisionJudge> judge = environment.makeJudge
                                                      ? environment.makeJudge(std::move(judgeSetup))
                                                      : makePauseJudge(std::move(judgeSetup));
    if (!judge)
        judge = std::make_unique<UnavailableVisionJudge>();
    // Ownership is released first so that the deferred deleter applies; converting the unique_ptr
    // directly would carry over its immediate delete.
    models.judge = shareLater(judge.release());

    ExportModel::Setup exportSetup;
    exportSetup.folder = folder;
    exportSetup.transcript = folder.cleanTranscript();
    // Asked at each call, so an approval stamped after this moment counts.
    exportSetup.isApproved = [folder] { return cut::ApproveModel::approvedByOnDisk(folder).has_value(); };
    exportSetup.projectStore = environment.projectStore;
    exportSetup.factors = environment.factors;
    exportSetup.registry = &registry;
    exportSetup.pollInterval = 0.02;
    if (environment.subtitles)
        exportSetup.subtitles = environment.subtitles(project.id());
    models.exportModel = shareLater(new ExportModel(engine, std::move(exportSetup)));

    // The judge already received this same owner through its setup.
    models.approve->setEditOwner(owner);
    models.pauseMap->setEditOwner(owner);
    // Settings may be null; the export model then keeps the values it was constructed with.
    if (settings)
        models.exportModel->adoptAutoExportSettings(*settings);
    return models;
}

} // namespace lumvarde::review
