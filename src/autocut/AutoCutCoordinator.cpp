/*
 * Runs one automatic cut as a chain of steps and turns the chain's progress into a state, a
 * message and a run that others can watch. start() builds the sequence and awaits it. While it
 * works, followSequence() mirrors the current step, and settleFromSequence() translates the end
 * once. The steps share one context, which holds the parameters, the warnings and the engine
 * notices. Each start takes a guard from the run, and a start whose guard has gone stale writes
 * nothing more. The static functions at the end decide whether a cut needs a person to look at it.
 */
#include "autocut/AutoCutCoordinator.h"

#include "autocut/steps/ApprovalGateStep.h"
#include "autocut/steps/AutoApproveStep.h"
#include "autocut/steps/CutLevelRerunStep.h"
#include "autocut/steps/ExportStep.h"
#include "autocut/steps/VisionJudgeStep.h"
#include "cut/ApproveModel.h"
#include "execution/Job.h"
#include "execution/SequentialRun.h"
#include "export/ExportModel.h"
#include "pipeline/JobManager.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::autocut {

namespace {

// Halves away from zero, as the user texts round.
long long roundAwayFromZero(double value)
{
    return static_cast<long long>(std::round(value));
}

} // namespace

AutoCutCoordinator::AutoCutCoordinator(Parameters parameters, QObject *parent)
    : QObject(parent), m_context(std::make_shared<AutoCutContext>(std::move(parameters))),
      m_run(new execution::Run(this))
{
    // A registry is a precondition, as it is used right away; the job manager and the judge,
    // approve and export models may be absent and are tested before each use.
    Q_ASSERT(m_context->parameters().registry);
    m_context->parameters().registry->registerModel(this);
    connect(m_context.get(), &AutoCutContext::engineNoticesChanged, this,
            &AutoCutCoordinator::engineNoticesChanged);
}

AutoCutCoordinator::~AutoCutCoordinator() = default;

QString AutoCutCoordinator::stateName() const
{
    return support::rawValue(m_state.kind());
}

// An equal state changes nothing and emits nothing, so callers may set the same step repeatedly.
// The run is settled before stateChanged goes out, so a listener that reads the run then finds it
// in line with the state.
void AutoCutCoordinator::setState(State state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    // The run settles once, when the state first reaches an end; dropping acknowledged warnings
    // later changes only what the state lists.
    switch (m_run->isRunning() ? m_state.kind() : State::Kind::idle) {
    case State::Kind::landedOnApproval:
    case State::Kind::rendered:
        m_run->succeed();
        break;
    case State::Kind::failed:
        m_run->fail(m_state.error() ? m_state.error()->reason() : QString());
        break;
    case State::Kind::running:
    case State::Kind::idle:
        break;
    }
    Q_EMIT stateChanged();
    refreshHasRunningJob();
}

// Only the optional tells no message from an empty one; the run gets an empty string for both.
void AutoCutCoordinator::setMessage(std::optional<QString> message)
{
    if (m_message == message)
        return;
    m_message = std::move(message);
    m_run->setMessage(m_message.value_or(QString()));
    Q_EMIT messageChanged();
}

void AutoCutCoordinator::setStoppingJob(std::shared_ptr<execution::Job> job)
{
    // The job replaced here may still be shutting down; its later changes must no longer count for
    // this object.
    if (m_stoppingJob)
        disconnect(m_stoppingJob.get(), nullptr, this, nullptr);
    m_stoppingJob = std::move(job);
    if (m_stoppingJob)
        connect(m_stoppingJob.get(), &execution::Job::aliveChanged, this,
                &AutoCutCoordinator::refreshHasRunningJob);
    // The new job may already have ended, in which case no aliveChanged would follow to trigger
    // this.
    refreshHasRunningJob();
}

bool AutoCutCoordinator::hasRunningJob() const
{
    return isRunning() || (m_stoppingJob && m_stoppingJob->isAlive());
}

void AutoCutCoordinator::refreshHasRunningJob()
{
    // hasRunningJob() is computed afresh on each call; the member only remembers the value last
    // announced, so the signal fires on real changes alone.
    const bool running = hasRunningJob();
    if (running == m_hasRunningJob)
        return;
    m_hasRunningJob = running;
    Q_EMIT hasRunningJobChanged();
}

std::optional<execution::EngineRunNotices> AutoCutCoordinator::gateRunNotices() const
{
    return m_context->gateRunNotices();
}

execution::requests::CutDecisionRequest
AutoCutCoordinator::rerunRequest(const support::EditFolder &folder, const QString &source,
                                 const execution::EngineClient::CutGrade &grade,
                                 const std::optional<execution::EngineClient::ContentProfile> &contentProfile)
{
    execution::requests::CutDecisionRequest request;
    request.transcript = folder.cleanTranscript();
    request.output = folder.cut();
    request.grade = grade;
    request.video = source;
    // Without a profile named the engine keeps the one the cut records (and its keep-more trim);
    // naming "auto" here would undo a profile the user chose.
    request.contentProfile = contentProfile;
    return request;
}

project::EDLWriteStep AutoCutCoordinator::rerunStep()
{
    //: The step that holds the cut while the automatic cut decides it again
    return {u"autoCutRerun"_s, tr("the automatic cut")};
}

QCoro::Task<> AutoCutCoordinator::start(bool hasEDL, bool freshEDL, bool skipJudge, bool autoApprove,
                                        support::CancellationToken cancel)
{
    Q_UNUSED(hasEDL)
    const AutoCutParameters &p = m_context->parameters();
    if (p.jobManager)
        p.jobManager->cancel();
    if (p.judgeModel)
        p.judgeModel->cancel();
    // The steps of an earlier start stop here; they never write to this run again.
    if (m_sequence) {
        // Disconnected first, so that signals sent while the old sequence cancels do not reach
        // followSequence().
        disconnect(m_sequence, nullptr, this, nullptr);
        m_sequence->cancel();
        m_sequence->deleteLater();
    }
    // From here an earlier start() still suspended at its co_await finds its own guard stale and
    // returns without settling.
    const execution::RunGuard guard = m_run->begin();
    // The context outlives a single run, so what the last run left in it is reset before any step
    // can read it.
    m_context->autoApprove = autoApprove;
    m_context->warnings.clear();

    // One line per step, in the order they run.
    auto *sequence = new execution::SequentialRun(this);
    if (!freshEDL)
        sequence->add<CutLevelRerunStep>(m_context);
    if (!skipJudge)
        sequence->add<VisionJudgeStep>(m_context);
    // These three steps are added in every case, so the sequence is never empty and its first step
    // can be read below. With both optional steps there are five, without them three.
    sequence->add<ApprovalGateStep>(m_context);
    sequence->add<AutoApproveStep>(m_context);
    sequence->add<ExportStep>(m_context);
    m_sequence = sequence;

    // The card reads this run from its first moment, not the last run's end while the first step
    // is still waiting for what it reads.
    setState(State::running(static_cast<AutoCutStep *>(sequence->steps().first())->texts()));
    setMessage(std::nullopt);
    // A handle cancelled earlier would not signal again for the connection below, so it is tested
    // here. The state is already running at this point, which lets cancel() take it back to idle.
    if (cancel.isCancelled()) {
        this->cancel();
        co_return;
    }
    connect(cancel.notifier(), &support::CancellationNotifier::cancelled, m_run, [this, guard] {
        // The handle may outlive this run; without the guard, its late cancellation would stop a
        // newer start.
        if (guard.still())
            this->cancel();
    });
    // Connected before the sequence starts, so that changes made during its start are followed
    // too.
    connect(sequence, &execution::SequentialRun::currentChanged, this, &AutoCutCoordinator::followSequence);
    connect(sequence, &execution::Run::messageChanged, this, &AutoCutCoordinator::followSequence);
    connect(sequence, &execution::Run::jobChanged, this, &AutoCutCoordinator::followSequence);

    // The steps run under the run's cancel handle.
    QCoro::Task<> running = sequence->start(guard.token());
    co_await std::move(running);
    if (!guard.still())
        co_return;
    settleFromSequence();
}

void AutoCutCoordinator::followSequence()
{
    // Once the sequence has stopped running, the end belongs to settleFromSequence(); a late
    // signal must not put a running state over it.
    if (!m_sequence || !m_run->isRunning() || !m_sequence->isRunning())
        return;
    m_run->setJob(m_sequence->sharedJob());
    if (const auto *step = qobject_cast<const AutoCutStep *>(m_sequence->current()))
        setState(State::running(step->texts()));
    const QString message = m_sequence->message();
    setMessage(message.isEmpty() ? std::nullopt : std::optional<QString>(message));
}

void AutoCutCoordinator::settleFromSequence()
{
    m_run->setJob(nullptr);
    const QString message = m_sequence->message();
    // Set before the state, because setState() settles the run and the last message should reach
    // it while it is still running.
    setMessage(message.isEmpty() ? std::nullopt : std::optional<QString>(message));
    if (m_sequence->failed()) {
        const auto *step = qobject_cast<const AutoCutStep *>(m_sequence->failedStep());
        Q_ASSERT(step);
        // A step without an error of its own gets one made from its name and the sequence's error
        // text, so a failed state always carries an error.
        setState(State::failed(step->texts(), step->error().value_or(execution::EngineError::appRefusal(
                                                  step->texts().name, m_sequence->errorText()))));
        return;
    }
    // Neither failed nor succeeded: no end is claimed and the state stays as it is.
    if (!m_sequence->succeeded())
        return;
    // Ended early (the cut waits for the user) or done to the last step.
    const bool done = m_sequence->currentIndex() == m_sequence->count() - 1;
    // With all five steps, stopping at the approval gate leaves the index at 2, which is not 4, so
    // the cut has landed; finishing the export leaves it at 4, so it is rendered.
    setState(done ? State::rendered(m_context->warnings) : State::landedOnApproval(m_context->warnings));
}

void AutoCutCoordinator::cancel()
{
    // The step at work was started with the run's cancel handle and stops with the run; a run
    // already settled only goes stale.
    const std::shared_ptr<execution::Job> rerun = m_sequence ? m_sequence->sharedJob() : nullptr;
    // The job was fetched above, before this call, so that it stays held whatever the sequence
    // does with it on cancelling.
    if (m_sequence)
        m_sequence->cancel();
    if (m_run->isRunning())
        m_run->cancel();
    else
        m_run->invalidate();
    m_run->setJob(nullptr);
    // Done while the state is still running, so hasRunningJob() does not drop to false in between
    // when the job is alive. Without a job, one being watched from an earlier cancel stays
    // watched.
    if (rerun)
        setStoppingJob(rerun);
    const AutoCutParameters &p = m_context->parameters();
    if (p.jobManager)
        p.jobManager->cancel();
    if (p.judgeModel)
        p.judgeModel->cancel();
    if (p.approveModel)
        p.approveModel->cancel();
    if (p.exportModel)
        p.exportModel->cancel();
    // A run that has landed, rendered or failed keeps its state and message.
    if (m_state.kind() == State::Kind::running) {
        setState(State::idle());
        setMessage(std::nullopt);
    }
}

void AutoCutCoordinator::acknowledgeEngineWarnings(const QStringList &texts)
{
    execution::HeldEngineNotices notices = m_context->engineNotices();
    notices.dismissSticky(texts);
    m_context->setEngineNotices(std::move(notices));
    // Only these two states are made with warnings.
    if (m_state.kind() != State::Kind::landedOnApproval && m_state.kind() != State::Kind::rendered)
        return;
    QStringList kept = m_state.warnings();
    kept.removeIf([&texts](const QString &warning) { return texts.contains(warning); });
    setState(m_state.kind() == State::Kind::landedOnApproval ? State::landedOnApproval(kept)
                                                             : State::rendered(kept));
}

// --- Keep-ratio guard -------------------------------------------------------------------------

bool AutoCutCoordinator::guardsKeepRatio(const QString &profile)
{
    // An unknown or empty profile id is not guarded by the ratio; the check for long single cuts
    // still applies to it.
    const auto known = enums::ContentProfile::fromId(profile);
    return known && enums::ContentProfile::row(*known).guardsKeepRatio;
}

// Clips the ranges to the span, sorts them by start and sweeps a cursor over them, so overlaps
// count once. For 0 to 100 with ranges 10 to 40 and 30 to 60, the first adds 30 and the second
// only 20, from 40 to 60, giving 50.
double AutoCutCoordinator::coveredSeconds(double start, double end,
                                          const QList<QPair<double, double>> &ranges)
{
    QList<QPair<double, double>> clipped;
    for (const auto &range : ranges) {
        const double s = std::max(range.first, start);
        const double e = std::min(range.second, end);
        if (s < e)
            clipped.append({s, e});
    }
    std::stable_sort(clipped.begin(), clipped.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    double cursor = start;
    double total = 0;
    for (const auto &range : clipped) {
        // A range that ends at or before the cursor lies within what was already counted.
        if (cursor < range.second) {
            total += range.second - std::max(cursor, range.first);
            cursor = range.second;
        }
    }
    return total;
}

// Returns the first reason found: the share kept is judged before single long cuts. An absent cut
// or one without segments gives none.
std::optional<QString> AutoCutCoordinator::autoApproveKeepRatioWarning(const std::optional<project::EDL> &edl)
{
    if (!edl || edl->segments.isEmpty())
        return std::nullopt;
    double total = 0;
    double kept = 0;
    for (const auto &segment : edl->segments) {
        total += segment.endS - segment.startS;
        if (segment.keep)
            kept += segment.endS - segment.startS;
    }
    // Keeps the division below from running on a zero or negative length, and written this way it
    // also stops on NaN.
    if (!(total > 0))
        return std::nullopt;
    const double ratio = kept / total;
    const QString profile = edl->audit.contentProfile.value_or(QString());
    // Exactly half passes. 240 s kept of 600 s gives 0.4 and reads as 40 %, while 0.496 also warns
    // but reads as 50 % after rounding.
    if (ratio < 0.5 && guardsKeepRatio(profile)) {
        //: auto-cut keep-ratio warning; %1 percent kept, %2 content profile
        return QCoreApplication::translate("AutoCutCoordinator",
                                           "An unusually large portion was cut (%1 % kept, profile “%2”). "
                                           "Please review the cut.")
            .arg(roundAwayFromZero(ratio * 100))
            .arg(profile);
    }

    QList<QPair<double, double>> personMade;
    // Spans cut or redacted on request are taken off a long cut's length below.
    for (const auto &span : edl->audit.forceCutSpans)
        personMade.append({span.start, span.end});
    for (const auto &span : edl->audit.redactSpans)
        personMade.append({span.start, span.end});
    QList<QPair<double, double>> confirmed;
    if (edl->pauseAnalysis) {
        for (const auto &pause : edl->pauseAnalysis->pauses) {
            if (pause.decidedBy != u"mechanical"_s)
                confirmed.append({pause.startS, pause.endS});
        }
    }
    for (const auto &segment : edl->segments) {
        if (segment.keep)
            continue;
        const double length = segment.endS - segment.startS;
        if (!(length > 90))
            continue;
        // Only the part outside those spans counts: a 200 s cut with 120 s covered leaves 80 and
        // passes, with 100 s covered it leaves 100 and is examined further.
        if (!(length - coveredSeconds(segment.startS, segment.endS, personMade) > 90))
            continue;
        // Any overlap with a pause not decided mechanically clears the whole segment, however
        // short it is; merely touching ends do not count.
        const bool overlapsConfirmed =
            std::any_of(confirmed.cbegin(), confirmed.cend(), [&](const auto &pause) {
                return pause.first < segment.endS && segment.startS < pause.second;
            });
        if (overlapsConfirmed)
            continue;
        //: auto-cut single-cut warning; %1 length in whole seconds
        return QCoreApplication::translate("AutoCutCoordinator",
                                           "A single %1 s cut was decided purely mechanically: please check.")
            .arg(roundAwayFromZero(length));
    }
    return std::nullopt;
}

QString AutoCutCoordinator::autoApprover(const std::optional<QString> &appVersion)
{
    // A missing and an empty version both give "auto:unknown".
    return u"auto:"_s + (appVersion && !appVersion->isEmpty() ? *appVersion : u"unknown"_s);
}

} // namespace lumvarde::autocut

#include "moc_AutoCutCoordinator.cpp"
