/*
 * Wires one queued run to its coordinator. parameters() gathers the run's models, engine and
 * folder and adds callbacks that lock the run anew on each call, so warnings and notices come back
 * empty once it is gone. onReloaded leads to afterStep(), which re-reads the project row, pause
 * map, approval and cut document in that order and then bumps the run's reload tick.
 */
#include "autocut/RunCoordination.h"

#include "autocut/AutoCutRun.h"
#include "cut/ApproveModel.h"
#include "cut/PauseMapModel.h"
#include "pipeline/JobManager.h"
#include "project/CutDocument.h"
#include "project/RedactionWarningLedger.h"
#include "support/AppInfo.h"

namespace lumvarde::autocut {

AutoCutParameters RunCoordination::parameters(const std::shared_ptr<AutoCutRun> &run, const RunModels &models,
                                              const Environment &environment)
{
    const project::Project &project = run->project();
    const support::EditFolder folder(project.editDirPath());
    AutoCutParameters parameters;
    parameters.jobManager = run->jobManager();
    parameters.judgeModel = models.judge;
    parameters.engine = run->m_engine;
    parameters.source = project.sourcePath();
    parameters.folder = folder;
    parameters.grade = models.grade;
    parameters.owner = project::EDLWriteGate::Owner::run(run->id());
    parameters.approveModel = models.approve;
    parameters.exportModel = models.exportModel;
    parameters.isYouTubeConnected = environment.isYouTubeConnected;
    parameters.registry = environment.registry;
    const QString version = support::applicationVersion();
    // An empty version leaves appVersion at its default.
    if (!version.isEmpty())
        parameters.appVersion = version;
    // Weak, so that callbacks stored in the parameters do not prolong the run's life.
    std::weak_ptr<AutoCutRun> weakRun = run;
    // Not a coroutine itself: a lambda's captures die with the coordinator that holds it, while
    // the frame of afterStep keeps its own copies across every wait.
    parameters.onReloaded = [environment, weakRun, models, editDir = folder.path()] {
        return afterStep(environment, weakRun, models, editDir);
    };
    parameters.externalWarnings = [weakRun]() -> QCoro::Task<QStringList> {
        // The capture is read before the first wait; after that the frame's own strong reference
        // keeps the run alive until the ledger has answered.
        const std::shared_ptr<AutoCutRun> alive = weakRun.lock();
        if (!alive)
            co_return QStringList();
        QPointer<project::RedactionWarningLedger> ledger = alive->m_ledger;
        const QStringList caller = alive->m_callerWarnings();
        QCoro::Task<QStringList> blocking = ledger->blockingWarnings(caller);
        co_return co_await std::move(blocking);
    };
    parameters.externalRunNotices = [weakRun]() -> std::optional<execution::EngineRunNotices> {
        const std::shared_ptr<AutoCutRun> alive = weakRun.lock();
        if (!alive)
            return std::nullopt;
        // The caller's callback is optional; nullopt stands in for it when it is not set.
        return execution::EngineRunNotices::latest(
            {alive->m_jobManager->cutDecisionRun(),
             alive->m_callerRunNotices ? alive->m_callerRunNotices() : std::nullopt});
    };
    return parameters;
}

QCoro::Task<> RunCoordination::afterStep(Environment environment, std::weak_ptr<AutoCutRun> run,
                                         RunModels models, QString editDir)
{
    {
        // This reference ends with the block: the run is held through the project reload, but not
        // through the later reads, which use the frame's own copies.
        const std::shared_ptr<AutoCutRun> alive = run.lock();
        if (!environment.queue || !alive)
            co_return;
        if (environment.reload) {
            QCoro::Task<> reloading = environment.reload(alive->project().id());
            co_await std::move(reloading);
        }
    }
    QCoro::Task<> pauseMap = models.pauseMap->reloadFromDisk();
    co_await std::move(pauseMap);
    QCoro::Task<> approval = models.approve->reload();
    co_await std::move(approval);
    // Every view of the project (an open review, the Copilot) follows the folder's one cut:
    // it reads what the step wrote, and looks at the files beside it (a render) again.
    const std::shared_ptr<project::CutDocument> cut = project::CutDocument::forEditDir(editDir);
    QCoro::Task<> reading = cut->refresh();
    co_await std::move(reading);
    cut->noteFolderChanged();
    // Locked again because the run may have ended during the waits. The tick comes last, after the
    // models and the cut have been re-read.
    if (const std::shared_ptr<AutoCutRun> still = run.lock())
        still->bumpReloadTick();
}

} // namespace lumvarde::autocut
