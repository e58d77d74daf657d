#pragma once

#include "autocut/AutoCutRun.h"
#include "execution/EngineClient.h"
#include "execution/EngineNotice.h"
#include "pipeline/JobManager.h"
#include "pipeline/PipelineStage.h"
#include "preferences/Settings.h"
#include "project/Project.h"
#include "readiness/ReadinessSource.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {
namespace assistant {
class BrainProvider;
}
namespace pipeline {
class PipelineStepLauncher;
}
} // namespace lumvarde

namespace lumvarde::autocut {

class AutoCutCoordinator;

// The application's one queue of unattended cuts. It keeps at most one run per project (a
// finished run stays until the project is queued again), lets one run at a time hold the slot
// (the right to run engine work for an automatic cut), checks each waiting run's gates (engine,
// speech model, source file, disk space) before it may start, and drives a started run: the
// proposal pipeline through the run's own job manager when needed, then the coordinator up to
// approval or render.
//
// A run keeps the slot, and its claim on the edit folder, until its phase is finished and none
// of its job models still reports a running job, or until the stop cap (10 seconds after its
// finish) takes the slot back. Nothing of the queue is stored. GUI thread only.
class AutoCutQueue : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application store keeps the one queue")

public:
    using Mode = AutoCutRun::Mode;
    using Phase = AutoCutRun::Phase;
    using Outcome = AutoCutRun::Outcome;

    // The readiness of the engine, the speech model and the assistant.
    struct Gates
    {
        std::function<readiness::ReadinessStatus()> engine;
        std::function<readiness::ReadinessStatus()> speechModel;
        std::function<readiness::ReadinessStatus()> assistant;
    };

    struct DiskVerdict
    {
        bool enough = true;
        qint64 missingBytes = 0;
        QString volume;
    };

    struct Dependencies
    {
        preferences::Settings *settings = nullptr;
        std::function<execution::EngineClient()> makeEngine;
        // The assistant chosen in the settings, speaking the folder's output language; may give none.
        std::function<std::shared_ptr<assistant::BrainProvider>(const project::ProjectId &project)>
            makeBrainProvider;
        std::function<std::shared_ptr<VisionFallback>(const project::ProjectId &project)> makeVisionFallback;
        // Re-reads a project into the library.
        std::function<QCoro::Task<>(project::ProjectId projectID)> reload;
        std::function<QDateTime()> now;
        // The models' collaborators (judge factory, project store, speed factors, job registry); all
        // but the judge factory are required.
        RunModels::Environment models;
        // Makes the models of each run (required): the review's model set.
        RunModels::Maker makeModels;
        // Waits out the stop cap; 10 seconds of the event loop's timers by default.
        std::function<QCoro::Task<>()> stopCapWait;
        // The edit folder's free space against what the run needs; none when it cannot be read.
        std::function<std::optional<DiskVerdict>(const project::Project &)> diskSpace;
        // Whether a YouTube channel is connected; from the settings by default.
        std::function<bool()> isYouTubeConnected;
        // The proposal's steps over a run's engine; the engine client's own by default.
        std::function<std::shared_ptr<pipeline::PipelineStepLauncher>(const execution::EngineClient &)>
            makePipelineSteps;
        // The source's duration in seconds; MediaDuration by default.
        std::function<QCoro::Task<std::optional<double>>(QString path)> probeDuration;
    };

    explicit AutoCutQueue(Dependencies dependencies, QObject *parent = nullptr);
    ~AutoCutQueue() override;

    // The run kept for the project, also a finished one; none without.
    [[nodiscard]] AutoCutRun *run(const project::ProjectId &projectID) const;
    // As run(), handing the run to a view that must not take it over.
    [[nodiscard]] AutoCutRun *runFor(const project::ProjectId &projectID) const;
    [[nodiscard]] const QList<project::ProjectId> &order() const { return m_order; }
    // The names of the videos whose runs have not finished (waiting for their turn or a gate, or
    // at work), in arrival order. Nothing of the queue is stored: these leave the line when the
    // application quits.
    [[nodiscard]] QStringList waitingDisplayNames() const;
    // Those of them whose project already holds its cut: the proposal is behind their run (it is at
    // its later steps), or the run cuts again a cut the project had.
    [[nodiscard]] QStringList withCutDisplayNames() const;

    // Queues a new run; false (and nothing changes) while the project has an unfinished run.
    bool enqueue(const project::Project &project, Mode mode, bool startedByImport, bool allowsAutoApprove,
                 std::function<QStringList()> externalWarnings = {},
                 std::function<std::optional<execution::EngineRunNotices>()> externalRunNotices = {});
    void cancel(const project::ProjectId &projectID);
    // Re-evaluates the waiting runs and starts one when the slot is free.
    Q_INVOKABLE void pump();
    // From now on no run starts: the application is quitting, and a run that a cancelled one made
    // room for would only be killed on the way out. Waiting runs keep their places.
    void holdForQuit();
    [[nodiscard]] bool isHeldForQuit() const { return m_heldForQuit; }

    // Takes the gates from the readiness model and watches them; only the first call counts.
    void attach(readiness::ReadinessSource *readiness);
    [[nodiscard]] bool hasGates() const { return m_gates.has_value(); }

    // The notice for an assistant status, none when the vision check can run.
    [[nodiscard]] static std::optional<VisionCheckNotice>
    visionCheckNotice(const readiness::ReadinessStatus &assistant, bool framesAllowed);
    [[nodiscard]] static std::optional<DiskVerdict> defaultDiskSpace(const project::Project &project);

    struct Copy
    {
        [[nodiscard]] static QString sidebarWaiting(int position);
        // A run at work between two of its stages.
        [[nodiscard]] static QString sidebarAtWork();
        [[nodiscard]] static QString queued(int position);
        [[nodiscard]] static QString withoutVisionCheck(const QString &reason);
    };

Q_SIGNALS:
    // A run was added or replaced.
    void runsChanged();
    // Some run's phase or live stage changed (for views that label every project).
    void runStatesChanged();

private:
    struct Gate
    {
        bool clear = true;
        std::optional<readiness::FixAction> fix;
        QString reason;
    };

    [[nodiscard]] bool slotTaken() const;
    [[nodiscard]] Gate preflight(AutoCutRun &run);
    void adoptRecordedSource(AutoCutRun &run);
    [[nodiscard]] bool needsPropose(const AutoCutRun &run) const;
    void start(const std::shared_ptr<AutoCutRun> &run);
    void finish(const std::shared_ptr<AutoCutRun> &run, Outcome outcome);
    void freeSlotWhenStopped(const std::shared_ptr<AutoCutRun> &run);
    QCoro::Task<> armStopCap(std::shared_ptr<AutoCutRun> run);
    // Waits for a rewrite of the cut that began before the claim, then drives the run.
    QCoro::Task<> claimAndDrive(std::shared_ptr<AutoCutRun> run);
    QCoro::Task<> drive(std::shared_ptr<AutoCutRun> run);
    QCoro::Task<> coordinate(std::shared_ptr<AutoCutRun> run, bool freshEDL);
    [[nodiscard]] std::optional<VisionCheckNotice>
    visionCheckNotice(const AutoCutRun &run, const std::shared_ptr<assistant::BrainProvider> &provider) const;
    [[nodiscard]] std::optional<VisionCheckNotice> enqueueNotice(const AutoCutRun &run) const;
    [[nodiscard]] bool cancelled(const std::shared_ptr<AutoCutRun> &run);
    void watchGates();
    // Recomputes the notice each run shows from the assistant's status and the frame permission now.
    void refreshVisionCheckNotices();

    Dependencies m_deps;
    QHash<project::ProjectId, std::shared_ptr<AutoCutRun>> m_runs;
    // Finished runs replaced by a new run of their project while a job of theirs still stops:
    // they keep the slot like any finished run, so two runs never write one folder at once.
    QList<std::shared_ptr<AutoCutRun>> m_retiring;
    QList<project::ProjectId> m_order;
    std::optional<Gates> m_gates;
    QPointer<readiness::ReadinessSource> m_readiness;
    bool m_pumpScheduled = false;
    bool m_heldForQuit = false;
};

} // namespace lumvarde::autocut
