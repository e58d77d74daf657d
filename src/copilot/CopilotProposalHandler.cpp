/*
 * Routes each proposal either straight into application or into the waiting slot, depending on the
 * autonomy level, and publishes the waiting proposal, the executing flag and the result text
 * through change signals. Both the automatic route and the card's confirmation end in accept(),
 * which asks the write gate first and then hands the work to CopilotProposalApplication. Voice
 * proposals are chained by tokens so that each starts after the one before it has ended. Work that
 * resumes after a wait tests a guard on the parent before it touches members.
 */
#include "copilot/CopilotProposalHandler.h"

#include "copilot/CopilotNotes.h"
#include "execution/Run.h"
#include "project/EDLWriteGate.h"
#include "support/Detach.h"
#include "support/EditFolder.h"
#include "support/Property.h"

#include <QVariantList>

#include <QCoroSignal>

using namespace Qt::StringLiterals;

namespace lumvarde::copilot {

CopilotProposalHandler::CopilotProposalHandler(Setup setup, QObject *owner)
    : QObject(owner), m_setup(std::move(setup))
{
}

CopilotProposalHandler::~CopilotProposalHandler()
{
    // The detached voice coroutine holds a raw pointer to this handler; the cancelled token makes
    // it leave that pointer alone when it wakes.
    if (m_voiceTask)
        m_voiceTask->cancel();
}

QCoro::Task<> CopilotProposalHandler::handle(std::optional<CopilotProposal> proposal)
{
    const execution::RunGuard alive = execution::RunGuard::of(parent());
    if (!proposal || !proposal->asksForAction()) {
        setPending(std::nullopt);
        co_return;
    }
    const preferences::AutonomyLevel level = m_setup.settings ? m_setup.settings->autoCut()->autonomyLevel()
                                                              : preferences::AutonomyLevel::standard;
    if (level == preferences::AutonomyLevel::aggressive || level == preferences::AutonomyLevel::automatic) {
        // accept() returns nothing, so the counter tells whether this proposal got past the gate.
        // If it stands at 3 before and after, m_result belongs to an earlier application and must
        // not be noted in the chat.
        const quint64 applicationsBefore = m_applications;
        QCoro::Task<> applying = accept(*proposal);
        co_await std::move(applying);
        if (!alive.still())
            co_return;
        // A proposal the write gate kept waiting wrote no result; an older one is not this one's.
        if (m_applications != applicationsBefore && m_result) {
            m_setup.note(CopilotNotes::autoAppliedPrefix() + *m_result);
            setResult(std::nullopt);
        }
        co_return;
    }
    // A new proposal takes the place of the last one's confirmation: the card that shows it must
    // offer its own Apply, not wait behind "Confirmed".
    setResult(std::nullopt);
    setPending(proposal);
}

void CopilotProposalHandler::handleVoiceProposal(const CopilotProposal &proposal)
{
    // Each call keeps the previous end token and stores its own, forming a queue: the third
    // proposal waits for the second's end, the second for the first's.
    const std::optional<support::CancellationToken> previousEnd = m_voiceEnd;
    support::CancellationToken cancel;
    support::CancellationToken end;
    m_voiceTask = cancel;
    m_voiceEnd = end;
    // The lambda captures nothing and takes its state as parameters, because parameters are kept
    // in the coroutine frame while captures would vanish with the temporary lambda.
    support::detach([](execution::RunGuard alive, CopilotProposalHandler *handler,
                       std::optional<support::CancellationToken> previousEnd,
                       support::CancellationToken cancel, support::CancellationToken end,
                       CopilotProposal handed) -> QCoro::Task<> {
        // The token is tested before waiting: if it has already fired, its signal will not come
        // again and the wait would not end.
        if (previousEnd && !previousEnd->isCancelled()) {
            auto previousDone = qCoro(previousEnd->notifier(), &support::CancellationNotifier::cancelled);
            co_await previousDone;
        }
        // Cancellation is looked at here and not later, so stopping a voice proposal prevents its
        // start but does not interrupt a handling that has begun.
        if (!cancel.isCancelled() && alive.still() && handler->m_setup.voiceContextAllowed()) {
            QCoro::Task<> handling = handler->handle(handed);
            co_await std::move(handling);
        }
        // Fired even when the proposal was dropped, or the next one in the queue would wait
        // forever.
        end.cancel();
    }(execution::RunGuard::of(parent()), this, previousEnd, cancel, end, proposal));
}

void CopilotProposalHandler::stopVoiceProposal()
{
    if (m_voiceTask) {
        m_voiceTask->cancel();
        m_voiceTask.reset();
    }
}

QCoro::Task<> CopilotProposalHandler::accept(CopilotProposal proposal)
{
    // A second accept during an application changes nothing, not even the waiting proposal.
    if (m_isExecuting)
        co_return;
    // While the folder is refused, the proposal is put in the waiting slot, so it can be accepted
    // again later.
    if (project::EDLWriteGate::refusal(m_setup.editDir, project::EDLWriteGate::Owner::surface())) {
        setPending(proposal);
        co_return;
    }
    ++m_applications;
    setExecuting(true);
    setPending(std::nullopt);

    const execution::RunGuard alive = execution::RunGuard::of(parent());
    QCoro::Task<CopilotProposalApplication::Outcome> applying =
        CopilotProposalApplication::apply(proposal, m_setup.targets, alive);
    const CopilotProposalApplication::Outcome outcome = co_await std::move(applying);
    if (outcome.abandoned || !alive.still())
        co_return;
    QStringList lines = outcome.lines;
    // A stopped outcome means a target was missing, so publishing does not start on a cut that was
    // not changed as asked. The line is added only when the callback reports a start.
    if (!outcome.stopped && proposal.startPublish.value_or(false)) {
        if (m_setup.startPublishPhase())
            lines << tr("Publish phase started (%1 + thumbnail are being created; no upload).",
                        "proposal result")
                         .arg(support::EditFolder::name(support::EditFile::youtubeMd));
    }

    setExecuting(false);
    setResult(lines.isEmpty() ? tr("No action performed.", "proposal result: nothing to do")
                              : lines.join(u'\n'));
}

void CopilotProposalHandler::acceptPending()
{
    // accept() takes its proposal by value, which matters here because it clears m_pending while
    // still working with it.
    if (m_pending)
        support::detach(accept(*m_pending));
}

QString CopilotProposalHandler::refusal() const
{
    return project::EDLWriteGate::refusal(m_setup.editDir, project::EDLWriteGate::Owner::surface())
        .value_or(QString());
}

QVariantMap CopilotProposalHandler::pendingMap() const
{
    if (!m_pending)
        return {};
    // The has... entries tell a field the proposal left out from one that is present but empty: a
    // missing toggle list and an empty one both give an empty keepCutPauses.
    const CopilotProposal &proposal = *m_pending;
    QVariantList toggles;
    for (const CopilotProposal::PauseToggle &toggle :
         proposal.keepCutPauses.value_or(QList<CopilotProposal::PauseToggle>()))
        toggles.append(QVariantMap{{u"pauseID"_s, toggle.pauseID}, {u"keep"_s, toggle.keep}});
    const std::optional<execution::EngineClient::CutGrade> grade = proposal.resolvedGrade();
    return QVariantMap{
        {u"summary"_s, proposal.summary},
        {u"keepCutPauses"_s, toggles},
        {u"hasKeepCutPauses"_s, proposal.keepCutPauses.has_value()},
        {u"setGrade"_s, proposal.setGrade.value_or(QString())},
        {u"hasSetGrade"_s, proposal.setGrade.has_value()},
        {u"resolvedGrade"_s, grade ? execution::EngineClient::gradeName(*grade) : QString()},
        {u"startPublish"_s, proposal.startPublish.value_or(false)},
    };
}

void CopilotProposalHandler::setPending(const std::optional<CopilotProposal> &proposal)
{
    if (support::assignIfChanged(m_pending, proposal))
        Q_EMIT pendingChanged();
}

void CopilotProposalHandler::setResult(const std::optional<QString> &result)
{
    if (support::assignIfChanged(m_result, result))
        Q_EMIT resultChanged();
}

void CopilotProposalHandler::setExecuting(bool executing)
{
    if (m_isExecuting == executing)
        return;
    m_isExecuting = executing;
    Q_EMIT isExecutingChanged();
}

} // namespace lumvarde::copilot

#include "moc_CopilotProposalHandler.cpp"
