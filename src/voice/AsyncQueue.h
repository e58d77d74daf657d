#pragma once

#include "support/Cancellation.h"

#include <QMetaObject>
#include <QMutex>
#include <QObject>

#include <QCoroTask>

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

    // The next item; none when the queue ended cleanly or `cancel` fired; throws the error the
    // queue was finished with.
    QCoro::Task<std::optional<T>> next(CancellationToken cancel)
    {
        const QMetaObject::Connection wakeOnCancel = QObject::connect(
            cancel.notifier(), &CancellationNotifier::cancelled, m_context.get(), [this] { wake(); });
        while (true) {
            {
                QMutexLocker lock(&m_mutex);
                if (cancel.isCancelled())
                    break;
                if (!m_items.empty()) {
                    T item = std::move(m_items.front());
                    m_items.pop_front();
                    lock.unlock();
                    QObject::disconnect(wakeOnCancel);
                    co_return std::optional<T>(std::move(item));
                }
                if (m_finished) {
                    const std::exception_ptr error = m_error;
                    lock.unlock();
                    QObject::disconnect(wakeOnCancel);
                    if (error)
                        std::rethrow_exception(error);
                    co_return std::nullopt;
                }
            }
            co_await Wait{this, cancel};
        }
        QObject::disconnect(wakeOnCancel);
        co_return std::nullopt;
    }

private:
    struct Wait
    {
        AsyncQueue *queue;
        CancellationToken cancel;

        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            QMutexLocker lock(&queue->m_mutex);
            if (!queue->m_items.empty() || queue->m_finished || cancel.isCancelled())
                return false;
            queue->m_waiter = handle;
            return true;
        }
        void await_resume() const noexcept {}
    };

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
