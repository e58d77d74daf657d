/*
 * Queues lines from the runner's side and hands them to one awaiting coroutine. yieldLine(),
 * finish(), fail() and cancel() change the state first and then post to the consumer, whose loop
 * in next() reads the state afresh. The first end wins: once m_end has left open, these four
 * change nothing.
 */
#include "execution/EngineLineStream.h"

namespace lumvarde::execution {

std::shared_ptr<EngineLineStream> EngineLineStream::create(support::CancellationToken cancellation)
{
    // A consumer that lets go of the stream before its end has given up on the run, exactly as
    // if it had cancelled.
    std::shared_ptr<EngineLineStream> stream(new EngineLineStream, [](EngineLineStream *dropped) {
        dropped->cancel();
        dropped->deleteLater();
    });
    EngineLineStream *raw = stream.get();
    // Captures the bare pointer, since a shared one held by the connection would keep the dropped
    // stream's deleter from running.
    QObject::connect(cancellation.notifier(), &support::CancellationNotifier::cancelled, raw,
                     [raw] { raw->cancel(); });
    // A signal sent before the connection was made is not delivered later, so an already cancelled
    // token is checked here.
    if (cancellation.isCancelled())
        raw->cancel();
    return stream;
}

QCoro::Task<std::optional<QString>> EngineLineStream::next()
{
    while (true) {
        if (m_end == End::cancelled)
            throw support::OperationCancelled();
        if (!m_lines.isEmpty())
            co_return m_lines.dequeue();
        if (m_end == End::finished)
            co_return std::nullopt;
        if (m_end == End::failed)
            std::rethrow_exception(m_error);
        co_await Arrival{this};
    }
}

void EngineLineStream::yieldLine(const QString &line)
{
    if (m_end != End::open)
        return;
    m_lines.enqueue(line);
    m_consumer.post();
}

void EngineLineStream::finish()
{
    if (m_end != End::open)
        return;
    m_end = End::finished;
    m_consumer.post();
}

void EngineLineStream::fail(std::exception_ptr error)
{
    if (m_end != End::open)
        return;
    m_end = End::failed;
    m_error = std::move(error);
    m_consumer.post();
}

void EngineLineStream::setCancelHandler(std::function<void()> handler)
{
    m_cancelHandler = std::move(handler);
}

void EngineLineStream::cancel()
{
    if (m_end != End::open)
        return;
    // Set before the handler runs, so a finish() or fail() it triggers is ignored.
    m_end = End::cancelled;
    m_lines.clear();
    if (auto handler = std::exchange(m_cancelHandler, {}))
        handler();
    m_consumer.post();
}

} // namespace lumvarde::execution

#include "moc_EngineLineStream.cpp"
