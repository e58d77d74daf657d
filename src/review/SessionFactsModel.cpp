/*
 * Moves the model to another session: the subclass hears of it first, then the watch moves, and
 * the closing refresh supplies the first facts, which the watch does not.
 */
#include "review/SessionFactsModel.h"

#include "review/ReviewSession.h"

namespace lumvarde::review {

SessionFactsModel::SessionFactsModel(QObject *parent) : QObject(parent) {}

SessionFactsModel::~SessionFactsModel() = default;

void SessionFactsModel::setSession(ReviewSession *session)
{
    if (m_session == session)
        return;
    m_session = session;
    sessionReplaced();
    m_watch.watch(session, this, [this] { refresh(); });
    Q_EMIT sessionChanged();
    refresh();
}

} // namespace lumvarde::review

#include "moc_SessionFactsModel.cpp"
