/*
 * Runs the pause judge: it re-runs the mechanical cut with pause vision on, sends frames of
 * unclear pauses to an assistant and writes the verdicts into the cut. run() supersedes any
 * earlier run and calls execute(), which checks permission, takes the lease and starts the
 * pre-filter; adoptPreFilter() reads the new cut and picks the pauses, judgeWithFrames() samples,
 * sends and writes, and settle() hands the result to the pause map. The run guard ties these steps
 * together: after a wait, code checks still() to go on with the work, or isLatest() for the
 * clean-up a cancelled run still owes.
 */
#include "cut/JudgeModel.h"
#include "execution/Run.h"

#include "cut/FileWorkers.h"
#include "cut/PauseFrameClearance.h"
#include "cut/PauseVerdicts.h"

#include "assistant/AssistantSendGate.h"
#include "assistant/BrainError.h"
#include "cut/PauseMapModel.h"
#include "cut/SingleSegmentEditor.h"
#include "cut/TrackedJobModel.h"
#include "execution/RetiredJobs.h"
#include "project/CutDocument.h"
#include "support/Detach.h"
#include "support/Log.h"

#include <QScopeGuard>

#include <QCoroFuture>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

namespace {

// The assistant layer's verdict; the pause map's own record of it has the same fields.
using AssistantVerdict = lumvarde::assistant::VisionVerdict;

} // namespace

// Shared by the send operation, which sets the flag when the gate lets it start, and by the code
// that decides whether a note about the run is shown. A send stopped before that point leaves no
// note.
struct JudgeModel::SendAttempt
{
    bool started = false;
};

// Ties the attempt to the run that made it, so that cancelling does not report on the send of
// another run.
struct JudgeModel::InFlightSend
{
    quint64 generation = 0;
    std::shared_ptr<SendAttempt> attempt;
};

JudgeModel::JudgeModel(execution::EngineClient engine, support::EditFolder folder, QString source,
                       execution::EngineClient::CutGrade grade, PauseMapModel *pauseMapModel,
                       std::shared_ptr<const assistant::BrainProvider> brainProvider,
                       assistant::AssistantPermissions *permissions, LiveProvider liveProvider,
                       VisionFallback visionFallback, FrameSampler frameSampler, double pollInterval,
                       support::ActiveJobRegistry &registry, QObject *parent)
    : QObject(parent), m_engine(std::move(engine)), m_folder(std::move(folder)), m_source(std::move(source)),
      m_grade(std::move(grade)), m_pauseMapModel(pauseMapModel), m_brainProvider(std::move(brainProvider)),
      m_permissions(permissions), m_liveProvider(std::move(liveProvider)),
      m_visionFallback(std::move(visionFallback)),
      m_frameSampler(frameSampler ? std::move(frameSampler) : FrameSampler(&JudgeKeyframes::sampleFrames)),
      m_pollInterval(pollInterval), m_run(new execution::Run(this))
{
    // A hook that does nothing lets reload() call m_onReloaded without testing it; setOnReloaded()
    // keeps this true by ignoring an empty function.
    m_onReloaded = [](std::function<bool()>) -> QCoro::Task<> { co_return; };
    registry.registerModel(this);
}

JudgeModel::~JudgeModel()
{
    // A send cancelled here may resume the run at once: it must find the run no longer current.
    const support::CancellationToken current = m_run->token();
    m_run->invalidate();
    // Cut off first, so that the cancel below does not call back into onRunCancelled() while the
    // object is being destroyed.
    disconnect(m_runCancelWatch);
    current.cancel();
    if (m_activeJob)
        project::CutRegistry::retireJob(m_activeJob, m_folder);
}

// --- Observed values ------------------------------------------------------------------------------

bool JudgeModel::hasRunningJob() const
{
    // A job that was told to stop still counts while it is alive, even though the state has
    // already left Running.
    return isRunning() || (m_stoppingJob && m_stoppingJob->isAlive());
}

QString JudgeModel::stateText() const
{
    if (m_state.kind() == StateKind::Skipped)
        return m_state.reason();
    if (m_state.error())
        return m_state.error()->description();
    return QString();
}

void JudgeModel::setState(const State &state)
{
    if (support::assignIfChanged(m_state, state))
        Q_EMIT stateChanged();
}

void JudgeModel::setMessage(const std::optional<QString> &message)
{
    if (support::assignIfChanged(m_message, message))
        Q_EMIT messageChanged();
}

void JudgeModel::setLastError(const std::optional<QString> &error)
{
    if (support::assignIfChanged(m_lastError, error))
        Q_EMIT lastErrorChanged();
}

void JudgeModel::setRunNote(const std::optional<QString> &note)
{
    if (support::assignIfChanged(m_runNote, note))
        Q_EMIT runNoteChanged();
}

void JudgeModel::skip(const QString &text)
{
    setMessage(text);
    setState(State::skipped(text));
}

void JudgeModel::setEngineNotices(const execution::HeldEngineNotices &notices)
{
    if (support::assignIfChanged(m_engineNotices, notices))
        Q_EMIT engineNoticesChanged();
}

void JudgeModel::clearWarnings()
{
    // Works on a copy and goes through the setter, so that the signal is emitted only if there
    // were warnings to clear; the other notice fields stay.
    execution::HeldEngineNotices cleared = m_engineNotices;
    cleared.stickyNotices.clear();
    setEngineNotices(cleared);
}

void JudgeModel::setOnReloaded(Reload reload)
{
    if (reload)
        m_onReloaded = std::move(reload);
}

// A failed run counts as skipped, and so does a run that succeeded on the mechanical cut alone
// because no frame could be read. None means there is no result yet.
std::optional<JudgeModel::VisionOutcome> JudgeModel::cockpitVisionOutcome() const
{
    switch (m_state.kind()) {
    case StateKind::Idle:
    case StateKind::Running:
        return std::nullopt;
    case StateKind::Skipped:
    case StateKind::Failed:
        return VisionOutcome::skipped;
    case StateKind::Succeeded:
        break;
    }
    return m_fellBackToMechanical ? VisionOutcome::skipped : VisionOutcome::checked;
}

// There is a result only when the pauses were checked, a fallback was chosen and a note was set
// for it; a skipped or failed run gives none.
std::optional<JudgeModel::VisionFallbackRun> JudgeModel::cockpitFallbackRun() const
{
    if (cockpitVisionOutcome() != VisionOutcome::checked || !m_fallback || !m_runNote)
        return std::nullopt;
    return VisionFallbackRun{m_fallback->actualToken, *m_runNote};
}

// --- Texts ----------------------------------------------------------------------------------------

QString JudgeModel::blockedFrameText(const QString &displayName)
{
    return tr("Vision check skipped. Frames are not sent to %1 (Settings › Assistant).",
              "judge skipped, cloud frame permission missing")
        .arg(displayName);
}

QString JudgeModel::providerFailureText(const QString &displayName)
{
    return tr("%1 did not judge the pauses. The mechanical cut stays usable. Check the assistant in "
              "Settings › Assistant, then fetch the suggestions again.",
              "judge provider failure, the value is the provider's name")
        .arg(displayName);
}

// Starts in lower case because it is appended to the prefix about suggestions that could not be
// saved, after a colon.
QString JudgeModel::changedDuringRunMessage()
{
    return tr("the project file changed during the run (for example a redaction). Nothing was written. "
              "Fetch the suggestions again.",
              "project changed while the judge was running; the stale verdict write is refused");
}

QString JudgeModel::writeFailureMessage(const project::EDLFailure &failure)
{
    const QString prefix = tr("Vision suggestions could not be saved", "judge write-failure prefix");
    // judgeWithFrames() turns a folderClaimed write error into a skip before it calls this, so
    // that kind does not arrive here.
    if (const auto *newer = std::get_if<project::EDLWriteError>(&failure)) {
        return tr("%1: the project file comes from a newer version of Lumvarde (project format %2). Please "
                  "update the app.")
            .arg(prefix, newer->disk);
    }
    return prefix + u": "_s + project::describe(failure);
}

execution::requests::CutDecisionRequest
JudgeModel::preFilterRequest(const QString &transcript, const QString &edlOutput,
                             const execution::EngineClient::CutGrade &grade, const QString &source,
                             const std::optional<execution::EngineClient::ContentProfile> &contentProfile)
{
    execution::requests::CutDecisionRequest request;
    request.transcript = transcript;
    request.output = edlOutput;
    request.grade = grade;
    request.video = source;
    request.contentProfile = contentProfile;
    request.pauseVision = true;
    return request;
}

project::EDLWriteStep JudgeModel::writeStep()
{
    return {u"pauseJudge"_s,
            tr("the pause judge", "the step that holds the cut while the pause judge rewrites it")};
}

// --- Assistant choice and frame permission -------------------------------------------------------

std::shared_ptr<const assistant::BrainProvider> JudgeModel::currentProvider() const
{
    // Asked anew on each call, so a changed assistant choice is seen; the provider given at
    // construction stands in when there is no live one.
    if (m_liveProvider) {
        if (auto live = m_liveProvider())
            return live;
    }
    return m_brainProvider;
}

std::optional<assistant::AssistantDestination>
JudgeModel::liveDestination(const std::optional<VisionResolution> &fallback) const
{
    if (!fallback) {
        const auto provider = currentProvider();
        if (!provider)
            return std::nullopt;
        return provider->consentDestination();
    }
    // A fallback is asked for its own current destination. Without such a function the result is
    // none, which blockedFrameMessage() treats as blocked.
    return fallback->current ? fallback->current() : std::nullopt;
}

// Frames may go out only if the destination is still the live one and usable, and the permissions
// allow frames at all. An assistant on this device needs no consent beyond that; any other needs
// it for this very destination. A missing permissions object blocks. Called before the lease,
// before sampling and after it, as the settings can change in between.
std::optional<QString> JudgeModel::blockedFrameMessage(const assistant::BrainProvider &provider,
                                                       const std::optional<VisionResolution> &fallback) const
{
    const assistant::AssistantDestination destination = provider.consentDestination();
    const auto live = liveDestination(fallback);
    const bool allowed = live && *live == destination && destination.isUsable() && m_permissions &&
                         m_permissions->sendsFrames() &&
                         (provider.egress().isOnDevice() || m_permissions->hasConsent(destination));
    if (allowed)
        return std::nullopt;
    return blockedFrameText(provider.displayName());
}

// --- Jobs, cancel and reload -----------------------------------------------------------------------

void JudgeModel::stopActiveJob()
{
    if (!m_activeJob)
        return;
    // Moved to m_stoppingJob before its reader is cancelled, so hasRunningJob() keeps counting it,
    // and registered so that awaitStoppingJobs() can wait for it.
    m_stoppingJob = m_activeJob;
    m_activeJob.reset();
    project::CutRegistry::registerStoppingJob(m_stoppingJob.get(), m_folder);
    m_stoppingJob->cancelReader();
    if (m_stoppingJob->isAlive())
        holdUntilExit(m_stoppingJob);
}

void JudgeModel::cancel()
{
    // Only fires the handle; the state changes in onRunCancelled(), which run() connected to it.
    m_run->token().cancel();
}

void JudgeModel::onRunCancelled(const execution::RunGuard &guard)
{
    // A later run has taken over the state, so the cancel of an earlier one must not touch it.
    if (!guard.isLatest())
        return;
    // The send itself stops on the same handle; what is left is what the judge shows of it.
    if (m_inFlightSend && m_inFlightSend->generation == guard.generation()) {
        // Frames may have left already, so the fallback's note for an unsuccessful run is shown;
        // without a fallback the note is cleared.
        if (m_inFlightSend->attempt->started)
            setRunNote(m_fallback && m_fallback->note ? std::optional(m_fallback->note(false))
                                                      : std::nullopt);
    }
    m_inFlightSend.reset();
    stopActiveJob();
    // A state already settled as skipped, failed or succeeded survives a late cancel.
    if (m_state.kind() == StateKind::Running)
        setState(State::idle());
    (void)scheduleReload(guard);
}

std::optional<QFuture<void>> JudgeModel::scheduleReload(const execution::RunGuard &guard)
{
    // There is nothing to reload until a pre-filter job has been started, as that is what sets
    // m_needsReload.
    if (!m_needsReload || !guard.isLatest())
        return std::nullopt;
    // The cancel handler and run() can both ask; the second gets the future of the first, so the
    // hook is called once for the run.
    if (m_reload)
        return m_reload;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Stored before reload() is called, because a QCoro task runs at once up to its first
    // suspension.
    m_reload = done->future();
    support::detach(reload(guard, done));
    return m_reload;
}

QCoro::Task<> JudgeModel::reload(execution::RunGuard guard, std::shared_ptr<QPromise<void>> done)
{
    // Lets every waiter go however the reload ends, also when the model goes away.
    const auto finish = qScopeGuard([done] { done->finish(); });
    // A stopped job may still write the cut; reloading before it ends could show a file that then
    // changes.
    QCoro::Task<> stopped = project::CutRegistry::awaitStoppingJobs(m_folder);
    co_await std::move(stopped);
    if (!guard.isLatest())
        co_return;
    // The copy keeps the callable alive while its task is suspended, even if another hook is set
    // meanwhile.
    const Reload onReloaded = m_onReloaded;
    // The hook gets the check as a function, so that it can give up its own work once a later run
    // begins.
    QCoro::Task<> reloading = onReloaded([guard] { return guard.isLatest(); });
    co_await std::move(reloading);
    // Stays set when a later run took over: run() does not clear it, so that run then does the
    // reload still owed.
    if (guard.isLatest())
        m_needsReload = false;
}

// --- The run ---------------------------------------------------------------------------------------

QCoro::Task<> JudgeModel::run(std::function<void()> onFramePermissionNeeded,
                              support::CancellationToken cancel)
{
    stopActiveJob();
    m_inFlightSend.reset();
    // The earlier run is over: its send and its step stop on its own handle.
    disconnect(m_runCancelWatch);
    // Taken before begin(), after which the token of m_run is that of the new run.
    const support::CancellationToken earlier = m_run->token();
    const execution::RunGuard guard = m_run->begin(cancel);
    // A caller may pass the same handle again; cancelling it would stop the new run as well.
    if (!(earlier == cancel))
        earlier.cancel();
    m_runCancelWatch = connect(cancel.notifier(), &support::CancellationNotifier::cancelled, this,
                               [this, guard] { onRunCancelled(guard); });
    // Forgets the earlier run's future but not m_needsReload: a cut it rewrote still has to be
    // reloaded.
    m_reload.reset();
    m_fellBackToMechanical = false;
    m_preFilterRan = false;
    setState(State::running());
    m_resultLine.reset();
    setMessage(tr("Mechanical pause analysis is running…", "judge progress message"));
    setLastError(std::nullopt);
    m_fallback.reset();
    setRunNote(std::nullopt);
    // Taken out of the member, so that a queued resolution serves this run alone and the next run
    // chooses again.
    std::optional<VisionResolution> queued = std::exchange(m_resolvedFallback, std::nullopt);
    // The handle may have been cancelled before it was connected, so the handler is called
    // directly.
    if (cancel.isCancelled())
        onRunCancelled(guard);

    QCoro::Task<> stopped = project::CutRegistry::awaitStoppingJobs(m_folder);
    co_await std::move(stopped);
    if (!guard.isLatest())
        co_return;
    // A cancelled run that is still the latest skips the work but goes on to the reload below.
    if (guard.still()) {
        QCoro::Task<> executing = execute(guard, std::move(queued), std::move(onFramePermissionNeeded));
        co_await std::move(executing);
        if (!guard.isLatest())
            co_return;
    }
    if (std::optional<QFuture<void>> reloading = scheduleReload(guard)) {
        QFuture<void> pending = *reloading;
        co_await pending;
    }
}

QCoro::Task<> JudgeModel::execute(execution::RunGuard guard, std::optional<VisionResolution> queued,
                                  std::function<void()> onFramePermissionNeeded)
{
    // Checked before the pre-filter, so that without frame permission no job starts and the cut is
    // left alone. The callback is told after the reason has been set.
    if (!m_permissions || !m_permissions->sendsFrames()) {
        const auto provider = currentProvider();
        skip(blockedFrameText(provider ? provider->displayName() : tr("the assistant")));
        if (onFramePermissionNeeded)
            onFramePermissionNeeded();
        co_return;
    }

    std::optional<VisionResolution> resolution = std::move(queued);
    // A queued resolution is used as it is. Otherwise the fallback is asked now, with a function
    // that tells it whether the run is still wanted.
    if (!resolution && m_visionFallback) {
        bool threw = false;
        try {
            QCoro::Task<std::optional<VisionResolution>> choosing =
                m_visionFallback([guard] { return guard.still(); });
            resolution = co_await std::move(choosing);
        } catch (...) {
            threw = true;
        }
        if (threw) {
            if (guard.still()) {
                skip(tr("Vision check skipped: the assistant changed while it was being checked. No frames "
                        "were sent. Fetch the suggestions again.",
                        "the assistant choice or its address changed during the readiness check before "
                        "any frame was sent"));
            }
            co_return;
        }
        if (!guard.still())
            co_return;
    }

    QCoro::Task<> stopped = project::CutRegistry::awaitStoppingJobs(m_folder);
    co_await std::move(stopped);
    if (!guard.still())
        co_return;

    // Kept for onRunCancelled() and cockpitFallbackRun(), which can read it after this coroutine
    // has moved on.
    m_fallback = resolution;
    std::shared_ptr<const assistant::BrainProvider> provider =
        resolution ? resolution->brain : currentProvider();
    if (!provider) {
        skip(blockedFrameText(tr("the assistant")));
        if (onFramePermissionNeeded)
            onFramePermissionNeeded();
        co_return;
    }
    if (const auto blocked = blockedFrameMessage(*provider, resolution)) {
        skip(*blocked);
        if (onFramePermissionNeeded)
            onFramePermissionNeeded();
        co_return;
    }
    // Refused at once while a run claims the folder.
    QCoro::Task<std::optional<project::CutLease>> acquiring =
        project::CutRegistry::lease(m_folder, m_editOwner, writeStep());
    // Held through the pre-filter and the choice of pauses: it is moved into adoptPreFilter(),
    // which gives it back before the assistant is asked.
    std::optional<project::CutLease> lease = co_await std::move(acquiring);
    if (!guard.still())
        co_return;
    if (!lease) {
        skip(project::CutRegistry::refusalText());
        co_return;
    }
    // The pre-filter re-runs the cut as it stands now: the level and profile the user applied
    // last, not those of the moment the review opened.
    QFuture<cut::SingleSegmentEditor::ReadCut> readingCurrent = cut::SingleSegmentEditor::readCut(m_folder);
    const cut::SingleSegmentEditor::ReadCut current = co_await readingCurrent;
    if (!guard.still())
        co_return;
    // An unreadable cut falls back to the grade given at construction, and below to no content
    // profile.
    const execution::EngineClient::CutGrade grade =
        current.first ? cut::TrackedJobModel::gradeOf(*current.first) : m_grade;
    const execution::requests::CutDecisionRequest preFilter =
        preFilterRequest(m_folder.cleanTranscript(), m_folder.cut(), grade, m_source,
                         current.first ? cut::TrackedJobModel::profileOf(*current.first) : std::nullopt);

    const execution::EngineClient &engine = m_engine;
    std::shared_ptr<execution::Job> job = engine.start(preFilter.request(), guard.token());
    m_activeJob = job;
    // Set when the job starts, not when it succeeds: a cancelled or failed job may have rewritten
    // the cut already.
    m_needsReload = true;
    const execution::Job::ProgressCallback progress = [this, guard](execution::Job *progressJob) {
        if (guard.still() && progressJob->message())
            setMessage(progressJob->message());
    };
    QCoro::Task<execution::Job::State> ending = job->awaitTerminal(m_pollInterval, progress);
    co_await std::move(ending);
    // Reaching a terminal state and exiting are awaited separately, so that the job is gone before
    // the cut it wrote is read.
    QCoro::Task<> exited = job->awaitExit();
    co_await std::move(exited);
    if (!guard.still())
        co_return;
    m_preFilterRan = true;
    QCoro::Task<> adopting = adoptPreFilter(job, guard, provider, resolution, std::move(lease));
    co_await std::move(adopting);
}

QCoro::Task<> JudgeModel::adoptPreFilter(std::shared_ptr<execution::Job> job, execution::RunGuard guard,
                                         std::shared_ptr<const assistant::BrainProvider> provider,
                                         std::optional<VisionResolution> fallback,
                                         std::optional<project::CutLease> lease)
{
    if (!guard.still())
        co_return;
    // Cleared only if it is still this job, so that a newer one stays known to stopActiveJob().
    if (m_activeJob == job)
        m_activeJob.reset();
    // Taken before the state is examined, so that a failed pre-filter's notices are kept as well.
    execution::HeldEngineNotices notices = m_engineNotices;
    notices.absorb(*job);
    setEngineNotices(notices);

    switch (job->state().kind()) {
    case execution::Job::StateKind::Failed: {
        const execution::EngineError error = *job->state().error();
        qCCritical(Log::engine).noquote() << "vision pre-filter failed:" << Log::priv(error.description());
        setState(State::failed(error));
        co_return;
    }
    case execution::Job::StateKind::Idle:
    case execution::Job::StateKind::Running:
        setState(State::failed(execution::EngineError::launchFailed(
            execution::engineModule(execution::EngineStep::cutDecision),
            u"pause-vision pre-filter did not reach a terminal state"_s)));
        co_return;
    case execution::Job::StateKind::Succeeded:
        break;
    }

    QFuture<cut::SingleSegmentEditor::ReadCut> reading = cut::SingleSegmentEditor::readCut(m_folder);
    const cut::SingleSegmentEditor::ReadCut read = co_await reading;
    if (!guard.still())
        co_return;
    if (!read.first) {
        qCCritical(Log::engine).noquote() << "pause-vision EDL reload failed:" << Log::priv(read.second);
        setState(State::failed(execution::EngineError::appRefusal(
            u"cut_decision"_s,
            tr("The pause analysis could not be loaded. Fetch the suggestions again.",
               "the cut the pre-filter wrote was unreadable"),
            read.second)));
        co_return;
    }
    // This is the reference for the rest of the run: verdicts are applied to it, and the write
    // goes ahead only if the file still holds the same cut.
    const project::EDL judged = *read.first;

    const QList<project::PauseEntry> candidates = PauseVerdicts::candidates(judged);
    if (candidates.isEmpty()) {
        // Nothing to ask the assistant about. settle() runs before the message below is set,
        // because it clears the message itself.
        QCoro::Task<> settling = settle(judged, guard, std::nullopt, lease);
        co_await std::move(settling);
        if (guard.still())
            setMessage(tr("No ambiguous pauses: mechanical cut applied.", "judge result message"));
        co_return;
    }

    // The folder's redaction warnings and sibling cuts are read off the GUI thread.
    const QString edlPath = m_folder.cut();
    QFuture<PauseFrameClearance::BeforeSampling> guarding =
        fileWorker(FileWork::segmentEdits).run([judged, edlPath, candidates] {
            return PauseFrameClearance::beforeSampling(judged, edlPath, candidates);
        });
    const auto [refusesAll, kept] = co_await guarding;
    if (!guard.still())
        co_return;
    // Tested before the empty list, so that an open warning gets its own text instead of the one
    // about removed passages.
    if (refusesAll) {
        QCoro::Task<> skipping = settle(
            judged, guard,
            tr("Vision check skipped: a redaction warning is open. No frames go to a model until you have "
               "checked and dismissed it.",
               "the folder's redaction-warning file holds an open or unreadable warning, so no frame is "
               "sampled or sent"),
            lease);
        co_await std::move(skipping);
        co_return;
    }
    if (kept.isEmpty()) {
        QCoro::Task<> skipping = settle(
            judged, guard,
            tr("Vision check skipped: every pause that needed a check lies at a passage you removed or "
               "redacted, so no frames were sent.",
               "every ambiguous or visual-activity pause touches a force-cut or redaction mark"),
            lease);
        co_await std::move(skipping);
        co_return;
    }

    // The assistant may take long: the cut is free for other rewrites meanwhile, and the verdicts
    // are written only onto the cut that was judged.
    lease.reset();
    setMessage(tr("Sending frames to %1…", "judge progress message").arg(provider->displayName()));
    const auto [frameDir, folderError] = JudgeKeyframes::makeFrameFolder();
    if (frameDir.isEmpty()) {
        setState(State::failed(execution::EngineError::launchFailed(
            u"frame-decoder"_s, u"frame directory could not be created: "_s + folderError)));
        co_return;
    }
    QCoro::Task<> sending = judgeWithFrames(judged, kept, frameDir, guard, provider, fallback);
    co_await std::move(sending);
    // No guard check stands before this, so a run that was cancelled, skipped or failed inside
    // judgeWithFrames() also has its frame folder removed.
    QFuture<void> removing = JudgeKeyframes::removeFrameFolder(frameDir);
    co_await removing;
}

QCoro::Task<> JudgeModel::judgeWithFrames(project::EDL judged, QList<project::PauseEntry> kept,
                                          QString frameDir, execution::RunGuard guard,
                                          std::shared_ptr<const assistant::BrainProvider> provider,
                                          std::optional<VisionResolution> fallback)
{
    if (const auto blocked = blockedFrameMessage(*provider, fallback)) {
        skip(*blocked);
        co_return;
    }

    QCoro::Task<QList<VisionPause>> sampling = m_frameSampler(kept, m_source, frameDir, judged);
    const QList<VisionPause> sampled = co_await std::move(sampling);
    if (!guard.still())
        co_return;
    // Asked again because sampling takes time in which the user can withdraw consent or change the
    // assistant.
    if (const auto blocked = blockedFrameMessage(*provider, fallback)) {
        skip(*blocked);
        co_return;
    }
    if (sampled.isEmpty()) {
        // The state still becomes Succeeded, so this flag is what lets cockpitVisionOutcome()
        // report skipped.
        m_fellBackToMechanical = true;
        QCoro::Task<> settling = settle(judged, guard);
        co_await std::move(settling);
        if (guard.still())
            setMessage(tr("Frames could not be read: the mechanical cut stays usable.",
                          "judge soft-failure message"));
        co_return;
    }

    QFuture<PauseFrameClearance::PreSendCheck> checking =
        fileWorker(FileWork::segmentEdits).run([sampled, kept, folder = m_folder] {
            return PauseFrameClearance::beforeSend(sampled, kept, folder);
        });
    const PauseFrameClearance::PreSendCheck check = co_await checking;
    if (!guard.still())
        co_return;
    // The check after sampling can stop the whole send; the mechanical cut is still passed to the
    // pause map before the skip is shown.
    if (check.skip) {
        QCoro::Task<> skipping = settle(judged, guard, *check.skip);
        co_await std::move(skipping);
        co_return;
    }

    // The send, through the consent gate: it refuses a superseded or cancelled run, and any send
    // after the assistant settings changed.
    auto attempt = std::make_shared<SendAttempt>();
    auto inFlight = std::make_shared<InFlightSend>();
    inFlight->generation = guard.generation();
    inFlight->attempt = attempt;
    // Published for onRunCancelled(), which may run while the send below is suspended.
    m_inFlightSend = inFlight;
    assistant::AssistantSendContext caller;
    caller.permissions = m_permissions;
    caller.sendsImages = true;
    caller.cancellation = guard.token();
    // The lambda lets the gate look up the destination anew. It gives none once the run is over,
    // and otherwise what liveDestination() says, so a changed assistant does not match the one
    // chosen.
    assistant::AssistantSendRun request = assistant::AssistantSendRun::to(
        provider->consentDestination(), provider->egress().isOnDevice(), true, m_permissions,
        [this, guard, fallback]() -> std::optional<assistant::AssistantDestination> {
            if (!guard.still())
                return std::nullopt;
            return liveDestination(fallback);
        });
    request.onStarted = [guard](const support::CancellationToken &started) {
        if (!guard.still())
            started.cancel();
    };
    // Built from check.send, not from sampled, so that only what the last check passed is sent.
    const QList<lumvarde::assistant::VisionPause> payload = PauseVerdicts::payload(check.send);
    std::function<QCoro::Task<QList<AssistantVerdict>>(assistant::AssistantSendContext)> operation =
        [attempt, provider,
         payload](assistant::AssistantSendContext context) -> QCoro::Task<QList<AssistantVerdict>> {
        // Marked before the provider is called: from here on frames may have left, even if the
        // call then throws.
        attempt->started = true;
        return provider->judgePauses(std::move(context), payload);
    };

    // The handlers only record what happened; the guard check and the clean-up that follow are the
    // same for each kind of failure.
    enum class Failure { none, cancelled, assistant, other };
    Failure failure = Failure::none;
    QString failureDetail;
    QString failureLog;
    QList<AssistantVerdict> verdicts;
    try {
        QCoro::Task<QList<AssistantVerdict>> judging =
            assistant::AssistantSendGate::run<QList<AssistantVerdict>>(caller, request, std::move(operation));
        verdicts = co_await std::move(judging);
    } catch (const support::OperationCancelled &) {
        failure = Failure::cancelled;
    } catch (const assistant::BrainError &error) {
        failure = Failure::assistant;
        failureDetail = error.description();
        failureLog = error.diagnosticDescription();
    } catch (const std::exception &error) {
        failure = Failure::other;
        failureDetail = QString::fromUtf8(error.what());
        failureLog = failureDetail;
    } catch (...) {
        failure = Failure::other;
        failureDetail = u"unknown error"_s;
        failureLog = failureDetail;
    }
    // On a cancel of the run itself, onRunCancelled() has already dealt with the state and the
    // note.
    if (!guard.still())
        co_return;
    if (m_inFlightSend == inFlight)
        m_inFlightSend.reset();

    if (failure != Failure::none) {
        const auto unsuccessfulNote = [&] {
            if (attempt->started)
                setRunNote(fallback && fallback->note ? std::optional(fallback->note(false)) : std::nullopt);
        };
        // A cancelled send in a run that is still current was stopped for another reason, such as
        // changed settings. If frames are now blocked that text is shown, otherwise the judge goes
        // back to idle.
        if (failure == Failure::cancelled) {
            if (const auto blocked = blockedFrameMessage(*provider, fallback))
                skip(*blocked);
            else
                setState(State::idle());
            unsuccessfulNote();
            co_return;
        }
        if (failure == Failure::assistant) {
            qCCritical(Log::engine).noquote()
                << "vision judgePauses failed (" + provider->displayName() + u"):"_s << Log::priv(failureLog);
        } else {
            qCCritical(Log::engine).noquote()
                << "vision judgePauses unexpected error:" << Log::priv(failureLog);
        }
        setState(State::failed(execution::EngineError::appRefusal(
            u"judgePauses"_s, providerFailureText(provider->displayName()), failureDetail)));
        unsuccessfulNote();
        co_return;
    }

    // The cut was free while the assistant worked, so the wait for stopping jobs and the lease are
    // both repeated before the write.
    QCoro::Task<> stopped = project::CutRegistry::awaitStoppingJobs(m_folder);
    co_await std::move(stopped);
    if (!guard.still())
        co_return;
    QCoro::Task<std::optional<project::CutLease>> acquiring =
        project::CutRegistry::lease(m_folder, m_editOwner, writeStep());
    const std::optional<project::CutLease> lease = co_await std::move(acquiring);
    if (!guard.still())
        co_return;
    // Set before the lease is tested: the assistant has answered, so the note holds even if the
    // verdicts cannot be saved.
    setRunNote(fallback && fallback->note ? std::optional(fallback->note(true)) : std::nullopt);

    // An answer may name pauses it was not asked about: only the pauses sent take a verdict.
    const PauseVerdicts::Applied applied = PauseVerdicts::apply(judged, verdicts, check.send);
    const project::EDL &verdictCut = applied.edl;

    if (!lease) {
        skip(project::CutRegistry::refusalText());
        co_return;
    }
    // Written under the judge's lease, so no pause or anomaly toggle comes between the stale
    // check and the write: the verdicts go only onto the cut that was judged.
    const std::shared_ptr<project::CutDocument> document = project::CutDocument::of(m_folder);
    QCoro::Task<project::CutEdit> writing =
        document->edit(*lease, [judged, verdictCut](const project::CutRead &current) {
            // An unreadable file or a cut that differs from the judged one declines the change,
            // which ends below as the failure that tells of a project changed during the run.
            if (!current.edl || !cut::SingleSegmentEditor::holdsSameCut(*current.edl, judged))
                return project::CutChange::decline(QString());
            return project::CutChange::to(verdictCut);
        });
    const project::CutEdit outcome = co_await std::move(writing);
    if (!guard.still())
        co_return;
    const auto *refusal = outcome.failure ? std::get_if<project::EDLWriteError>(&*outcome.failure) : nullptr;
    // A folder claimed by another step is not an error of the judge, so it ends as a skip instead
    // of a failure.
    if (refusal && refusal->kind == project::EDLWriteError::Kind::folderClaimed) {
        skip(project::describe(*outcome.failure));
        co_return;
    }
    switch (outcome.outcome) {
    case project::CutEdit::Outcome::declined:
        qCCritical(Log::engine).noquote() << "verdict EDL not written: the cut changed during the Judge run";
        setState(State::failed(execution::EngineError::appRefusal(
            u"judgePauses"_s, tr("Vision suggestions could not be saved", "judge write-failure prefix") +
                                  u": "_s + changedDuringRunMessage())));
        co_return;
    case project::CutEdit::Outcome::refused:
        skip(outcome.reason);
        co_return;
    case project::CutEdit::Outcome::failed: {
        // The pause map shows what the file holds, never verdicts that did not reach it.
        const QString text = writeFailureMessage(*outcome.failure);
        qCCritical(Log::engine).noquote()
            << "verdict EDL write failed:" << Log::priv(project::describe(*outcome.failure));
        setLastError(text);
        setMessage(std::nullopt);
        setState(State::failed(execution::EngineError::appRefusal(u"judgePauses"_s, text)));
        if (m_pauseMapModel) {
            QCoro::Task<> reloading = m_pauseMapModel->reloadFromDisk();
            co_await std::move(reloading);
        }
        co_return;
    }
    // An unchanged file needed no write, so it counts as saved and settles like a written one.
    case project::CutEdit::Outcome::unchanged:
    case project::CutEdit::Outcome::written:
        break;
    }
    QCoro::Task<> settling = settle(verdictCut, guard, std::nullopt, lease);
    co_await std::move(settling);
    // settle() can end early when the run is over, and a result line is due only after success.
    // messageChanged is emitted by hand because m_resultLine is assigned directly here.
    if (guard.still() && stateKind() == StateKind::Succeeded) {
        m_resultLine = PauseVerdicts::resultLine(applied.matched, applied.kept, applied.cut);
        Q_EMIT messageChanged();
    }
}

// Hands the cut to the pause map before the state changes, so that a listener on stateChanged
// finds the map up to date. With a skip text the run ends as Skipped, otherwise as Succeeded with
// the message cleared; a caller that wants a message sets it afterwards. Without a pause map only
// the state and the message change.
QCoro::Task<> JudgeModel::settle(project::EDL cut, execution::RunGuard guard, std::optional<QString> skipText,
                                 std::optional<project::CutLease> lease)
{
    if (!guard.still())
        co_return;
    if (m_pauseMapModel) {
        QCoro::Task<> applying = m_pauseMapModel->applyVisionSuggestions(std::move(cut), std::move(lease));
        co_await std::move(applying);
        if (!guard.still())
            co_return;
    }
    if (skipText) {
        skip(*skipText);
        co_return;
    }
    setMessage(std::nullopt);
    setState(State::succeeded());
}

} // namespace lumvarde::cut

#include "moc_JudgeModel.cpp"
