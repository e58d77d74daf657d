#pragma once

#include "assistant/AssistantDestination.h"
#include "assistant/AssistantPermissions.h"
#include "assistant/BrainProvider.h"
#include "cut/JudgeKeyframes.h"
#include "cut/VisionRecords.h"
#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "execution/EngineNotice.h"
#include "execution/Job.h"
#include "execution/Run.h"
#include "execution/RunState.h"
#include "execution/requests/CutDecisionRequest.h"
#include "project/EDL.h"
#include "project/EDLWriteGate.h"
#include "project/RedactionFrameGuard.h"
#include "support/ActiveJobRegistry.h"
#include "support/Cancellation.h"
#include "support/Property.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::cut {

class PauseMapModel;

// The assistant chosen to judge pauses in place of the selected one (the provider choice with
// fallback of the assistant layer), as far as the judge needs it.
struct VisionResolution
{
    std::shared_ptr<const assistant::BrainProvider> brain;
    // The stand-in's provider token, for the cockpit.
    QString actualToken;
    // The stand-in's destination while the assistant settings still match what the choice
    // recorded; none once they changed.
    std::function<std::optional<assistant::AssistantDestination>()> current;
    // "Ran via …" (succeeded) or "Tried via …" (not), naming both assistants.
    std::function<QString(bool succeeded)> note;
};

// Chooses the assistant for judging pauses. None keeps the judge's own assistant. Throws
// (OperationCancelled or anything else) when `isCurrent` turned false or the selection changed
// while the assistants were checked.
using VisionFallback =
    std::function<QCoro::Task<std::optional<VisionResolution>>(std::function<bool()> isCurrent)>;

// The pause judge of one project's cut. A run re-runs the engine's cut decision with the
// mechanical pause pre-filter ("--pause-vision"), which rewrites edit.edl.json with a pause
// analysis; the pauses the mechanics left open (visual activity, ambiguous) then go as keyframes
// to an image-capable assistant, and its verdicts are written back into the cut, only while the
// file still holds the judged cut and the folder's writer lease lets `editOwner` write. Every ending that
// settles the pauses hands its cut to the pause map, which turns the decisions into keeps and cuts.
//
// Before anything starts, a run settles whether frames may go to the chosen assistant and which
// assistant that is; a refusal ends the run as skipped with a text saying why, and no child
// starts. A failed vision half never touches the pre-filter's cut: the mechanical cut stays usable.
//
// run() returns when the run has ended, been skipped, cancelled or superseded, and after the
// review's reload (onReloaded) of a run that started a job. cancel() stops the current run at
// once (a running state becomes idle); a stopped pre-filter child keeps the edit folder until it
// has exited: every run, reload and verdict write of any judge of that folder waits for it.
//
// Keyframes live in a private folder (0700 in the per-user runtime folder, files 0600), removed
// on every path that leaves the send. Lives on the GUI thread; registers with the job registry.
class JudgeModel : public QObject, public support::CancellableJobModel
{
    Q_OBJECT
    Q_PROPERTY(StateKind stateKind READ stateKind NOTIFY stateChanged)
    // The skip's text, or the failure's technical text; empty otherwise.
    LUMVARDE_COMPUTED_ON(QString, stateText, stateChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY stateChanged)
    Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(QString runNote READ runNoteText NOTIFY runNoteChanged)
    Q_PROPERTY(QStringList stickyNotices READ stickyNotices NOTIFY engineNoticesChanged)

public:
    enum class StateKind { Skipped, Failed, Idle, Running, Succeeded };
    Q_ENUM(StateKind)

    using State = execution::RunState<StateKind>;

    // What the cockpit shows of the last run.
    enum class VisionOutcome { checked, skipped };
    struct VisionFallbackRun
    {
        QString provider; // the stand-in's token
        QString note;
        friend bool operator==(const VisionFallbackRun &, const VisionFallbackRun &) = default;
    };

    // The assistant as the settings stand now; used in place of the model's own when set.
    using LiveProvider = std::function<std::shared_ptr<const assistant::BrainProvider>()>;
    // Keyframes of the given pause entries of the source, written into the frame folder; the cut
    // is the judged one. Gives the pauses with at least one frame.
    using FrameSampler = std::function<QCoro::Task<QList<VisionPause>>(
        QList<project::PauseEntry> pauses, QString source, QString frameDir, project::EDL cut)>;
    // Awaited once a run's changes may be reloaded; `isCurrent` tells whether the run is still
    // the current one.
    using Reload = std::function<QCoro::Task<>(std::function<bool()> isCurrent)>;

    // `folder` is the edit folder: the cut decision reads its clean transcript and rewrites its
    // cut; `grade` the cut level of the cut being judged. `permissions` are the
    // user's assistant permissions (frames switch, consent list). A missing `frameSampler` reads
    // frames with JudgeKeyframes::sampleFrames().
    JudgeModel(execution::EngineClient engine, support::EditFolder folder, QString source,
               execution::EngineClient::CutGrade grade, PauseMapModel *pauseMapModel,
               std::shared_ptr<const assistant::BrainProvider> brainProvider,
               assistant::AssistantPermissions *permissions, LiveProvider liveProvider,
               VisionFallback visionFallback, FrameSampler frameSampler, double pollInterval,
               support::ActiveJobRegistry &registry, QObject *parent = nullptr);
    ~JudgeModel() override;

    // One judge run; `onFramePermissionNeeded` is called when frames may not go to the chosen
    // assistant (the judge bar opens the assistant settings with it). `cancel` is the run's cancel
    // handle: it goes down to the pre-filter step and the assistant send, which stop when it is
    // cancelled, and the run then ends as cancel() ends it. A later run, or the model going away,
    // cancels it.
    QCoro::Task<> run(std::function<void()> onFramePermissionNeeded = {},
                      support::CancellationToken cancel = {});
    // Stops the current run by cancelling its handle: the assistant send is cancelled, the job
    // told to stop, a running state becomes idle. The run generation stays, so the run's reload
    // still belongs to it.
    void cancel() override;
    [[nodiscard]] bool isRunning() const override { return m_state.kind() == StateKind::Running; }
    // Also while a stopped pre-filter child is still alive.
    [[nodiscard]] bool hasRunningJob() const override;

    [[nodiscard]] const State &state() const { return m_state; }
    [[nodiscard]] StateKind stateKind() const { return m_state.kind(); }
    [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
    [[nodiscard]] QString messageText() const { return m_message.value_or(QString()); }
    // What the last run's verdicts changed on the cut, once a run with verdicts has succeeded;
    // none before, while running and after any other ending. Notified with the message.
    [[nodiscard]] const std::optional<QString> &resultLine() const { return m_resultLine; }
    // The text of a verdict write that failed.
    [[nodiscard]] const std::optional<QString> &lastError() const { return m_lastError; }
    [[nodiscard]] QString lastErrorText() const { return m_lastError.value_or(QString()); }
    [[nodiscard]] const std::optional<VisionResolution> &fallback() const { return m_fallback; }
    [[nodiscard]] const std::optional<QString> &runNote() const { return m_runNote; }
    [[nodiscard]] QString runNoteText() const { return m_runNote.value_or(QString()); }
    [[nodiscard]] bool fellBackToMechanical() const { return m_fellBackToMechanical; }

    [[nodiscard]] const execution::HeldEngineNotices &engineNotices() const { return m_engineNotices; }
    void setEngineNotices(const execution::HeldEngineNotices &notices);
    [[nodiscard]] QStringList stickyNotices() const { return m_engineNotices.sticky(); }
    // Drops the held sticky notices; those of the latest run stay.
    void clearWarnings();

    // The pre-filter job of the current run has ended; the automatic cut reads and resets it.
    [[nodiscard]] bool preFilterRan() const { return m_preFilterRan; }
    void setPreFilterRan(bool ran) { m_preFilterRan = ran; }

    // A choice of assistant made before the run (by the automatic cut queue); taken and cleared
    // by the next run.
    [[nodiscard]] const std::optional<VisionResolution> &resolvedFallback() const
    {
        return m_resolvedFallback;
    }
    void setResolvedFallback(std::optional<VisionResolution> resolution)
    {
        m_resolvedFallback = std::move(resolution);
    }

    [[nodiscard]] const project::EDLWriteGate::Owner &editOwner() const { return m_editOwner; }
    void setEditOwner(const project::EDLWriteGate::Owner &owner) { m_editOwner = owner; }

    void setOnReloaded(Reload reload);

    [[nodiscard]] std::optional<VisionOutcome> cockpitVisionOutcome() const;
    [[nodiscard]] std::optional<VisionFallbackRun> cockpitFallbackRun() const;

    [[nodiscard]] const support::EditFolder &folder() const { return m_folder; }

    // --- The pieces of a run, public for their callers and tests ------------------------------

    // The pre-filter's request: the level and the content profile the cut records now (none
    // leaves the engine to keep the cut's own, or to tell it from the picture).
    [[nodiscard]] static execution::requests::CutDecisionRequest
    preFilterRequest(const QString &transcript, const QString &edlOutput,
                     const execution::EngineClient::CutGrade &grade, const QString &source,
                     const std::optional<execution::EngineClient::ContentProfile> &contentProfile);
    // The step the judge holds the folder's writer lease as, for its pre-filter and its verdicts.
    [[nodiscard]] static project::EDLWriteStep writeStep();
    // "Vision check skipped. Frames are not sent to <name> (Settings › Assistant)."
    [[nodiscard]] static QString blockedFrameText(const QString &displayName);
    // "<name> did not judge the pauses. The mechanical cut stays usable. …"
    [[nodiscard]] static QString providerFailureText(const QString &displayName);
    // "Vision suggestions could not be saved: <reason>"
    [[nodiscard]] static QString writeFailureMessage(const project::EDLFailure &failure);
    [[nodiscard]] static QString changedDuringRunMessage();

Q_SIGNALS:
    void stateChanged();
    void messageChanged();
    void lastErrorChanged();
    void runNoteChanged();
    void engineNoticesChanged();

private:
    struct SendAttempt;
    struct InFlightSend;

    // Each piece holds the run's guard: it is current while the run is neither superseded nor
    // cancelled, and its token is the caller's cancel handle.
    QCoro::Task<> execute(execution::RunGuard guard, std::optional<VisionResolution> queued,
                          std::function<void()> onFramePermissionNeeded);
    QCoro::Task<> adoptPreFilter(std::shared_ptr<execution::Job> job, execution::RunGuard guard,
                                 std::shared_ptr<const assistant::BrainProvider> provider,
                                 std::optional<VisionResolution> fallback,
                                 std::optional<project::CutLease> lease);
    QCoro::Task<> judgeWithFrames(project::EDL judged, QList<project::PauseEntry> kept, QString frameDir,
                                  execution::RunGuard guard,
                                  std::shared_ptr<const assistant::BrainProvider> provider,
                                  std::optional<VisionResolution> fallback);
    // Hands the cut to the pause map (under `lease`, the run's hold of the cut, when given), then
    // ends the run: skipped with `skipText`, or succeeded.
    QCoro::Task<> settle(project::EDL cut, execution::RunGuard guard,
                         std::optional<QString> skipText = std::nullopt,
                         std::optional<project::CutLease> lease = std::nullopt);
    [[nodiscard]] std::shared_ptr<const assistant::BrainProvider> currentProvider() const;
    [[nodiscard]] std::optional<QString>
    blockedFrameMessage(const assistant::BrainProvider &provider,
                        const std::optional<VisionResolution> &fallback) const;
    [[nodiscard]] std::optional<assistant::AssistantDestination>
    liveDestination(const std::optional<VisionResolution> &fallback) const;
    void stopActiveJob();
    // The reload of the guard's run, started when none is pending; none when nothing needs
    // reloading or a later run has begun. A cancelled run still owns its reload.
    [[nodiscard]] std::optional<QFuture<void>> scheduleReload(const execution::RunGuard &guard);
    QCoro::Task<> reload(execution::RunGuard guard, std::shared_ptr<QPromise<void>> done);
    // The current run's handle was cancelled (by cancel(), the caller, or a later run).
    void onRunCancelled(const execution::RunGuard &guard);

    void setState(const State &state);
    void setMessage(const std::optional<QString> &message);
    void setLastError(const std::optional<QString> &error);
    void setRunNote(const std::optional<QString> &note);
    void skip(const QString &text);

    const execution::EngineClient m_engine;
    const support::EditFolder m_folder;
    const QString m_source;
    const execution::EngineClient::CutGrade m_grade;
    QPointer<PauseMapModel> m_pauseMapModel;
    const std::shared_ptr<const assistant::BrainProvider> m_brainProvider;
    QPointer<assistant::AssistantPermissions> m_permissions;
    const LiveProvider m_liveProvider;
    const VisionFallback m_visionFallback;
    const FrameSampler m_frameSampler;
    const double m_pollInterval;

    std::optional<VisionResolution> m_resolvedFallback;
    project::EDLWriteGate::Owner m_editOwner = project::EDLWriteGate::Owner::surface();
    Reload m_onReloaded;
    State m_state;
    std::optional<QString> m_message;
    std::optional<QString> m_resultLine;
    std::optional<QString> m_lastError;
    std::optional<VisionResolution> m_fallback;
    std::optional<QString> m_runNote;
    execution::HeldEngineNotices m_engineNotices;
    std::shared_ptr<execution::Job> m_activeJob;
    std::shared_ptr<execution::Job> m_stoppingJob;
    // The generations of the judge's runs and the current one's cancel handle; the model's watch
    // on that handle.
    execution::Run *const m_run;
    QMetaObject::Connection m_runCancelWatch;
    bool m_needsReload = false;
    // The pending or finished reload of the current run.
    std::optional<QFuture<void>> m_reload;
    std::shared_ptr<InFlightSend> m_inFlightSend;
    bool m_fellBackToMechanical = false;
    bool m_preFilterRan = false;
};

} // namespace lumvarde::cut
