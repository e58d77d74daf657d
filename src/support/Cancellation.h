#pragma once

#include <QObject>

#include <atomic>
#include <exception>
#include <memory>

namespace lumvarde::support {

// Emits cancelled() once, when its token is cancelled. Lives with the token's shared state.
class CancellationNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void cancelled();
};

// An explicit cancellation handle passed down to long work. Copies share one state: cancelling any
// copy cancels them all. Cancel from the thread that made the token (the GUI thread for models);
// isCancelled() may be read from any thread.
//
//     if (token.isCancelled()) co_return cancelledResult;
//     QObject::connect(token.notifier(), &CancellationNotifier::cancelled, context, [&] { … });
class CancellationToken
{
public:
    CancellationToken() : m_state(std::make_shared<State>()) {}

    // Idempotent: the notifier fires on the first call only.
    void cancel() const
    {
        if (!m_state->cancelled.exchange(true))
            Q_EMIT m_state->notifier.cancelled();
    }

    [[nodiscard]] bool isCancelled() const { return m_state->cancelled.load(); }
    [[nodiscard]] CancellationNotifier *notifier() const { return &m_state->notifier; }

    friend bool operator==(const CancellationToken &a, const CancellationToken &b)
    {
        return a.m_state == b.m_state;
    }

private:
    struct State
    {
        std::atomic<bool> cancelled{false};
        mutable CancellationNotifier notifier;
    };
    std::shared_ptr<State> m_state;
};

// Thrown by an awaitable operation that was cancelled through its token, where the operation
// has no cancelled result of its own to return. Callers that started the cancel usually catch it
// and stay quiet.
class OperationCancelled : public std::exception
{
public:
    [[nodiscard]] const char *what() const noexcept override { return "operation cancelled"; }
};

} // namespace lumvarde::support
