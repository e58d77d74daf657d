#pragma once

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <utility>

namespace lumvarde::support {

// The one coroutine that waits on an object for news, resumed from the event loop and never inside
// the call that brought the news (a producer's call, a pipe reader's callback). However much news
// arrives meanwhile, one resume at most is queued; it is posted to `owner`, so it goes with the
// owner should the owner go first. A member of `owner`.
class QueuedResume
{
public:
    explicit QueuedResume(QObject *owner) : m_owner(owner) {}
    QueuedResume(const QueuedResume &) = delete;
    QueuedResume &operator=(const QueuedResume &) = delete;

    void setWaiter(std::coroutine_handle<> waiter) { m_waiter = waiter; }
    // Forgets the waiter without resuming it.
    void forget() { m_waiter = {}; }

    // Queues the waiter's resume; nothing when none waits or a resume is already queued.
    void post()
    {
        if (!m_waiter || m_posted)
            return;
        m_posted = true;
        QMetaObject::invokeMethod(
            m_owner,
            [this] {
                m_posted = false;
                if (const auto waiter = std::exchange(m_waiter, {}))
                    waiter.resume();
            },
            Qt::QueuedConnection);
    }

private:
    QObject *m_owner;
    std::coroutine_handle<> m_waiter;
    bool m_posted = false;
};

} // namespace lumvarde::support
