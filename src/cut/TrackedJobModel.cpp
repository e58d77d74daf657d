/*
 * Runs one engine step that rewrites a folder's cut and carries it from the writer lease to a
 * proven result. A run takes the lease, reads and stamps the cut on a file worker, waits out
 * stopped children, starts the job and follows it to its end; the proof then compares the file
 * with that stamp and decodes it. Each run carries a guard that cancel() or a later run makes
 * stale, and it is checked after a suspension before the model is touched again. State, message
 * and notices change through setters that signal only a real change.
 */
#include "cut/TrackedJobModel.h"

#include "cut/FileWorkers.h"
#include "execution/FailureCard.h"
#include "project/CutDocument.h"
#include "project/EDLWriteGate.h"
#include "support/Log.h"
#include "support/Property.h"

#include <QFileInfo>
#include <QList>
#include <QPointer>

#include <QCoroFuture>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

namespace {

// Bytes and decoded cut come from one read, so both describe the same file content. The stamp is
// what readAfter() later compares with to tell a new file from the old one.
TrackedJobModel::CutBefore readBefore(const support::EditFolder &folder)
{
    TrackedJobModel::CutBefore before;
    before.stamp = execution::Job::fileStamp(folder.cut());
    const project::CutRead read = project::CutDocument::readNow(folder);
    before.bytes = read.bytes;
    before.edl = read.edl;
    return before;
}

// The file check comes before the decode: a step that reports success but leaves the old cut
// untouched ends as `missingFile`, although a readable cut is still there, and the old content
// never passes as the result.
TrackedJobModel::ReadBack readAfter(const support::EditFolder &folder,
                                    const std::optional<execution::Job::FileStamp> &stampBefore)
{
    TrackedJobModel::ReadBack result;
    if (!execution::Job::isNonEmptyFile(folder.cut(), stampBefore)) {
        result.missingFile = true;
        return result;
    }
    const project::CutRead read = project::CutDocument::readNow(folder);
    if (!read.edl) {
        result.reason = read.error();
        return result;
    }
    result.edl = read.edl;
    return result;
}

} // namespace

TrackedJobModel::TrackedJobModel(execution::EngineClient engine, support::EditFolder folder,
                                 double pollInterval, support::ActiveJobRegistry &registry,
                                 project::EDLWriteStep writeStep, QObject *parent)
    : QObject(parent), m_engine(std::move(engine)), m_folder(std::move(folder)),
      m_writeStep(std::move(writeStep)), m_pollInterval(pollInterval)
{
    registry.registerModel(this);
}

TrackedJobModel::~TrackedJobModel() = default;

QString TrackedJobModel::errorText() const
{
    return m_state.error() ? m_state.error()->description() : QString();
}

execution::FailureCard TrackedJobModel::failureCard(execution::EngineFailureContext context) const
{
    if (m_state.kind() != StateKind::Failed)
        return {};
    // Needs the qualified name: inside the class, the member of the same name hides the free
    // function.
    return lumvarde::execution::failureCard(m_state.error(), context);
}

void TrackedJobModel::setEngineNotices(const execution::HeldEngineNotices &notices)
{
    if (support::assignIfChanged(m_engineNotices, notices))
        Q_EMIT engineNoticesChanged();
}

void TrackedJobModel::clearWarnings()
{
    // Works on a copy so that setEngineNotices() still sees a difference; clearing the member in
    // place would leave the views without a signal.
    execution::HeldEngineNotices cleared = m_engineNotices;
    cleared.stickyNotices.clear();
    setEngineNotices(cleared);
}

void TrackedJobModel::setState(const State &state)
{
    if (support::assignIfChanged(m_state, state))
        Q_EMIT stateChanged();
}

void TrackedJobModel::setMessage(const std::optional<QString> &message)
{
    if (support::assignIfChanged(m_message, message))
        Q_EMIT messageChanged();
}

bool TrackedJobModel::stoppingJobAlive() const
{
    return m_stoppingJob && m_stoppingJob->isAlive();
}

// Also ends a run that has no job yet, one still waiting for the lease or reading the cut: the
// stale guard makes runTracked() return at its next check, before it starts a child.
void TrackedJobModel::cancel()
{
    if (m_activeJob) {
        if (m_keepsStoppingJob)
            m_stoppingJob = m_activeJob;
        // Hands the job to the registry, where later runs on this folder find it as a stopping job
        // and wait for it to exit.
        project::CutRegistry::retireJob(m_activeJob, m_folder);
    }
    m_activeJob.reset();
    m_tracked->invalidate();
    // Only a running state is reset, so the text of an earlier failure stays readable.
    if (m_state.kind() == StateKind::Running)
        setState(State::idle());
}

QCoro::Task<TrackedJobModel::Run> TrackedJobModel::runTracked(RunPlan plan)
{
    // A run that claims the folder refuses the lease at once: nothing of this run starts.
    if (const auto refusal = project::CutRegistry::refusal(m_folder, project::CutOwner::surface())) {
        setState(State::failed(execution::EngineError::appRefusal(execution::stepName(plan.step), *refusal)));
        co_return Run{Outcome::Refused};
    }
    if (m_activeJob)
        project::CutRegistry::retireJob(m_activeJob, m_folder);
    m_activeJob.reset();
    // Two guards with different reach: `guard` goes stale on cancel() or a newer run, `alive` only
    // tells whether the model still exists.
    const execution::RunGuard guard = m_tracked->begin();
    const execution::RunGuard alive = execution::RunGuard::of(this);
    setState(State::running());
    setMessage(std::nullopt);

    // A local copy, because the read runs on a worker thread and must not reach into a model that
    // may be gone by then.
    const support::EditFolder folder = m_folder;
    // Another rewrite of this cut runs: this one starts from what that one wrote.
    if (const std::optional<QString> busy = project::CutRegistry::busyText(folder))
        setMessage(busy);
    QCoro::Task<std::optional<project::CutLease>> acquiring =
        project::CutRegistry::lease(folder, project::CutOwner::surface(), m_writeStep);
    std::optional<project::CutLease> lease = co_await std::move(acquiring);
    // Returning here drops the local lease, so a run cancelled while it waited does not keep the
    // folder from others.
    if (!guard.still())
        co_return Run{Outcome::Stale, guard};
    if (!lease) {
        setState(State::failed(execution::EngineError::appRefusal(execution::stepName(plan.step),
                                                                  project::EDLWriteGate::refusalText())));
        co_return Run{Outcome::Refused, guard};
    }
    setMessage(std::nullopt);
    QFuture<CutBefore> reading =
        fileWorker(FileWork::trackedJobs).run([folder] { return readBefore(folder); });
    CutBefore before = co_await reading;
    if (!guard.still())
        co_return Run{Outcome::Stale, guard};
    // A stopped child of this folder may still be writing the cut.
    if (project::CutRegistry::stoppingJobCount(folder) > 0) {
        m_waitingForStoppedJob = true;
        QCoro::Task<> stopped = project::CutRegistry::awaitStoppingJobs(folder);
        co_await std::move(stopped);
        // Checks `alive`, not `guard`: a run cancelled during the wait must still clear the
        // waiting flag, or it would stay true with nothing waiting.
        if (!alive.still())
            co_return Run{Outcome::Stale, guard};
        m_waitingForStoppedJob = false;
    }
    // Catches a cancel during the wait. Nothing suspends between this check and the start, so no
    // child is started for a stale run.
    if (!guard.still())
        co_return Run{Outcome::Stale, guard};

    std::shared_ptr<execution::Job> job = m_engine.start(plan.request(before));
    m_activeJob = job;
    const execution::Job::ProgressCallback progress = [this, guard](execution::Job *progressJob) {
        // The guard is tested before `this` is used, so late progress neither overwrites a newer
        // run's message nor touches a deleted model.
        if (guard.still())
            setMessage(progressJob->message());
    };
    QCoro::Task<execution::Job::State> ending = job->awaitTerminal(m_pollInterval, progress);
    co_await std::move(ending);
    // Has to come before the reset below: once this run is stale, `m_activeJob` may already hold
    // the newer run's job.
    if (!guard.still())
        co_return Run{Outcome::Stale, guard};

    m_activeJob.reset();
    execution::HeldEngineNotices notices = m_engineNotices;
    notices.absorb(*job);
    setEngineNotices(notices);
    switch (job->state().kind()) {
    case execution::Job::StateKind::Succeeded:
        // The lease moves into the result, so the folder stays held while the caller proves and
        // settles the cut.
        co_return Run{Outcome::Succeeded, guard, job, std::move(before), std::move(lease)};
    case execution::Job::StateKind::Failed: {
        const execution::EngineError error = *job->state().error();
        qCCritical(Log::engine).noquote() << plan.failureLog.arg(Log::priv(error.description()));
        setState(State::failed(error));
        co_return Run{Outcome::Failed, guard, job, std::move(before), std::move(lease)};
    }
    case execution::Job::StateKind::Idle:
    case execution::Job::StateKind::Running:
        break;
    }
    // Reached when the wait ended but the job neither succeeded nor failed; without this the model
    // would show a running state forever.
    setState(State::failed(
        execution::EngineError::launchFailed(execution::engineModule(plan.step), plan.noTerminalReason)));
    co_return Run{Outcome::Failed, guard, job, std::move(before), std::move(lease)};
}

// Static and with parameters by value: the coroutine keeps its own copies and needs no model while
// the worker reads.
QCoro::Task<TrackedJobModel::ReadBack>
TrackedJobModel::readBack(support::EditFolder folder, std::optional<execution::Job::FileStamp> before)
{
    QFuture<ReadBack> reading =
        fileWorker(FileWork::trackedJobs).run([folder, before] { return readAfter(folder, before); });
    co_return co_await reading;
}

// Success leaves the state running, so the caller still has to settle it; only a failed proof sets
// a state here.
QCoro::Task<std::optional<project::EDL>> TrackedJobModel::proveRun(Run run, QString step, QString failureText,
                                                                   QString logText)
{
    QCoro::Task<ReadBack> reading = readBack(m_folder, run.before.stamp);
    const ReadBack proof = co_await std::move(reading);
    if (!run.guard.still())
        co_return std::nullopt;
    if (proof.edl)
        co_return proof.edl;
    const QString reason =
        proof.missingFile ? execution::Job::missingFileError(step, m_folder.cut()).detail() : proof.reason;
    qCCritical(Log::engine).noquote() << logText.arg(Log::priv(reason));
    setState(State::failed(execution::EngineError::appRefusal(step, failureText, reason)));
    co_return std::nullopt;
}

QCoro::Task<std::optional<project::EDL>> TrackedJobModel::runAndProve(RunPlan plan, QString failureText,
                                                                      QString logText)
{
    // Taken first, since the plan is moved away on the next line.
    const QString step = execution::stepName(plan.step);
    QCoro::Task<Run> running = runTracked(std::move(plan));
    // Stays in scope until the proof is done and the lease with it; the caller receives the cut
    // without the lease.
    const Run run = co_await std::move(running);
    // A succeeded run's guard was current when it ended: the model is there.
    if (run.outcome != Outcome::Succeeded)
        co_return std::nullopt;
    QCoro::Task<std::optional<project::EDL>> proving =
        proveRun(run, step, std::move(failureText), std::move(logText));
    co_return co_await std::move(proving);
}

TrackedJobModel::RunPlan TrackedJobModel::cutDecisionPlan(
    QString failureLog, QString noTerminalReason,
    std::function<execution::requests::CutDecisionRequest(const CutBefore &)> request)
{
    RunPlan plan;
    plan.step = execution::EngineStep::cutDecision;
    plan.failureLog = std::move(failureLog);
    plan.noTerminalReason = std::move(noTerminalReason);
    // Only wraps the builder: it is called in runTracked() after the cut was read, so the
    // arguments follow the cut on disk and not the one known when the plan was made.
    plan.request = [request = std::move(request)](const CutBefore &before) {
        return request(before).request();
    };
    return plan;
}

execution::requests::CutDecisionRequest
TrackedJobModel::cutDecisionRequest(const execution::EngineClient::CutGrade &grade,
                                    const std::optional<QString> &source) const
{
    execution::requests::CutDecisionRequest request;
    request.transcript = m_folder.cleanTranscript();
    // The output is the very file readBefore() read, which is why reading and stamping must
    // precede the start.
    request.output = m_folder.cut();
    request.grade = grade;
    request.video = source;
    return request;
}

execution::EngineClient::CutGrade TrackedJobModel::gradeOf(const project::EDL &edl)
{
    return execution::EngineClient::CutGrade::from(edl.audit.cutGrade, edl.audit.cutGradeMinSilenceS,
                                                   edl.audit.cutGradeBreathingRoomS,
                                                   support::rawValue(edl.policy));
}

// A missing entry and a recorded Auto both give none, so callers cannot tell the two apart.
std::optional<execution::EngineClient::ContentProfile> TrackedJobModel::profileOf(const project::EDL &edl)
{
    if (!edl.audit.contentProfile)
        return std::nullopt;
    const auto profile = enums::ContentProfile::fromId(*edl.audit.contentProfile);
    if (profile == execution::EngineClient::ContentProfile::Auto)
        return std::nullopt;
    return profile;
}

} // namespace lumvarde::cut

#include "moc_TrackedJobModel.cpp"
