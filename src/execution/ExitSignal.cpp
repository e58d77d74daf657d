/*
 * Gathers reports about one child from several threads and settles them into a single outcome.
 * signalExited() and closeOutputStream() together produce the exit, with a timer covering pipes
 * that stay open, and allowStdin() releases an exit that had to wait for the send check. All of
 * them end in deliver(), which stores the first outcome under the lock and then emits decided() on
 * the notifier's thread, where wait() reads the value again.
 */
#include "execution/ExitSignal.h"

#include <QPointer>
#include <QTimer>

#include <QCoroSignal>

#include <chrono>

namespace lumvarde::execution {

ExitSignal::ExitSignal(int outputStreams, double postExitDrainGraceSeconds, bool waitsForStdinCheck)
    : m_stdinAllowed(!waitsForStdinCheck), m_openOutputStreams(outputStreams),
      m_postExitDrainGraceSeconds(postExitDrainGraceSeconds), m_notifier(new ExitSignalNotifier),
      m_drainDeadline(new QTimer(m_notifier))
{
    m_drainDeadline->setSingleShot(true);
    m_drainDeadline->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_drainDeadline, &QTimer::timeout, m_notifier, [this] { deliver(Outcome::exited()); });
}

ExitSignal::~ExitSignal()
{
    // Deletes the timer too, as its child, and drops calls still queued for the notifier.
    delete m_notifier;
}

void ExitSignal::deliver(Outcome outcome)
{
    {
        QMutexLocker locker(&m_lock);
        if (m_value)
            return;
        if (outcome.kind == Outcome::Kind::exited) {
            // An exit that comes before the send check is only remembered here; allowStdin()
            // delivers it again. Until then a refusal, time-out or cancellation can still take its
            // place.
            m_exitReady = true;
            if (!m_stdinAllowed)
                return;
        }
        m_value = std::move(outcome);
    }
    // Waiters and the deadline belong to the notifier's thread; a report from another thread is
    // handed over there, and a waiter that has not suspended yet still finds the value set.
    QMetaObject::invokeMethod(m_notifier, [notifier = QPointer(m_notifier), timer = m_drainDeadline] {
        if (!notifier)
            return;
        timer->stop();
        Q_EMIT notifier->decided();
    });
}

void ExitSignal::signalExited()
{
    bool exitNow = false;
    {
        QMutexLocker locker(&m_lock);
        if (m_processExited || m_value)
            return;
        m_processExited = true;
        exitNow = m_openOutputStreams == 0;
    }
    if (exitNow)
        deliver(Outcome::exited());
    else
        startDrainDeadline();
}

void ExitSignal::startDrainDeadline()
{
    // A negative grace counts as zero; 0.5 seconds gives 500 ms.
    const auto grace = std::chrono::milliseconds(qint64(qMax(0.0, m_postExitDrainGraceSeconds) * 1000.0));
    QMetaObject::invokeMethod(m_notifier, [notifier = QPointer(m_notifier), timer = m_drainDeadline, grace] {
        if (notifier)
            timer->start(grace);
    });
}

void ExitSignal::closeOutputStream()
{
    bool exitNow = false;
    {
        QMutexLocker locker(&m_lock);
        // With two streams, the first close goes 2 to 1 and the second, seeing 1, is the last. A
        // surplus close sees 0, so it neither counts as last nor goes below zero.
        const bool wasLast = m_openOutputStreams == 1;
        m_openOutputStreams = qMax(0, m_openOutputStreams - 1);
        exitNow = wasLast && m_processExited;
    }
    if (exitNow)
        deliver(Outcome::exited());
}

void ExitSignal::allowStdin()
{
    bool exitReady = false;
    {
        QMutexLocker locker(&m_lock);
        m_stdinAllowed = true;
        exitReady = m_exitReady;
    }
    if (exitReady)
        deliver(Outcome::exited());
}

std::optional<ExitSignal::Outcome> ExitSignal::value() const
{
    QMutexLocker locker(&m_lock);
    return m_value;
}

QCoro::Task<ExitSignal::Outcome> ExitSignal::wait(support::CancellationToken token)
{
    // Connected before the token is tested, so a cancellation arriving between the two steps is
    // not missed; a double report is harmless because deliver() keeps the first outcome.
    const QMetaObject::Connection onCancel =
        QObject::connect(token.notifier(), &support::CancellationNotifier::cancelled, m_notifier,
                         [this] { deliver(Outcome::cancelled()); });
    if (token.isCancelled())
        deliver(Outcome::cancelled());
    while (true) {
        if (auto decided = value()) {
            QObject::disconnect(onCancel);
            co_return *decided;
        }
        co_await qCoro(m_notifier, &ExitSignalNotifier::decided);
    }
}

} // namespace lumvarde::execution

#include "moc_ExitSignal.cpp"
