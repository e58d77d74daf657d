/*
 * Decides what the automatic cut's banner shows, from a snapshot of the session's settings, run,
 * coordinator and warnings. refresh() takes the snapshot; card() picks the outer form from it,
 * content() the body of a boxed card, and visionRow() the line about the vision check. The text
 * getters ask these three first and return empty values when their part is not showing, which is
 * also what makes their access to optional facts valid. The actions go the other way, to the
 * session, its queue or a fix handler.
 */
#include "review/AutoCutBannerModel.h"

#include "autocut/VisionJudge.h"
#include "execution/MessageCodes.h"
#include "preferences/Settings.h"
#include "project/RedactionWarningLedger.h"
#include "review/ReviewSession.h"
#include "ui/WarningsSection.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace lumvarde::review {

AutoCutBannerModel::AutoCutBannerModel(QObject *parent) : SessionFactsModel(parent) {}

AutoCutBannerModel::~AutoCutBannerModel() = default;

void AutoCutBannerModel::refresh()
{
    // This check is the precondition of factsFromSession(), which uses the session without testing
    // it. Without a session, facts set directly stay as they are.
    if (session())
        setFacts(factsFromSession());
}

AutoCutBannerModel::Facts AutoCutBannerModel::factsFromSession() const
{
    Facts facts;
    const ReviewSession *session = this->session();
    if (const preferences::Settings *settings = session->settings()) {
        facts.autonomy = settings->autoCut()->autonomyLevel();
        facts.autoApprove = settings->autoCut()->autoCutAutoApprove();
        facts.skipJudge = settings->autoCut()->autoCutSkipJudge();
    }
    // Without a run the phase, coordinator, receipt and notice all stay empty, and only the
    // autonomy level can bring up the banner.
    if (const autocut::AutoCutRun *run = session->autoCutRun()) {
        facts.phase = run->phaseValue();
        if (const autocut::AutoCutCoordinator *coordinator = run->coordinator()) {
            facts.coordinator = coordinator->state();
            facts.coordinatorMessage = coordinator->message();
        }
        if (const autocut::VisionJudge *judge = run->visionJudge())
            facts.visionReceipt = judge->runNote();
        facts.visionNotice = run->visionCheckNotice();
    }
    const project::RedactionWarningLedger *ledger = session->redactionWarnings();
    // Merged from the same sources as the approval gate's open warnings, so that
    // landedBannerLines() can recognise by text what is already listed above.
    facts.stickyAbove = ui::WarningsSection::merged(
        {ledger ? project::RedactionWarningLedger::texts(ledger->notices(), ledger->fileIsUnusable())
                : QStringList(),
         session->heldEngineWarnings()});
    if (const auto latest = session->latestRunNotices())
        facts.runWarningsAbove = latest->texts(execution::MessageCodes::NoticeClass::Warning);
    facts.approved = session->phaseInputs().isApproved;
    return facts;
}

// --- The rules ---

bool AutoCutBannerModel::showsAutoCutBanner(preferences::AutonomyLevel autonomy,
                                            const std::optional<Phase> &phase,
                                            const std::optional<CoordinatorState> &coordinator,
                                            const std::optional<QString> &visionReceipt)
{
    // These two levels show the banner even before there is a run. At other levels it takes a run
    // that is unfinished, or a finished one that left a coordinator state other than idle or a
    // vision receipt.
    if (autonomy == preferences::AutonomyLevel::aggressive ||
        autonomy == preferences::AutonomyLevel::automatic)
        return true;
    if (phase && phase->kind != Phase::Kind::finished)
        return true;
    if (phase && coordinator && coordinator->kind() != CoordinatorState::Kind::idle)
        return true;
    return phase && visionReceipt.has_value();
}

QString AutoCutBannerModel::autoCutHeadline(const CoordinatorState &state, bool approved)
{
    // Tested before the approval, so an exported cut reads "exported" whether or not it is also
    // approved.
    if (state.kind() == CoordinatorState::Kind::rendered) {
        //: auto-cut success message
        return tr("Auto-cut done: exported.");
    }
    // Approved since it landed: the card no longer asks for what was given.
    if (approved) {
        //: auto-cut success message, once the user approved the landed cut
        return tr("Auto-cut done: approved.");
    }
    //: auto-cut success message
    return tr("Auto-cut done: ready for approval.");
}

// Splits the landed warnings into those already listed above and those the banner must show
// itself. With landed A, B and sticky A, own is B and pointsAbove is true.
AutoCutBannerModel::LandedLines AutoCutBannerModel::landedBannerLines(const QStringList &landed,
                                                                      const QStringList &stickyAbove,
                                                                      const QStringList &runWarningsAbove)
{
    LandedLines lines;
    bool removed = false;
    for (const QString &warning : landed) {
        if (stickyAbove.contains(warning))
            removed = true;
        else
            lines.own << warning;
    }
    // Run warnings set the pointer but are not taken out of own: landed B with run warning B keeps
    // B in own and still points above.
    lines.pointsAbove = removed || !runWarningsAbove.isEmpty();
    return lines;
}

QString AutoCutBannerModel::rerunButtonTitle(bool exportsWithoutStopping, const QStringList &holdingWarnings)
{
    // A single holding warning is enough for the plain title, since the run would then stop short
    // of the export.
    if (exportsWithoutStopping && holdingWarnings.isEmpty()) {
        //: re-run button when the run exports without stopping
        return tr("Cut again and export");
    }
    //: re-run button
    return tr("Cut automatically again");
}

// --- What shows ---

AutoCutBannerModel::Card AutoCutBannerModel::card() const
{
    // Must come before the banner rule: a queued or blocked phase is not finished, so that rule
    // would answer Boxed for it too.
    if (m_facts.phase &&
        (m_facts.phase->kind == Phase::Kind::queued || m_facts.phase->kind == Phase::Kind::blocked))
        return Card::Waiting;
    if (showsAutoCutBanner(m_facts.autonomy, m_facts.phase, m_facts.coordinator, m_facts.visionReceipt))
        return Card::Boxed;
    return Card::None;
}

AutoCutBannerModel::Content AutoCutBannerModel::content() const
{
    if (card() != Card::Boxed)
        return Content::None;
    // The coordinator's state outranks the phase; only idle, or no coordinator, falls through to
    // the checks below.
    if (m_facts.coordinator) {
        switch (m_facts.coordinator->kind()) {
        case CoordinatorState::Kind::running:
            return Content::Running;
        case CoordinatorState::Kind::landedOnApproval:
        case CoordinatorState::Kind::rendered:
            return Content::Landed;
        case CoordinatorState::Kind::failed:
            return Content::Failed;
        case CoordinatorState::Kind::idle:
            break;
        }
    }
    if (m_facts.autonomy == preferences::AutonomyLevel::aggressive ||
        m_facts.autonomy == preferences::AutonomyLevel::automatic ||
        (m_facts.phase && m_facts.phase->kind != Phase::Kind::finished))
        return Content::Idle;
    // Reached when a finished run at another autonomy level has only its vision receipt left: the
    // box shows that row with no body.
    return Content::None;
}

AutoCutBannerModel::VisionRow AutoCutBannerModel::visionRow() const
{
    if (card() != Card::Boxed)
        return VisionRow::None;
    // A receipt wins over a notice and shows in any boxed card, even after a failed run.
    if (m_facts.visionReceipt)
        return VisionRow::Receipt;
    const bool runningOrLanded =
        m_facts.coordinator && (m_facts.coordinator->kind() == CoordinatorState::Kind::running ||
                                m_facts.coordinator->kind() == CoordinatorState::Kind::landedOnApproval ||
                                m_facts.coordinator->kind() == CoordinatorState::Kind::rendered);
    // A notice, unlike a receipt, needs a run that is going or has landed; with a failed or idle
    // coordinator it is dropped.
    if (!runningOrLanded)
        return VisionRow::None;
    return m_facts.visionNotice ? VisionRow::Notice : VisionRow::None;
}

QVariantMap AutoCutBannerModel::waitingCard() const
{
    QString title;
    std::optional<QString> reason;
    std::optional<readiness::FixAction> fix;
    if (card() == Card::Waiting) {
        // Card::Waiting guarantees a phase that is queued or blocked, so the other branch is the
        // blocked one.
        if (m_facts.phase->kind == Phase::Kind::queued) {
            title = autocut::AutoCutQueue::Copy::queued(m_facts.phase->position);
        } else {
            //: title above the reason a run waits for
            title = tr("The cut starts as soon as this is done");
            reason = m_facts.phase->reason;
            fix = m_facts.phase->fix;
        }
    }
    // Every key is present in each case, also when no card waits; the flags tell an absent reason
    // or fix from an empty text.
    return {
        {u"title"_s, title},
        {u"hasReason"_s, reason.has_value()},
        {u"reason"_s, reason.value_or(QString())},
        {u"hasFix"_s, fix.has_value()},
        {u"fixLabel"_s, fix ? fix->label() : QString()},
        {u"downloadsSpeechModel"_s, false},
        {u"downloadTitle"_s, QString()},
        {u"downloadBody"_s, QString()},
    };
}

QString AutoCutBannerModel::runningText() const
{
    if (content() != Content::Running)
        return {};
    // An absent or empty message falls back to the step's own text, so the line is not blank
    // merely because the coordinator has nothing to add.
    if (m_facts.coordinatorMessage && !m_facts.coordinatorMessage->isEmpty())
        return *m_facts.coordinatorMessage;
    return m_facts.coordinator->step().runningText;
}

QStringList AutoCutBannerModel::landedWarnings() const
{
    // Content::Landed is returned only from within the coordinator check in content(), so the
    // coordinator is present here.
    return content() == Content::Landed ? m_facts.coordinator->warnings() : QStringList();
}

QString AutoCutBannerModel::landedHeadline() const
{
    return content() == Content::Landed ? autoCutHeadline(*m_facts.coordinator, m_facts.approved) : QString();
}

bool AutoCutBannerModel::landedPointsAbove() const
{
    return content() == Content::Landed &&
           landedBannerLines(landedWarnings(), m_facts.stickyAbove, m_facts.runWarningsAbove).pointsAbove;
}

QStringList AutoCutBannerModel::landedLines() const
{
    if (content() != Content::Landed)
        return {};
    return landedBannerLines(landedWarnings(), m_facts.stickyAbove, m_facts.runWarningsAbove).own;
}

QString AutoCutBannerModel::rerunTitle() const
{
    // The lists may repeat a text; that does no harm, because only their being empty matters to
    // the title.
    const QStringList holding = m_facts.stickyAbove + landedWarnings() + m_facts.runWarningsAbove;
    return rerunButtonTitle(m_facts.autoApprove, holding);
}

std::optional<execution::EngineFailurePresentation> AutoCutBannerModel::failure() const
{
    // A failure without an error object still has its title from failedTitle(), but its next step
    // and detail are empty.
    if (content() != Content::Failed || !m_facts.coordinator->error())
        return std::nullopt;
    return m_facts.coordinator->error()->presentation(execution::EngineFailureContext::AutoCut, true);
}

QString AutoCutBannerModel::failedTitle() const
{
    if (content() != Content::Failed)
        return {};
    return tr("Auto-cut failed: %1").arg(m_facts.coordinator->step().label);
}

QString AutoCutBannerModel::failedNextStep() const
{
    const auto presentation = failure();
    return presentation ? presentation->nextStep : QString();
}

QString AutoCutBannerModel::failedDetail() const
{
    const auto presentation = failure();
    return presentation ? presentation->detail.value_or(QString()) : QString();
}

void AutoCutBannerModel::setSkipJudge(bool skip)
{
    if (session() && session()->settings())
        session()->settings()->autoCut()->setAutoCutSkipJudge(skip);
    // Copied after the setting is written, so facts refreshed by that write are not replaced by
    // older ones. Setting the flag here as well shows the choice at once, and makes it work
    // without a session.
    Facts facts = m_facts;
    facts.skipJudge = skip;
    setFacts(facts);
}

QString AutoCutBannerModel::visionText() const
{
    switch (visionRow()) {
    case VisionRow::Receipt:
        return *m_facts.visionReceipt;
    case VisionRow::Notice:
        return m_facts.visionNotice->reason;
    case VisionRow::None:
        break;
    }
    return {};
}

QString AutoCutBannerModel::visionFixLabel() const
{
    return visionRow() == VisionRow::Notice ? m_facts.visionNotice->fix.label() : QString();
}

// --- Actions ---

void AutoCutBannerModel::startAutoCut()
{
    if (session())
        session()->startAutoCut();
}

void AutoCutBannerModel::cancelRun()
{
    if (session() && session()->autoCutQueue())
        session()->autoCutQueue()->cancel(session()->projectID());
}

// Hands the fix to one handler at most: m_fixRoute when set, otherwise the host's. The queue is
// pumped in either case, even without a fix, so that a waiting run is looked at again.
void AutoCutBannerModel::fixThenPump(const std::optional<readiness::FixAction> &fix)
{
    if (fix && m_fixRoute)
        m_fixRoute(*fix);
    else if (fix && session() && session()->host().performReadinessFix)
        session()->host().performReadinessFix(*fix);
    if (session() && session()->autoCutQueue())
        session()->autoCutQueue()->pump();
}

void AutoCutBannerModel::performWaitingFix()
{
    // The card is tested again at the time of the call: if the run is no longer blocked, no fix is
    // carried out and the queue is only pumped.
    if (card() == Card::Waiting && m_facts.phase->kind == Phase::Kind::blocked)
        fixThenPump(m_facts.phase->fix);
    else
        fixThenPump(std::nullopt);
}

void AutoCutBannerModel::performVisionFix()
{
    // The same rule for the vision row: without a notice showing, only the pump remains.
    fixThenPump(visionRow() == VisionRow::Notice
                    ? std::optional<readiness::FixAction>(m_facts.visionNotice->fix)
                    : std::nullopt);
}

} // namespace lumvarde::review

#include "moc_AutoCutBannerModel.cpp"
