/*
 * Makes close-on-exec pipes and empties the application's read ends from the event loop: each
 * wake-up reads until nothing is left, and the end of the pipe switches the notifier off for good.
 */
#include "execution/PipeIO.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lumvarde::execution::pipeio {

bool makePipe(Pipe &pipe, bool applicationReads)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
    // The other end keeps blocking, as ordinary programs expect of their standard streams.
    const int ours = applicationReads ? fds[0] : fds[1];
    return ::fcntl(ours, F_SETFL, ::fcntl(ours, F_GETFL) | O_NONBLOCK) == 0;
}

PipeReader::PipeReader(int fd, std::function<void(const char *, qsizetype)> onData,
                       std::function<void()> onEnd)
    : m_fd(fd), m_onData(std::move(onData)), m_onEnd(std::move(onEnd)), m_notifier(fd, QSocketNotifier::Read)
{
    QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier, [this] { drain(); });
}

void PipeReader::drain()
{
    char buffer[16384];
    // Tested before each read, so a stop() called from m_onData takes effect before the next
    // chunk.
    while (m_notifier.isEnabled()) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            m_onData(buffer, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // A pipe at its end stays readable, so an enabled notifier would report the end again and
        // again.
        m_notifier.setEnabled(false);
        m_onEnd();
        return;
    }
}

} // namespace lumvarde::execution::pipeio
