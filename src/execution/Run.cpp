/*
 * Drives one piece of long work through its states and uses a generation counter to shut out
 * answers from earlier work. begin() opens a generation and returns a guard stamped with it; the
 * work reports through that guard, which forwards to succeed() or fail() only while the numbers
 * match and the token is not cancelled. cancel(), reset() and invalidate() raise the counter,
 * which makes older guards stale.
 */
#include "execution/Run.h"

#include "execution/Job.h"
#include "support/Property.h"

namespace lumvarde::execution {

Run::Run(QObject *parent) : QObject(parent) {}

Run::Run(QString label, QObject *parent) : QObject(parent)
{
    setLabel(std::move(label));
}

Run::~Run()
{
    // m_job is destroyed before QObject drops its connections, so without this a job signalling in
    // between would call into a half-destroyed run.
    for (const QMetaObject::Connection &connection : std::as_const(m_jobConnections))
        disconnect(connection);
}

void Run::setState(State state)
{
    if (support::assignIfChanged(m_state, state))
        Q_EMIT stateChanged();
}

void Run::nextGeneration()
{
    ++m_generation;
    m_token = support::CancellationToken();
    Q_EMIT generationChanged();
}

RunGuard Run::begin()
{
    return begin(support::CancellationToken());
}

RunGuard Run::begin(support::CancellationToken cancel)
{
    nextGeneration();
    m_token = std::move(cancel);
    setJob(nullptr);
    setPercent(0);
    setMessage({});
    m_errorText.clear();
    if (m_state == State::Running)
        Q_EMIT stateChanged(); // the error text may have changed
    setState(State::Running);
    return RunGuard(this, parent(), m_generation, m_token);
}

QCoro::Task<> Run::start()
{
    return start(support::CancellationToken());
}

QCoro::Task<> Run::start(support::CancellationToken outer)
{
    const RunGuard guard = begin(std::move(outer));
    QCoro::Task<> working = work(guard);
    co_await std::move(working);
    // isLatest() comes first because it is false once the run is destroyed, and isRunning() would
    // then read a dead object. A run already settled by its work is left alone too.
    if (!guard.isLatest() || !isRunning())
        co_return;
    if (guard.token().isCancelled())
        cancel(); // stopped through the larger work's handle
    else
        succeed();
}

QCoro::Task<> Run::work(RunGuard guard)
{
    Q_UNUSED(guard)
    co_return;
}

void Run::invalidate()
{
    nextGeneration();
}

void Run::cancel()
{
    if (m_state != State::Running)
        return;
    // Copied first because nextGeneration() replaces m_token, and the local job pointer keeps the
    // job alive through cancelReader(). The generation moves before the token is cancelled, so
    // work woken by the cancellation already finds its guard stale.
    const support::CancellationToken token = m_token;
    const std::shared_ptr<Job> job = m_job;
    nextGeneration();
    token.cancel();
    if (job)
        job->cancelReader();
    setState(State::Cancelled);
    Q_EMIT finished();
}

void Run::succeed(const QString &message)
{
    if (!message.isEmpty())
        setMessage(message);
    setState(State::Succeeded);
    Q_EMIT finished();
}

void Run::fail(const QString &errorText)
{
    const bool textChanged = m_errorText != errorText;
    m_errorText = errorText;
    // setState() is silent when the state stays Failed, so a new text needs its own signal.
    if (m_state == State::Failed && textChanged)
        Q_EMIT stateChanged();
    setState(State::Failed);
    Q_EMIT finished();
}

void Run::reset()
{
    nextGeneration();
    setJob(nullptr);
    setPercent(0);
    setMessage({});
    m_errorText.clear();
    setState(State::Idle);
}

void Run::setPercent(double percent)
{
    // qFuzzyCompare() is unreliable near zero, so both sides are shifted by one: 0 against 0.5 is
    // compared as 1 against 1.5.
    if (qFuzzyCompare(m_percent + 1, percent + 1))
        return;
    m_percent = percent;
    Q_EMIT percentChanged();
}

void Run::setJob(std::shared_ptr<Job> job, bool mirror)
{
    // Dropped even for the same job, since `mirror` may differ from the last call and old
    // connections would double up.
    for (const QMetaObject::Connection &connection : std::as_const(m_jobConnections))
        disconnect(connection);
    m_jobConnections.clear();
    const bool changed = m_job != job;
    m_job = std::move(job);
    if (m_job && mirror) {
        Job *followed = m_job.get();
        m_jobConnections << connect(followed, &Job::pctChanged, this,
                                    [this, followed] { setPercent(followed->pct()); });
        m_jobConnections << connect(followed, &Job::messageChanged, this,
                                    [this, followed] { setMessage(followed->messageText()); });
        setPercent(followed->pct());
        if (followed->message())
            setMessage(*followed->message());
    }
    if (changed)
        Q_EMIT jobChanged();
}

RunGuard RunGuard::of(QObject *owner)
{
    RunGuard guard;
    guard.m_owner = owner;
    guard.m_bare = true;
    return guard;
}

bool RunGuard::isCurrent() const
{
    if (m_bare)
        return !m_owner.isNull() && !m_token.isCancelled();
    return m_run && m_run->generation() == m_generation && !m_token.isCancelled();
}

bool RunGuard::isLatest() const
{
    if (m_bare)
        return !m_owner.isNull();
    return m_run && m_run->generation() == m_generation;
}

bool RunGuard::succeed(const QString &message) const
{
    // A bare guard has no run to settle, so the answer is false even while its object lives.
    if (!isCurrent() || m_bare)
        return false;
    m_run->succeed(message);
    return true;
}

bool RunGuard::fail(const QString &errorText) const
{
    if (!isCurrent() || m_bare)
        return false;
    m_run->fail(errorText);
    return true;
}

} // namespace lumvarde::execution

#include "moc_Run.cpp"
