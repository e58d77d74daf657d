#include "support/AdvisoryLock.h"

#include "support/FileBytes.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumvarde::support {

AdvisoryLock::AdvisoryLock(AdvisoryLock &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_failure(other.m_failure), m_error(other.m_error)
{
}

AdvisoryLock &AdvisoryLock::operator=(AdvisoryLock &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_failure = other.m_failure;
        m_error = other.m_error;
    }
    return *this;
}

AdvisoryLock::~AdvisoryLock()
{
    // Closing the only descriptor of the open file releases the lock.
    if (m_fd >= 0)
        ::close(m_fd);
}

AdvisoryLock AdvisoryLock::acquire(const QString &path, int tries, int waitMs)
{
    AdvisoryLock lock;
    // A lock file in a folder that came from elsewhere may be a link (to a file of the user's
    // that O_CREAT would make) or a pipe (that an open would wait on): only a regular file is
    // taken, and a link is never followed.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        lock.m_failure = Failure::system;
        lock.m_error = errno != 0 ? errno : EIO;
        return lock;
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        lock.m_failure = Failure::system;
        lock.m_error = EINVAL;
        return lock;
    }
    for (int attempt = 1;; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lock.m_fd = fd;
            return lock;
        }
        const int error = errno;
        if (error != EWOULDBLOCK && error != EAGAIN && error != EINTR) {
            ::close(fd);
            lock.m_failure = Failure::system;
            lock.m_error = error;
            return lock;
        }
        if (attempt >= tries)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    }
    ::close(fd);
    lock.m_failure = Failure::busy;
    return lock;
}

QString AdvisoryLock::errorText() const
{
    switch (m_failure) {
    case Failure::none:
        return {};
    case Failure::busy:
        return u"the lock is held by another writer"_s;
    case Failure::system:
        return lumvarde::support::errorText(m_error);
    }
    return {};
}

} // namespace lumvarde::support
