/*
 * Feeds the "Export first" callout from a review session. Signals of the session lead to
 * refresh(), which copies phase and render state into the facts; shows() combines these with the
 * step the callout stands under. changed() is emitted only for a real difference.
 */
#include "review/ExportFirstModel.h"

#include "review/ReviewSession.h"

namespace lumvarde::review {

ExportFirstModel::ExportFirstModel(QObject *parent) : QObject(parent) {}

void ExportFirstModel::setSession(ReviewSession *session)
{
    if (m_session == session)
        return;
    // The old session must be released first, or its signals would keep refreshing this model.
    disconnect(m_phaseConnection);
    disconnect(m_factsConnection);
    m_session = session;
    if (session) {
        m_phaseConnection = connect(session, &ReviewSession::phaseChanged, this, &ExportFirstModel::refresh);
        m_factsConnection =
            connect(session, &ReviewSession::artifactFactsChanged, this, &ExportFirstModel::refresh);
    }
    Q_EMIT sessionChanged();
    refresh();
}

void ExportFirstModel::refresh()
{
    // Without a session the last facts stay, which also leaves values given through setFacts
    // untouched.
    if (m_session)
        setFacts({m_session->effectivePhase(), m_session->phaseInputs().renderExists});
}

void ExportFirstModel::setFacts(const Facts &facts)
{
    if (facts == m_facts)
        return;
    m_facts = facts;
    Q_EMIT changed();
}

void ExportFirstModel::setPhaseValue(int phase)
{
    // The value arrives as a plain int from QML, so it is checked against the enum's ends before
    // the cast; one outside is ignored.
    if (phase < int(CutPhase::profil) || phase > int(CutPhase::publish) || phase == int(m_phase))
        return;
    m_phase = CutPhase(phase);
    Q_EMIT changed();
}

bool ExportFirstModel::shows(CutPhase under, CutPhase effective, bool renderExists)
{
    return (under == CutPhase::aufwerten || under == CutPhase::publish) &&
           effective == CutPhase::exportPhase && !renderExists;
}

bool ExportFirstModel::shows() const
{
    return shows(m_phase, m_facts.effective, m_facts.renderExists);
}

QString ExportFirstModel::reason()
{
    return tr("Export first");
}

QString ExportFirstModel::actionLabel()
{
    return tr("Go to export");
}

QString ExportFirstModel::actionHint()
{
    return tr("opens the export step");
}

void ExportFirstModel::goToExport()
{
    if (m_session)
        m_session->requestAdjustSheet(CutPhase::exportPhase);
}

} // namespace lumvarde::review
