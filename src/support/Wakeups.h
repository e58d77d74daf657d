#pragma once

#include <QFuture>
#include <QPromise>

#include <memory>
#include <utility>

namespace lumvarde::support {

// Many coroutines that wait for the next piece of news from one object: each awaits next() and is
// resumed through the event loop once wakeAll() was called, however often it is called meanwhile.
// A coroutine whose awaiting frame is gone meanwhile is left out, since it waits on a future that
// holds its own state (a signal awaited the same way may deliver a second queued emission to a
// waiter that no longer exists). GUI thread only.
class Wakeups
{
public:
    Wakeups() = default;
    Wakeups(const Wakeups &) = delete;
    Wakeups &operator=(const Wakeups &) = delete;
    ~Wakeups() { wakeAll(); }

    // Finishes at the next wakeAll().
    [[nodiscard]] QFuture<void> next()
    {
        if (!m_pending) {
            m_pending = std::make_shared<QPromise<void>>();
            m_pending->start();
        }
        return m_pending->future();
    }

    void wakeAll()
    {
        if (const std::shared_ptr<QPromise<void>> pending = std::exchange(m_pending, nullptr))
            pending->finish();
    }

private:
    std::shared_ptr<QPromise<void>> m_pending;
};

} // namespace lumvarde::support
