#pragma once

#include "support/Cancellation.h"

#include <QMetaObject>
#include <QMutex>
#include <QObject>

#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <optional>

namespace lumvarde::voice {

// An unbounded queue with one reader: what arrives before the reader asks is held, in order.
// Writers may push and finish from any thread; the reader awaits next() on the thread that made
// the queue, and is always resumed from that thread's event loop, never inside a writer's call.
// The reader must hold the queue (shared_ptr) while it awaits.
template <typename T> class AsyncQueue
{
public:
    AsyncQueue() : m_context(std::make_unique<QObject>()) {}
    AsyncQueue(const AsyncQueue &) = delete;
    AsyncQueue &operator=(const AsyncQueue &) = delete;

    // Ignored once the queue is finished.
    void push(T item)
    {
        {
            QMutexLocker lock(&m_mutex);
            if (m_finished)
                return;
            m_items.push_back(std::move(item));
        }
        wake();
    }

    // Ends the queue after the items already in it; with an error, next() throws it once they are
    // read. Only the first call counts.
    void finish(std::exception_ptr error = {})
    {
        {
            QMutexLocker lock(&m_mutex);
            if (m_finished)
                return;
            m_finished = true;
            m_error = std::move(error);
        }
        wake();
    }

    [[nodiscard]] bool isFinished() const
    {
        QMutexLocker lock(&m_mutex);
        return m_finished;
    }

    // Awaiting this gives the next item; none when the queue ended cleanly or `cancel` fired; it
    // throws the error the queue was finished with. Keep it in a named variable and co_await that.
    class Next
    {
    public:
        Next(AsyncQueue *queue, support::CancellationToken cancel)
            : m_queue(queue), m_cancel(std::move(cancel))
        {
        }
        ~Next() { QObject::disconnect(m_wakeOnCancel); }

        bool await_ready() const
        {
            QMutexLocker lock(&m_queue->m_mutex);
            return readyLocked();
        }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            {
                QMutexLocker lock(&m_queue->m_mutex);
                if (readyLocked())
                    return false;
                m_queue->m_waiter = handle;
            }
            AsyncQueue *queue = m_queue;
            m_wakeOnCancel = QObject::connect(m_cancel.notifier(), &support::CancellationNotifier::cancelled,
                                              queue->m_context.get(), [queue] { queue->wake(); });
            if (m_cancel.isCancelled())
                queue->wake();
            return true;
        }
        std::optional<T> await_resume()
        {
            QObject::disconnect(m_wakeOnCancel);
            QMutexLocker lock(&m_queue->m_mutex);
            if (m_cancel.isCancelled())
                return std::nullopt;
            if (!m_queue->m_items.empty()) {
                T item = std::move(m_queue->m_items.front());
                m_queue->m_items.pop_front();
                return item;
            }
            if (m_queue->m_finished && m_queue->m_error)
                std::rethrow_exception(m_queue->m_error);
            return std::nullopt;
        }

    private:
        bool readyLocked() const
        {
            return m_cancel.isCancelled() || !m_queue->m_items.empty() || m_queue->m_finished;
        }

        AsyncQueue *m_queue;
        support::CancellationToken m_cancel;
        QMetaObject::Connection m_wakeOnCancel;
    };

    [[nodiscard]] Next next(support::CancellationToken cancel) { return Next(this, std::move(cancel)); }

private:
    void wake()
    {
        std::coroutine_handle<> waiter;
        {
            QMutexLocker lock(&m_mutex);
            waiter = std::exchange(m_waiter, nullptr);
        }
        if (waiter)
            QMetaObject::invokeMethod(
                m_context.get(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    mutable QMutex m_mutex;
    std::deque<T> m_items;
    bool m_finished = false;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_waiter;
    // Lives on the reader's thread: resumptions are posted to it.
    std::unique_ptr<QObject> m_context;
};

} // namespace lumvarde::voice
