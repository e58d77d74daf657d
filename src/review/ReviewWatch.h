#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <functional>

namespace lumvarde::review {

class ReviewSession;

// Calls back whenever something a review surface reads may have changed: the session's facts,
// any of its models' states, messages, notices and cuts, the ledger, the settings the banners
// read, and the project's automatic run and its coordinator (followed as the queue replaces
// them). The callback recomputes and compares; it may run more often than needed. Ends with its
// context or when watching another session.
class ReviewWatch
{
public:
    ReviewWatch() = default;
    ReviewWatch(const ReviewWatch &) = delete;
    ReviewWatch &operator=(const ReviewWatch &) = delete;
    ~ReviewWatch() { stop(); }

    void watch(ReviewSession *session, QObject *context, std::function<void()> changed);
    void stop();

private:
    void followRun();
    // The run or its coordinator was replaced: follows the new one, then calls back.
    void refollowRun();
    void notify() const;

    QPointer<ReviewSession> m_session;
    QPointer<QObject> m_context;
    std::function<void()> m_changed;
    QList<QMetaObject::Connection> m_fixed;
    QList<QMetaObject::Connection> m_run;
};

} // namespace lumvarde::review
