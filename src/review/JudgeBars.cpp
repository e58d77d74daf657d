/*
 * Turns the state of the session's judges, its approval and the hold on the cut into what the bars
 * show. Each model's refresh() builds a new Facts snapshot and hands it to setFacts(); status
 * lines and tooltips are then derived from that snapshot, without going back to the session. User
 * actions start detached coroutines, which guard the models they need with QPointer because a run
 * can outlast them.
 */
#include "review/JudgeBars.h"

#include "cut/AnomalyJudgeModel.h"
#include "cut/AnomalyRowModel.h"
#include "cut/ApproveModel.h"
#include "project/EDLWriteGate.h"
#include "review/ReviewSession.h"
#include "review/SourceStatusModel.h"
#include "support/Detach.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace lumvarde::review {

namespace {

// The lookup happens on each call, in the one context "JudgeBars"; a text without a translation
// comes back as it stands.
QString barText(const char *text)
{
    return QCoreApplication::translate("JudgeBars", text);
}

// What a bar whose own step is `ownStep` says while the cut is held by another step (or by the
// automatic cut); none while it is free or held by the bar's own step.
std::optional<QString> heldByOther(const ReviewSession &session, const QString &ownStep)
{
    // The holder is compared here because busyText() gets only the folder and cannot tell which
    // step is asking. With no holding step its answer is still passed on, which lets it report a
    // hold that has no step.
    const std::optional<project::EDLWriteStep> holder = project::EDLWriteGate::holdingStep(session.editDir());
    if (holder && holder->id == ownStep)
        return std::nullopt;
    return project::EDLWriteGate::busyText(session.editDir());
}

} // namespace

// --- Failure lines ---

QString BarFailure::line(const execution::EngineError &error, execution::EngineFailureContext context)
{
    const execution::EngineFailurePresentation presentation = error.presentation(context, false);
    if (presentation.detail)
        return presentation.headline + u' ' + error.reason();
    return presentation.headline + u' ' + presentation.nextStep;
}

std::optional<QString> BarFailure::detail(const std::optional<execution::EngineError> &error,
                                          execution::EngineFailureContext context)
{
    // Accepting an empty error lets the tooltips pass on a state's optional error unchecked.
    if (!error)
        return std::nullopt;
    return error->presentation(context, false).detail;
}

// --- Judge bar ---

JudgeBarModel::JudgeBarModel(QObject *parent) : SessionFactsModel(parent) {}

JudgeBarModel::~JudgeBarModel() = default;

void JudgeBarModel::refresh()
{
    // Without a judge the present facts stay as they are, so facts set by hand are not wiped.
    const cut::JudgeModel *judge = session() ? session()->judgeModel() : nullptr;
    if (!judge)
        return;
    // Starting from empty facts clears whatever the judge no longer reports, such as the message
    // of an earlier run.
    Facts facts;
    facts.state = judge->state();
    facts.message = judge->message();
    facts.resultLine = judge->resultLine();
    facts.runNote = judge->runNote();
    facts.sticky = judge->engineNotices().sticky();
    facts.lastError = judge->lastError();
    facts.heldBy = heldByOther(*session(), cut::JudgeModel::writeStep().id);
    setFacts(facts);
}

bool JudgeBarModel::available() const
{
    return session() && session()->judgeModel();
}

QString JudgeBarModel::statusText(const Facts &facts)
{
    using Kind = cut::JudgeModel::StateKind;
    // A hold by another step replaces the whole line, run note included: with heldBy set and a
    // state of Succeeded, only the holder's text shows. The bar's own run goes first and keeps its
    // progress text.
    if (facts.heldBy && facts.state.kind() != Kind::Running)
        return *facts.heldBy;
    QString text;
    switch (facts.state.kind()) {
    case Kind::Idle:
        text = barText("Let the image AI suggest which pauses to keep.");
        break;
    case Kind::Running:
        text = facts.message ? *facts.message : barText("The image AI is judging the pauses…");
        break;
    case Kind::Succeeded:
        // The run's own line says what the verdicts changed, when it knows.
        text = facts.resultLine ? *facts.resultLine
                                : barText("Suggestions applied: you can still adjust every pause.");
        break;
    case Kind::Skipped:
        text = facts.state.reason();
        break;
    case Kind::Failed:
        text = facts.state.error()
                   ? BarFailure::line(*facts.state.error(), execution::EngineFailureContext::Judge)
                   : QString();
        break;
    }
    // The note is added to the line of whichever state was chosen above, not just to a result.
    if (facts.runNote)
        text += u' ' + *facts.runNote;
    return text;
}

QString JudgeBarModel::tooltip() const
{
    if (m_facts.state.kind() != cut::JudgeModel::StateKind::Failed)
        return {};
    // Uses the same failure context as statusText(), so the tooltip's detail belongs to the
    // headline shown in the line.
    return BarFailure::detail(m_facts.state.error(), execution::EngineFailureContext::Judge)
        .value_or(QString());
}

QStringList JudgeBarModel::warnings() const
{
    QStringList warnings = m_facts.sticky;
    if (m_facts.lastError)
        warnings << *m_facts.lastError;
    return warnings;
}

void JudgeBarModel::getSuggestions()
{
    // held() is false during the bar's own run, so a second request gets past this check, cancels
    // the first and starts anew. runJudge() relies on the check too: it uses session() and does
    // not test it again.
    if (!session() || !session()->judgeModel() || held())
        return;
    if (m_request)
        m_request->cancel();
    support::CancellationToken token;
    // The member, the session and the run each get a copy of this one token, so either the next
    // request or the session can stop the run.
    m_request = token;
    session()->setSuggestionsTask(token);
    support::detach(runJudge(token));
}

QCoro::Task<> JudgeBarModel::runJudge(support::CancellationToken token)
{
    // The bar may be destroyed while the run is suspended, so the callback holds this guarded
    // pointer instead of `this`.
    QPointer<JudgeBarModel> self(this);
    QPointer<cut::JudgeModel> judge = session()->judgeModel();
    auto onFramePermissionNeeded = [self] {
        if (!self)
            return;
        // The host may have no way to open settings; the signal below goes out either way.
        if (self->session() && self->session()->host().openSettingsTab)
            self->session()->host().openSettingsTab(u"brain"_s);
        Q_EMIT self->assistantSettingsRequested();
    };
    // The request's token is the run's cancel handle: cancelling it stops the judge and what the
    // judge started; a later request has its own.
    QCoro::Task<> running = judge->run(onFramePermissionNeeded, std::move(token));
    co_await std::move(running);
}

// --- Anomaly bar and scan bar ---

AnomalyBarModel::AnomalyBarModel(QObject *parent) : SessionFactsModel(parent) {}

AnomalyBarModel::~AnomalyBarModel() = default;

void AnomalyBarModel::setSourceStatus(SourceStatusModel *status)
{
    if (m_sourceStatus == status)
        return;
    // Without this the former status model would go on refreshing the bar. On the first call the
    // connection is still empty and disconnecting it does nothing.
    disconnect(m_sourceConnection);
    m_sourceStatus = status;
    if (status)
        m_sourceConnection = connect(status, &SourceStatusModel::changed, this, [this] { refresh(); });
    // sessionChanged is also the notify signal of the sourceStatus property.
    Q_EMIT sessionChanged();
    refresh();
}

void AnomalyBarModel::refresh()
{
    if (!session())
        return;
    // A model the session lacks leaves its fields at their defaults: no judge reads as Idle, and
    // no row model as no analysis, which makes showsScan() true.
    Facts facts;
    if (const cut::AnomalyJudgeModel *judge = session()->anomalyJudgeModel()) {
        facts.state = judge->state().kind();
        facts.error = judge->state().error();
        facts.message = judge->message();
        facts.sticky = judge->engineNotices().sticky();
    }
    if (const cut::AnomalyRowModel *rows = session()->anomalyModel())
        facts.hasAnalysis = rows->edl().anomalyAnalysis.has_value();
    // With no status model set, or one already destroyed, the source counts as available, so the
    // scan is not blocked.
    facts.sourceAvailable = m_sourceStatus ? m_sourceStatus->sourceAvailable() : true;
    if (const cut::ApproveModel *approve = session()->approveModel()) {
        facts.approveState = approve->stateKind();
        // The draft belongs to the approval model; the bar's hint is a copy, taken anew on each
        // refresh.
        facts.hint = approve->feedbackDraft();
    }
    // Without a judge the own step is empty, so a step with a name counts as another one.
    facts.heldBy = heldByOther(*session(), session()->anomalyJudgeModel()
                                               ? session()->anomalyJudgeModel()->writeStep().id
                                               : QString());
    setFacts(facts);
}

namespace {

// What one of the anomaly bar's status lines says in each state of the run it follows.
struct AnomalyLine
{
    const char *idle;
    const char *running; // while the run has no message of its own
    const char *succeeded;
    execution::EngineFailureContext failure;
};

// The card and the scan follow the same run and differ only in `line`. As in the pause judge's
// bar, a hold by another step wins over everything but the bar's own run.
QString anomalyLine(const AnomalyBarModel::Facts &facts, const AnomalyLine &line)
{
    using JudgeState = AnomalyBarModel::JudgeState;
    if (facts.heldBy && facts.state != JudgeState::Running)
        return *facts.heldBy;
    switch (facts.state) {
    case JudgeState::Idle:
        return barText(line.idle);
    case JudgeState::Running:
        return facts.message ? *facts.message : barText(line.running);
    case JudgeState::Succeeded:
        return barText(line.succeeded);
    case JudgeState::Failed:
        return facts.error ? BarFailure::line(*facts.error, line.failure) : QString();
    }
    // Reached only by a state that has no case above.
    return {};
}

} // namespace

QString AnomalyBarModel::statusText(const Facts &facts)
{
    // The anomaly judge reads as the pause judge does, not as the scan.
    return anomalyLine(facts, {"Let the AI suggest which noises to cut.", "The AI is judging the noises…",
                               "Suggestions applied: a second speaker is kept by default.",
                               execution::EngineFailureContext::Judge});
}

QString AnomalyBarModel::scanStatusText(const Facts &facts)
{
    // A missing source comes before the hold and even before a running state, so the scan line
    // then shows nothing else.
    if (!facts.sourceAvailable)
        return barText("Source file not found: see the note above.");
    return anomalyLine(
        facts, {"Not yet checked for noise (ringing, door slam, second speaker …). Start the scan. "
                "Everything stays local by default.",
                "Checking audio for noise…", "Scan complete.", execution::EngineFailureContext::AnomalyScan});
}

QString AnomalyBarModel::tooltip() const
{
    if (m_facts.state != JudgeState::Failed)
        return {};
    return BarFailure::detail(m_facts.error, execution::EngineFailureContext::Judge).value_or(QString());
}

QString AnomalyBarModel::scanTooltip() const
{
    // With the source missing the status line does not speak of the failure, so its detail is left
    // out here too.
    if (!m_facts.sourceAvailable || m_facts.state != JudgeState::Failed)
        return {};
    return BarFailure::detail(m_facts.error, execution::EngineFailureContext::AnomalyScan)
        .value_or(QString());
}

void AnomalyBarModel::setHint(const QString &hint)
{
    if (session() && session()->approveModel())
        session()->approveModel()->setFeedbackDraft(hint);
    // Copied after the draft is written, so facts refreshed by that write would be kept. Setting
    // the hint here updates the bar even when there is no approval model.
    Facts facts = m_facts;
    facts.hint = hint;
    setFacts(facts);
}

bool AnomalyBarModel::hintEnabled() const
{
    // The running test is needed beside held(), which is false during the bar's own run.
    return m_facts.state != JudgeState::Running && !held() &&
           m_facts.approveState != ApproveState::Approving &&
           m_facts.approveState != ApproveState::SubmittingFeedback;
}

bool AnomalyBarModel::sendEnabled() const
{
    // A hint of blanks only, such as two spaces, trims to nothing and cannot be sent.
    return hintEnabled() && !m_facts.hint.trimmed().isEmpty();
}

void AnomalyBarModel::check()
{
    if (session() && session()->anomalyJudgeModel() && !held())
        support::detach(session()->anomalyJudgeModel()->run());
}

void AnomalyBarModel::sendAndCheck()
{
    if (!session() || !sendEnabled())
        return;
    QPointer<cut::ApproveModel> approve = session()->approveModel();
    QPointer<cut::AnomalyJudgeModel> judge = session()->anomalyJudgeModel();
    // Taken now, so edits to the hint during the wait do not change what is sent.
    const QString draft = m_facts.hint;
    // The values are passed as parameters because a coroutine keeps its parameters in its own
    // frame, while captures would vanish with this temporary lambda at its first suspension.
    support::detach([](QPointer<cut::ApproveModel> approve, QPointer<cut::AnomalyJudgeModel> judge,
                       QString draft) -> QCoro::Task<> {
        if (approve) {
            QCoro::Task<> submitting = approve->submitFeedback(draft);
            co_await std::move(submitting);
        }
        // Tested after the wait, since the judge may have been destroyed while the feedback was
        // being submitted.
        if (judge) {
            QCoro::Task<> checking = judge->run();
            co_await std::move(checking);
        }
    }(approve, judge, draft));
}

} // namespace lumvarde::review

#include "moc_JudgeBars.cpp"
