/*
 * Tracks under one mutex whether a child runs: awaitExit() queues a promise while it does, and
 * exited() finishes the queued promises.
 */
#include "execution/EngineProcessLifetime.h"

#include <QCoroFuture>

#include <optional>

namespace lumvarde::execution {

EngineProcessLifetime::EngineProcessLifetime(std::function<void()> changed) : m_changed(std::move(changed)) {}

void EngineProcessLifetime::markRunning()
{
    {
        std::lock_guard locker(m_lock);
        m_running = true;
    }
    if (m_changed)
        m_changed();
}

void EngineProcessLifetime::exited(std::optional<qint32> code)
{
    // The waiters are swapped out under the lock but finished after it, so code woken by finish()
    // can take this non-recursive mutex again.
    std::vector<QPromise<void>> waiters;
    {
        std::lock_guard locker(m_lock);
        m_running = false;
        m_exitCode = code;
        waiters.swap(m_exitWaiters);
    }
    for (auto &waiter : waiters)
        waiter.finish();
    if (m_changed)
        m_changed();
}

bool EngineProcessLifetime::isRunning() const
{
    std::lock_guard locker(m_lock);
    return m_running;
}

std::optional<qint32> EngineProcessLifetime::exitCode() const
{
    std::lock_guard locker(m_lock);
    return m_exitCode;
}

QCoro::Task<> EngineProcessLifetime::awaitExit()
{
    std::optional<QFuture<void>> exit;
    {
        std::lock_guard locker(m_lock);
        // Testing the flag and queuing the promise under one lock means exited() either finds this
        // waiter or has already cleared the flag.
        if (m_running) {
            QPromise<void> waiter;
            waiter.start();
            exit = waiter.future();
            m_exitWaiters.push_back(std::move(waiter));
        }
    }
    if (exit)
        co_await *exit;
}

} // namespace lumvarde::execution
