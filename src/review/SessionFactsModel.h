#pragma once

#include "review/ReviewWatch.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::review {

class ReviewSession;

// A review surface over one session: it recomputes its facts whenever something the session
// holds may have changed, and notifies only on a real change. Without a session the facts may be
// set directly. GUI thread only.
class SessionFactsModel : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_MOC_INCLUDE("review/ReviewSession.h")
    Q_PROPERTY(lumvarde::review::ReviewSession *session READ session WRITE setSession NOTIFY sessionChanged)

public:
    ~SessionFactsModel() override;

    [[nodiscard]] ReviewSession *session() const { return m_session; }
    void setSession(ReviewSession *session);

Q_SIGNALS:
    void sessionChanged();
    void changed();

protected:
    explicit SessionFactsModel(QObject *parent);

    // Recomputes the facts from the session, when there is one.
    virtual void refresh() = 0;
    // Called once the session was replaced, before the new one is watched.
    virtual void sessionReplaced() {}

    template <typename Facts> void updateFacts(Facts &held, const Facts &facts)
    {
        if (facts == held)
            return;
        held = facts;
        Q_EMIT changed();
    }

private:
    QPointer<ReviewSession> m_session;
    ReviewWatch m_watch;
};

} // namespace lumvarde::review
