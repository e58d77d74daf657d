#pragma once

#include "support/Cancellation.h"

#include <QMutex>
#include <QObject>

#include <QCoroTask>

#include <exception>
#include <optional>

class QTimer;

namespace lumvarde::execution {

class ExitSignalNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void decided();
};

// Decides once how one child ended, as seen by the code that waits for it, and wakes that code.
// The exit counts only when the child's output pipes reached their end (or `drainGrace` seconds
// after the exit, so a grandchild holding a pipe cannot hold the waiter), and, when a send check
// guards standard input, only after that check passed. A time-out, a refusal or a cancellation
// wins as soon as it is delivered. The first decided outcome never changes.
//
// Reporting calls may come from any thread; wait() must be awaited on the thread that made the
// signal, which is where the drain deadline runs.
class ExitSignal
{
public:
    struct Outcome
    {
        enum class Kind { refused, exited, timedOut, cancelled };
        Kind kind = Kind::exited;
        // For refused: what the send check threw, handed on unchanged to the caller.
        std::exception_ptr refusal;

        static Outcome exited() { return {Kind::exited, {}}; }
        static Outcome timedOut() { return {Kind::timedOut, {}}; }
        static Outcome cancelled() { return {Kind::cancelled, {}}; }
        static Outcome refused(std::exception_ptr error) { return {Kind::refused, std::move(error)}; }
    };

    ExitSignal(int outputStreams, double postExitDrainGraceSeconds, bool waitsForStdinCheck);
    ~ExitSignal();
    ExitSignal(const ExitSignal &) = delete;
    ExitSignal &operator=(const ExitSignal &) = delete;

    void signalExited();
    void closeOutputStream();
    void allowStdin();
    void deliver(Outcome outcome);

    // The outcome; cancelling `token` while waiting decides `cancelled` when nothing was decided.
    [[nodiscard]] QCoro::Task<Outcome> wait(support::CancellationToken token = {});
    // The decided outcome, none while undecided.
    [[nodiscard]] std::optional<Outcome> value() const;

private:
    void startDrainDeadline();

    mutable QMutex m_lock;
    std::optional<Outcome> m_value;
    bool m_processExited = false;
    bool m_exitReady = false;
    bool m_stdinAllowed;
    int m_openOutputStreams;
    const double m_postExitDrainGraceSeconds;
    ExitSignalNotifier *m_notifier;
    QTimer *m_drainDeadline;
};

} // namespace lumvarde::execution
