#pragma once

#include "support/Cancellation.h"
#include "support/QueuedResume.h"

#include <QObject>
#include <QQueue>
#include <QString>

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::execution {

// The standard-output lines of one engine run, handed from the runner that reads them to the
// one consumer that awaits them, in order and without bound, so a busy consumer never blocks the
// child. The run ends normally, by an error, or by the consumer's cancellation: cancelling the
// token given at creation, or dropping the stream before its end, tells the runner to stop the
// child. Lives on the thread that reads the lines (the GUI thread).
class EngineLineStream : public QObject
{
    Q_OBJECT

public:
    // A stream whose consumer cancels through `cancellation`.
    [[nodiscard]] static std::shared_ptr<EngineLineStream>
    create(support::CancellationToken cancellation = {});

    // The consumer's side: the next line (lines already read still come before the end); none
    // once the output ended normally. Throws what the run failed with (an EngineError for the
    // engine runner), or OperationCancelled once the consumer cancelled, even when lines were
    // still waiting.
    [[nodiscard]] QCoro::Task<std::optional<QString>> next();

    // The runner's side. Nothing changes after the end, whichever came first.
    void yieldLine(const QString &line);
    void finish();
    void fail(std::exception_ptr error);
    // Called once, when the consumer cancels or drops the stream before its end.
    void setCancelHandler(std::function<void()> handler);

    [[nodiscard]] bool hasEnded() const { return m_end != End::open; }
    [[nodiscard]] bool isCancelled() const { return m_end == End::cancelled; }

private:
    enum class End { open, finished, failed, cancelled };

    // Suspends the consumer until a line or the end arrives.
    struct Arrival
    {
        EngineLineStream *stream;
        [[nodiscard]] bool await_ready() const noexcept { return stream->hasNews(); }
        void await_suspend(std::coroutine_handle<> consumer) noexcept
        {
            stream->m_consumer.setWaiter(consumer);
        }
        void await_resume() const noexcept {}
    };

    EngineLineStream() = default;
    [[nodiscard]] bool hasNews() const { return !m_lines.isEmpty() || m_end != End::open; }
    void cancel();

    QQueue<QString> m_lines;
    End m_end = End::open;
    std::exception_ptr m_error;
    std::function<void()> m_cancelHandler;
    support::QueuedResume m_consumer{this};
};

} // namespace lumvarde::execution
