/*
 * Gathers the session's contract version, open warnings, latest run notices and guide state into
 * one Facts value, from which the texts and lists of the approval area are derived. A new session
 * passes through sessionReplaced(), which rebuilds the cut list and the connections that bump its
 * refresh key. refresh() then takes a fresh snapshot, creates or updates the guide, and hands the
 * snapshot to setFacts(). The derived getters read only m_facts, so they work the same for facts
 * set without a session.
 */
#include "review/ApprovalGateModel.h"

#include "cut/AnomalyRowModel.h"
#include "cut/ApproveModel.h"
#include "cut/CutListModel.h"
#include "cut/PauseMapModel.h"
#include "cut/SingleSegmentEditor.h"
#include "execution/MessageCodes.h"
#include "preferences/Settings.h"
#include "project/EDL.h"
#include "project/RedactionWarningLedger.h"
#include "review/FirstAutoCutGuide.h"
#include "review/ReviewSession.h"
#include "support/Detach.h"
#include "ui/WarningsSection.h"

namespace lumvarde::review {

ApprovalGateModel::ApprovalGateModel(QObject *parent) : SessionFactsModel(parent) {}

ApprovalGateModel::~ApprovalGateModel() = default;

void ApprovalGateModel::sessionReplaced()
{
    // The old session's signals must go first; otherwise its later cuts would still bump the key
    // of the new session's list.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    delete m_cutList;
    // Deleting the guide clears its QPointer, so the next refresh() builds one with the new
    // session's folder and durations. Without a new session both pointers stay null.
    delete m_guide;
    if (ReviewSession *session = this->session()) {
        // One list for the life of the gate: the refresh key, not a new model, reloads it.
        m_cutList = new cut::CutListModel(session->editFolder(), this);
        // Readers need only see that the number differs from before; it is not reset when the
        // session changes.
        const auto bumpKey = [this] {
            ++m_cutListRefreshKey;
            Q_EMIT cutListRefreshKeyChanged();
        };
        // Every new cut of the folder, whoever wrote it.
        m_connections << connect(session, &ReviewSession::cutFollowed, this, bumpKey);
        // The editors are looked up once, here. If one is null at this moment, its edits do not
        // bump the key through this connection, only through cutFollowed.
        if (auto *pauses = session->pauseMapModel())
            m_connections << connect(pauses, &cut::SingleSegmentEditor::edlChanged, this, bumpKey);
        if (auto *anomalies = session->anomalyModel())
            m_connections << connect(anomalies, &cut::SingleSegmentEditor::edlChanged, this, bumpKey);
    }
}

ApprovalGateModel::Facts ApprovalGateModel::factsFromSession() const
{
    Facts facts;
    const ReviewSession *session = this->session();
    if (!session)
        return facts;
    // Without an approve model the version stays empty, and an empty version brings no refusal.
    if (const cut::ApproveModel *approve = session->approveModel())
        facts.contractVersion = approve->edl().audit.contractVersion;
    const project::RedactionWarningLedger *ledger = session->redactionWarnings();
    facts.openWarnings = ui::WarningsSection::merged(
        {ledger ? project::RedactionWarningLedger::texts(ledger->notices(), ledger->fileIsUnusable())
                : QStringList(),
         session->heldEngineWarnings()});
    facts.latestRun = session->latestRunNotices();
    facts.showsGuide = session->showsFirstAutoCutGuide() && session->autoCutLanded();
    return facts;
}

void ApprovalGateModel::refresh()
{
    // Facts set directly, without a session, must survive a refresh.
    if (!session())
        return;
    const Facts facts = factsFromSession();
    // The guide is created at most once per session and outlives showsGuide turning false; later
    // refreshes only update its two durations.
    if (facts.showsGuide && !m_guide) {
        FirstAutoCutGuideModel::Inputs inputs;
        const project::EDL &edl = session()->edl();
        inputs.sourceDurationS = edl.source.durationS;
        inputs.remainingDurationS = edl.remainingDurationS();
        inputs.editFolder = session()->editDir();
        inputs.settings = session()->settings();
        inputs.scheduler = session()->guideScheduler();
        if (preferences::Settings *settings = session()->settings())
            inputs.shownDefaults = settings->defaults();
        m_guide = new FirstAutoCutGuideModel(std::move(inputs), this);
    } else if (m_guide) {
        const project::EDL &edl = session()->edl();
        m_guide->setDurations(edl.source.durationS, edl.remainingDurationS());
    }
    // Comes last because guideModel is announced by the same signal as the facts: a reader told of
    // showsGuide must already find the guide.
    setFacts(facts);
}

bool ApprovalGateModel::isNewerContract(const std::optional<QString> &version)
{
    const auto cut = project::EDL::parsedContractVersion(version);
    const auto ours = project::EDL::parsedContractVersion(project::EDL::contractVersion());
    if (!cut || !ours)
        return false;
    // The major part decides first: 2.0 is newer than 1.9. With equal majors the minors compare as
    // numbers, so 1.10 is newer than 1.9, although it would sort before it as text.
    return cut->major > ours->major || (cut->major == ours->major && cut->minor > ours->minor);
}

QString ApprovalGateModel::newerBuildGateReason(const QString &version)
{
    //: Approval refused: the cut was written by a newer version of the app
    return tr("This project comes from a newer version (contract %1, this app: %2): update the app")
        .arg(version, project::EDL::contractVersion());
}

QString ApprovalGateModel::newerBuildReason() const
{
    if (!isNewerContract(m_facts.contractVersion))
        return {};
    // Dereferencing relies on isNewerContract() being false for an absent version.
    return newerBuildGateReason(*m_facts.contractVersion);
}

QString ApprovalGateModel::openWarningsHeadline() const
{
    return ui::WarningsSection::headline(m_facts.openWarnings.size());
}

QString ApprovalGateModel::openWarningsExplanation()
{
    return tr("Review the redaction warnings and check that every passage that must stay hidden is fully "
              "redacted. The warnings stay until you dismiss them, and until then auto-cut does not approve "
              "on its own.");
}

QStringList ApprovalGateModel::runWarnings() const
{
    return m_facts.latestRun ? m_facts.latestRun->texts(execution::MessageCodes::NoticeClass::Warning)
                             : QStringList();
}

QString ApprovalGateModel::runWarningsHeadline() const
{
    return ui::WarningsSection::headline(runWarnings().size());
}

QString ApprovalGateModel::runWarningsExplanation()
{
    return tr(
        "From the latest cut run. A warning goes away when a later run no longer reports it; until then "
        "auto-cut does not approve on its own.");
}

QStringList ApprovalGateModel::runInfo() const
{
    if (!m_facts.latestRun)
        return {};
    // Keeps the first occurrence and its place: A, B, A becomes A, B.
    QStringList rows;
    // Rows are identified by their text: a repeated text is one row.
    for (const QString &text : m_facts.latestRun->texts(execution::MessageCodes::NoticeClass::NoticeOnly)) {
        if (!rows.contains(text))
            rows << text;
    }
    return rows;
}

cut::ApproveModel *ApprovalGateModel::approveModel() const
{
    return session() ? session()->approveModel() : nullptr;
}

void ApprovalGateModel::confirmRedactionDismiss()
{
    // The acknowledgement is detached, so this returns without its result and leaves m_facts
    // alone; the warnings shown here change only with a later refresh.
    if (session())
        support::detach(session()->acknowledgeRedactionWarnings());
}

} // namespace lumvarde::review

#include "moc_ApprovalGateModel.cpp"
