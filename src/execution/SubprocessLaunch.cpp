#include "execution/SubprocessLaunch.h"

#include "execution/ExitSignal.h"
#include "execution/ProcessSpawn.h"
#include "support/CrashReporter.h"
#include "support/Log.h"

#include <QMutex>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <QCoroSignal>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumvarde::execution {

namespace {

constexpr auto kKillDelay = std::chrono::milliseconds(500);

// The spawning thread is never joined and may still report a start while the program's statics
// are destroyed at exit: what it touches below is made once and never destroyed.

// Process ids of tools that were started and not reaped yet, for the kill at quit.
QMutex &liveGroupsLock()
{
    static auto *const lock = new QMutex;
    return *lock;
}

QSet<pid_t> &liveGroups()
{
    static auto *const groups = new QSet<pid_t>;
    return *groups;
}

} // namespace

// What the quit-time signals need to know of a tool still starting: its process once it runs, the
// signal it is to get then, and whether its record went meanwhile. Guarded by liveGroupsLock().
struct SubprocessLaunch::PendingStart
{
    pid_t pid = 0;
    int signal = 0;
    bool abandoned = false;
};

namespace {

QList<std::shared_ptr<SubprocessLaunch::PendingStart>> &pendingStarts()
{
    static auto *const starts = new QList<std::shared_ptr<SubprocessLaunch::PendingStart>>;
    return *starts;
}

struct ExitStatus
{
    qint32 status = -1;
    bool bySignal = false;
};

ExitStatus statusOf(const siginfo_t &info)
{
    switch (info.si_code) {
    case CLD_EXITED:
        return {info.si_status, false};
    case CLD_KILLED:
    case CLD_DUMPED:
        return {info.si_status, true};
    default:
        return {};
    }
}

// Reads how the child ended without reaping it; none while it still runs.
std::optional<ExitStatus> peekExit(pid_t pid, bool block)
{
    siginfo_t info{};
    const int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    int rc;
    while ((rc = ::waitid(P_PID, id_t(pid), &info, options)) < 0 && errno == EINTR) {
    }
    if (rc < 0)
        return ExitStatus{};
    if (info.si_pid == 0)
        return std::nullopt;
    return statusOf(info);
}

// Whether a process other than `leader` still lives in the group. A group whose only member is
// its unreaped leader still accepts signals here, so "no one left" has to be looked up.
bool groupHasLiveMembers(pid_t group, pid_t leader)
{
    // Every process's stat is read, and a step's end asks this on the GUI thread: plain reads into
    // a buffer on the stack, so a busy machine's thousand processes cost milliseconds.
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == leader)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char line[1024];
        const ssize_t size = ::read(fd, line, sizeof line - 1);
        ::close(fd);
        if (size <= 0)
            continue;
        line[size] = '\0';
        // "pid (comm) state ppid pgrp …"; comm may hold anything, so read after its last ')'.
        const char *close = std::strrchr(line, ')');
        char state = 0;
        long parent = 0;
        long processGroup = 0;
        if (!close || std::sscanf(close + 1, " %c %ld %ld", &state, &parent, &processGroup) != 3)
            continue;
        if (state == 'Z' || state == 'X')
            continue;
        if (processGroup == group) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

} // namespace

SubprocessLaunch::SubprocessLaunch(QObject *parent)
    : QObject(parent), m_firstSignal(SIGTERM), m_killDelay(kKillDelay)
{
}

void SubprocessLaunch::setTermination(int firstSignal, std::chrono::milliseconds killDelay)
{
    m_firstSignal = firstSignal;
    m_killDelay = killDelay;
    m_releaseOnceEmpty = true;
}

SubprocessLaunch::~SubprocessLaunch()
{
    if (m_pending) {
        // Gone before its start was answered: nobody will follow the tool, so it goes too (the
        // spawning side reaps it).
        QMutexLocker locker(&liveGroupsLock());
        m_pending->abandoned = true;
        if (m_pending->pid > 0) {
            liveGroups().remove(m_pending->pid);
            ::kill(-m_pending->pid, SIGKILL);
        }
    }
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

void SubprocessLaunch::start(const spawn::Request &request, std::shared_ptr<ExitSignal> exit,
                             const ConsentHook &authorizeSend)
{
    if (m_cancelled)
        throw SubprocessError::cancelled();
    if (authorizeSend)
        authorizeSend();

    m_exit = std::move(exit);
    m_pending = std::make_shared<PendingStart>();
    {
        QMutexLocker locker(&liveGroupsLock());
        pendingStarts().append(m_pending);
    }
    // The spawn waits until the program runs, which takes a while on a busy machine: this thread
    // (often the GUI thread) is told later instead of waiting for it. The group counts as live
    // from the moment it runs, so a kill at quit reaches it even before this thread hears of it.
    spawn::startGroupLeaderLater(
        request, this, [this](spawn::Result result) { onStarted(result); },
        [pending = m_pending](spawn::Result result) {
            QMutexLocker locker(&liveGroupsLock());
            pendingStarts().removeOne(pending);
            if (result.pid < 1)
                return;
            if (pending->abandoned) {
                ::kill(-result.pid, SIGKILL);
                return;
            }
            pending->pid = result.pid;
            liveGroups().insert(result.pid);
            if (pending->signal != 0)
                ::kill(-result.pid, pending->signal);
        });
}

void SubprocessLaunch::onStarted(spawn::Result result)
{
    m_pending.reset();
    if (result.error != 0) {
        Q_EMIT started(result.error);
        if (m_finished)
            deleteLater();
        return;
    }
    m_pgid = result.pid;
    watchExit();
    Q_EMIT started(0);
    if (m_stopWhenStarted)
        beginTermination();
}

void SubprocessLaunch::watchExit()
{
    m_pidfd = int(::syscall(SYS_pidfd_open, m_pgid, 0));
    if (m_pidfd >= 0) {
        // A process descriptor becomes readable when the process ends; the event loop of this
        // thread watches it, so no thread sits in a wait.
        m_exitNotifier = new QSocketNotifier(m_pidfd, QSocketNotifier::Read, this);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, [this] {
            if (const auto status = peekExit(m_pgid, false)) {
                m_exitNotifier->setEnabled(false);
                onExited(status->status, status->bySignal);
            }
        });
        return;
    }
    // Kernels without process descriptors: one thread per tool waits for this child only.
    const pid_t pid = m_pgid;
    std::thread([pid, self = this] {
        support::CrashReporter::prepareThread();
        const ExitStatus status = peekExit(pid, true).value_or(ExitStatus{});
        // The record outlives the exit: it is freed only after the reaping in onExited().
        QMetaObject::invokeMethod(self, [self, status] { self->onExited(status.status, status.bySignal); });
    }).detach();
}

void SubprocessLaunch::onExited(qint32 status, bool bySignal)
{
    if (m_exited)
        return;
    m_exited = true;
    m_status = status;
    m_endedBySignal = bySignal;
    if (m_exit)
        m_exit->signalExited();
    Q_EMIT exited();
    // A group that emptied while it was being stopped has nobody left to kill.
    if (m_releaseOnceEmpty && m_terminating && !m_released && !groupHasLiveMembers(m_pgid, m_pgid)) {
        if (m_killTimer)
            m_killTimer->stop();
        releaseGroup();
        return;
    }
    reapIfDone();
}

void SubprocessLaunch::beginTermination()
{
    if (m_pending) {
        m_stopWhenStarted = true;
        return;
    }
    if (m_terminating || m_released || m_pgid < 1)
        return;
    if ((m_exited && !groupHasLiveMembers(m_pgid, m_pgid)) || ::kill(-m_pgid, m_firstSignal) != 0) {
        // No member left to signal: nothing to wait for.
        releaseGroup();
        return;
    }
    m_sentSignal = true;
    m_terminating = true;
    m_killTimer = new QTimer(this);
    m_killTimer->setSingleShot(true);
    m_killTimer->setTimerType(Qt::PreciseTimer);
    connect(m_killTimer, &QTimer::timeout, this, [this] {
        if (!m_exited || groupHasLiveMembers(m_pgid, m_pgid))
            ::kill(-m_pgid, SIGKILL);
        releaseGroup();
    });
    m_killTimer->start(m_killDelay);
}

QCoro::Task<> SubprocessLaunch::terminateGroup()
{
    if (m_pending) {
        m_stopWhenStarted = true;
        co_await qCoro(this, &SubprocessLaunch::started);
    }
    beginTermination();
    if (m_pgid < 1 || m_released)
        co_return;
    co_await qCoro(this, &SubprocessLaunch::groupReleased);
}

void SubprocessLaunch::releaseGroup()
{
    if (m_released)
        return;
    m_released = true;
    Q_EMIT groupReleased();
    reapIfDone();
}

void SubprocessLaunch::reapIfDone()
{
    if (!m_exited || !m_released || m_reaped)
        return;
    int status = 0;
    while (::waitpid(m_pgid, &status, 0) < 0 && errno == EINTR) {
    }
    m_reaped = true;
    {
        QMutexLocker locker(&liveGroupsLock());
        liveGroups().remove(m_pgid);
    }
    if (m_finished)
        deleteLater();
}

void SubprocessLaunch::finish()
{
    m_finished = true;
    m_exit.reset();
    // A caller that went away mid-run still must not leave the group running.
    beginTermination();
    if (!m_pending && (m_pgid < 1 || m_reaped))
        deleteLater();
}

void SubprocessLaunch::killAllGroups()
{
    QMutexLocker locker(&liveGroupsLock());
    for (const pid_t group : std::as_const(liveGroups()))
        ::kill(-group, SIGKILL);
    for (const auto &pending : std::as_const(pendingStarts()))
        pending->signal = SIGKILL;
}

void SubprocessLaunch::interruptAllGroups()
{
    QMutexLocker locker(&liveGroupsLock());
    for (const pid_t group : std::as_const(liveGroups()))
        ::kill(-group, SIGINT);
    for (const auto &pending : std::as_const(pendingStarts())) {
        if (pending->signal == 0)
            pending->signal = SIGINT;
    }
}

bool SubprocessLaunch::hasLiveGroups()
{
    QMutexLocker locker(&liveGroupsLock());
    return !liveGroups().isEmpty() || !pendingStarts().isEmpty();
}

} // namespace lumvarde::execution

#include "moc_SubprocessLaunch.cpp"
