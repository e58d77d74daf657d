/*
 * Runs its steps in list order inside one work() coroutine, mirroring whichever step is at work
 * through signal connections that follow() replaces at each move. Each step starts under the
 * sequence's token, and its final state decides whether the loop goes on, fails or cancels.
 */
#include "execution/SequentialRun.h"

namespace lumvarde::execution {

void SequentialRun::append(Run *step)
{
    Q_ASSERT(step && m_current < 0);
    step->setParent(this);
    m_steps.append(step);
}

Run *SequentialRun::current() const
{
    return m_current >= 0 && m_current < m_steps.size() ? m_steps.at(m_current) : nullptr;
}

Run *SequentialRun::failedStep() const
{
    return failed() ? m_failed : nullptr;
}

void SequentialRun::follow(int index)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_following))
        disconnect(connection);
    m_following.clear();
    if (m_current != index) {
        m_current = index;
        Q_EMIT currentChanged();
    }
    Run *step = current();
    if (!step)
        return;
    m_following << connect(step, &Run::messageChanged, this, [this, step] { setMessage(step->message()); });
    m_following << connect(step, &Run::percentChanged, this, [this, step] { setPercent(step->percent()); });
    m_following << connect(step, &Run::jobChanged, this, [this, step] { setJob(step->sharedJob()); });
    // Copied once by hand, as the connections report only later changes.
    setMessage(step->message());
    setPercent(step->percent());
    setJob(step->sharedJob());
}

QCoro::Task<> SequentialRun::work(RunGuard guard)
{
    m_failed = nullptr;
    for (int index = 0; index < m_steps.size(); ++index) {
        // Cleared per step, so a request left by an earlier one cannot end the sequence here.
        m_finishEarly = false;
        follow(index);
        Run *step = m_steps.at(index);
        // The step runs under the sequence's cancel handle: cancelling one stops the other.
        QCoro::Task<> running = step->start(guard.token());
        co_await std::move(running);
        // With only the token cancelled, the sequence still reads running here; start() then
        // settles it as cancelled.
        if (!guard.still())
            co_return;
        if (step->failed()) {
            // Set before fail(), whose stateChanged is also the notify signal of failedStep.
            m_failed = step;
            guard.fail(step->errorText());
            co_return;
        }
        if (step->cancelled()) {
            cancel();
            co_return;
        }
        if (m_finishEarly)
            break;
    }
    // What the last step said stays the sequence's message.
    guard.succeed();
}

void SequentialRun::cancel()
{
    if (!isRunning())
        return;
    if (Run *step = current())
        step->cancel();
    Run::cancel();
}

} // namespace lumvarde::execution

#include "moc_SequentialRun.cpp"
