/*
 * Runs a child process as a coroutine on the caller's event loop. runSubprocess() makes the pipes,
 * starts the child through a SubprocessLaunch, feeds its input with a StdinWriter and waits on a
 * shared ExitSignal, to which the exit watch, both output readers, the time-out and the input
 * check report. Once the child runs, its group is terminated before an outcome becomes a result or
 * an exception. The launch record is let go with finish(), not deleted here, because it may have
 * to outlive the call.
 */
#include "execution/Subprocess.h"

#include "execution/ExitSignal.h"
#include "execution/PipeIO.h"
#include "execution/Redaction.h"
#include "execution/SubprocessLaunch.h"
#include "execution/UniqueFd.h"
#include "support/Log.h"

#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>

#include <QCoroSignal>

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumvarde::execution {

QString SubprocessError::description() const
{
    switch (m_kind) {
    case Kind::notInstalled:
        return u"notInstalled(%1)"_s.arg(m_text);
    case Kind::launchFailed:
        return u"launchFailed(%1)"_s.arg(m_text);
    case Kind::timedOut:
        return u"timedOut(%1)"_s.arg(m_seconds);
    case Kind::cancelled:
        break;
    }
    return u"cancelled"_s;
}

namespace {

using pipeio::makePipe;
using pipeio::Pipe;
using pipeio::PipeReader;

// write() that reports a closed pipe as EPIPE without raising SIGPIPE in the application: the
// signal is blocked on this thread for the call and a signal it raised is taken back.
ssize_t writeWithoutSigpipe(int fd, const char *data, size_t size)
{
    sigset_t pipeSignal;
    sigset_t previousMask;
    sigset_t pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigpending(&pending);
    // A SIGPIPE that was pending before the write belongs to someone else and must not be taken
    // back below.
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
    ssize_t n;
    while ((n = ::write(fd, data, size)) < 0 && errno == EINTR) {
    }
    // The calls that follow may change errno, while pump() decides by it, so it is kept and
    // restored.
    const int error = errno;
    if (n < 0 && error == EPIPE && !wasPending) {
        // A zero time-out makes this a poll: it takes the pending signal or returns at once.
        const timespec immediately{};
        while (sigtimedwait(&pipeSignal, nullptr, &immediately) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    errno = error;
    return n;
}

// Writes standard input on the event loop and closes it when done; a failed write calls `onError`.
class StdinWriter
{
public:
    StdinWriter(int fd, QByteArray bytes, std::function<void()> onError)
        : m_fd(fd), m_bytes(std::move(bytes)), m_onError(std::move(onError)),
          m_notifier(fd, QSocketNotifier::Write)
    {
        // An empty pipe is nearly always writable, so the notifier would fire without end; it is
        // switched on only once a write would block.
        m_notifier.setEnabled(false);
        QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier, [this] { pump(); });
    }
    ~StdinWriter() { close(); }

    void begin() { pump(); }
    void close()
    {
        // The notifier stops before the descriptor closes, so it never watches a number that may
        // be reused. Setting -1 makes a second close, such as the destructor's, harmless.
        m_notifier.setEnabled(false);
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    void pump()
    {
        // Writes until the pipe is full, then leaves the rest to the notifier. If 65536 of 100000
        // bytes fit, m_written stays at 65536 and the next activation sends the other 34464.
        while (m_fd >= 0 && m_written < m_bytes.size()) {
            const ssize_t n = writeWithoutSigpipe(m_fd, m_bytes.constData() + m_written,
                                                  size_t(m_bytes.size() - m_written));
            if (n >= 0) {
                m_written += n;
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                m_notifier.setEnabled(true);
                return;
            }
            close();
            m_onError();
            return;
        }
        close();
    }

    int m_fd;
    QByteArray m_bytes;
    qsizetype m_written = 0;
    std::function<void()> m_onError;
    QSocketNotifier m_notifier;
};

// Rounds up, so a tiny positive limit does not become zero: 0.0004 s gives 1 ms. The upper bound
// keeps the value within an int: 3000000 s gives 2147483647 ms, not 3000000000.
std::chrono::milliseconds toMilliseconds(double seconds)
{
    const double ms = std::ceil(seconds * 1000.0);
    return std::chrono::milliseconds(qint64(qBound(0.0, ms, double(INT_MAX))));
}

} // namespace

CommandLine commandLineThroughEnv(const QString &executable, const QStringList &arguments)
{
    if (executable.startsWith(u'/'))
        return {executable, arguments};
    return {u"/usr/bin/env"_s, QStringList{executable} + arguments};
}

QCoro::Task<SubprocessResult> runSubprocess(SubprocessRequest request)
{
    const bool byPath = request.executablePath.startsWith(u'/');
    // Only an absolute path reports the system's reason. For a bare name any failure before the
    // tool runs, even one to make a pipe, counts as not installed.
    const auto startFailure = [&](int error) {
        return byPath ? SubprocessError::launchFailed(QString::fromLocal8Bit(std::strerror(error)))
                      : SubprocessError::notInstalled(request.executablePath);
    };
    if (request.cancellation.isCancelled())
        throw SubprocessError::cancelled();

    auto *launch = new SubprocessLaunch;
    const QMetaObject::Connection onCancel = QObject::connect(
        request.cancellation.notifier(), &support::CancellationNotifier::cancelled, launch, [launch] {
            launch->markCancelled();
            launch->beginTermination();
        });
    // Runs on every way out, exceptions included. The cancellation is disconnected first, since
    // finish() may let the record delete itself.
    const auto releaseLaunch = qScopeGuard([launch, onCancel] {
        QObject::disconnect(onCancel);
        launch->finish();
    });

    Pipe out;
    Pipe err;
    Pipe in;
    if (!makePipe(out, true) || !makePipe(err, true) || (request.stdin && !makePipe(in, false)))
        throw startFailure(errno);

    const bool waitsForStdinCheck = request.stdin.has_value() && bool(request.stdinCheck);
    // The 2 stands for the two output streams, each of which reports its own end. The signal is
    // shared because the readers, the timer and the launch all hold it.
    auto exit = std::make_shared<ExitSignal>(2, request.postExitDrainGraceSeconds, waitsForStdinCheck);

    QByteArray collected;
    StderrCollector tail(request.stderrMaxBytes, StderrCollector::CutLine::droppedWhenFollowed);
    const bool collect = request.stdoutMode != SubprocessStdoutMode::discard;
    const auto onStdout = request.onStdout;
    const auto onStderr = request.onStderr;
    // The readers hold references to `collected` and `tail`, so both must be declared before them
    // and outlive them.
    auto outReader = std::make_unique<PipeReader>(
        out.read.get(),
        [&collected, collect, onStdout](const char *data, qsizetype size) {
            // Discarded output is still read and dropped here, so the tool cannot block on a full
            // pipe.
            if (onStdout)
                onStdout(data, size);
            else if (collect)
                collected.append(data, size);
        },
        [exit] { exit->closeOutputStream(); });
    auto errReader = std::make_unique<PipeReader>(
        err.read.get(),
        [&tail, onStderr](const char *data, qsizetype size) {
            tail.append(data, size);
            if (onStderr)
                onStderr(data, size);
        },
        [exit] { exit->closeOutputStream(); });

    spawn::Request child;
    child.executablePath = request.executablePath;
    child.arguments = request.argv;
    child.environment = request.environment.toStringList();
    child.workingDirectory = request.currentDirectory;
    child.stdinFd = in.read.get();
    child.stdoutFd = out.write.get();
    child.stderrFd = err.write.get();
    child.background = request.background;
    // The consent hook runs inside this call, before the spawn; if it throws, no child exists and
    // the guard above frees the record.
    launch->start(child, exit, request.authorizeSend);
    // The start has its own copies of these: only the tool (and what it starts) may hold them
    // now, so their ends reach our readers.
    in.read.reset();
    out.write.reset();
    err.write.reset();
    if (const int error = co_await qCoro(launch, &SubprocessLaunch::started); error != 0)
        throw startFailure(error);

    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timeout, &QTimer::timeout, [exit] { exit->deliver(ExitSignal::Outcome::timedOut()); });
    // The clock starts only now that the tool runs, so a slow start does not use up the limit.
    // Zero or less does not mean unlimited: the time-out is delivered at once.
    if (request.timeoutSeconds > 0)
        timeout.start(toMilliseconds(request.timeoutSeconds));
    else
        exit->deliver(ExitSignal::Outcome::timedOut());

    std::unique_ptr<StdinWriter> writer;
    if (request.stdin) {
        const QByteArray bytes = request.stdin->toUtf8();
        // A handler may not contain co_await, so the exception is kept, the group is stopped
        // outside the handler, and only then is it thrown again.
        std::exception_ptr refusal;
        if (request.authorizeSend) {
            try {
                request.authorizeSend();
            } catch (...) {
                refusal = std::current_exception();
            }
        }
        if (refusal) {
            timeout.stop();
            in.write.reset();
            outReader.reset();
            errReader.reset();
            co_await launch->terminateGroup();
            std::rethrow_exception(refusal);
        }
        // The writer takes over the descriptor and closes it. A failed write delivers no outcome
        // itself; it only starts ending the group.
        writer = std::make_unique<StdinWriter>(in.write.release(), bytes, [launch] {
            launch->markCancelled();
            launch->beginTermination();
        });
        bool allowed = true;
        try {
            // Both hooks share this try block, so an exception from either one refuses the input.
            if (request.beforeStdinWrite)
                request.beforeStdinWrite();
            if (request.stdinCheck)
                request.stdinCheck();
        } catch (...) {
            allowed = false;
            // The refusal is delivered before the input closes, because the tool sees end of file
            // then and may exit on its own.
            exit->deliver(ExitSignal::Outcome::refused(std::current_exception()));
            writer->close();
        }
        if (allowed) {
            exit->allowStdin();
            writer->begin();
        }
    }

    QCoro::Task<ExitSignal::Outcome> waiting = exit->wait(request.cancellation);
    const ExitSignal::Outcome outcome = co_await std::move(waiting);
    timeout.stop();
    // Output stops being collected here, so nothing printed during the termination reaches the
    // buffers or callbacks. Dropping the writer closes any input still open.
    outReader.reset();
    errReader.reset();
    writer.reset();
    // Needed after a normal exit too, because processes the tool started may still live in its
    // group.
    co_await launch->terminateGroup();
    out.read.reset();
    err.read.reset();

    switch (outcome.kind) {
    case ExitSignal::Outcome::Kind::exited:
        break;
    case ExitSignal::Outcome::Kind::cancelled:
        throw SubprocessError::cancelled();
    case ExitSignal::Outcome::Kind::timedOut:
        throw SubprocessError::timedOut(request.timeoutSeconds);
    case ExitSignal::Outcome::Kind::refused:
        std::rethrow_exception(outcome.refusal);
    }
    // The caller may have cancelled while the group was being stopped, after an ordinary exit had
    // already been chosen as the outcome.
    if (request.cancellation.isCancelled())
        throw SubprocessError::cancelled();
    // Status 127 means a missing tool only for a bare name; with an absolute path it is returned
    // as an ordinary exit code.
    if (launch->status() == 127 && !byPath)
        throw SubprocessError::notInstalled(request.executablePath);
    if (request.stdoutMode == SubprocessStdoutMode::collectBytes)
        co_return SubprocessResult{launch->status(), {}, collected, tail.tail()};
    // Decoded in one go at the end, so a character split between two reads stays whole.
    co_return SubprocessResult{launch->status(), QString::fromUtf8(collected).trimmed(), {}, tail.tail()};
}

void killAllSubprocessGroups()
{
    SubprocessLaunch::killAllGroups();
}

void interruptAllSubprocessGroups()
{
    SubprocessLaunch::interruptAllGroups();
}

bool hasLiveSubprocessGroups()
{
    return SubprocessLaunch::hasLiveGroups();
}

} // namespace lumvarde::execution
