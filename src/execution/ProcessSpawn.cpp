#include "execution/ProcessSpawn.h"

#include "execution/UniqueFd.h"

#include "support/CrashReporter.h"
#include "support/IoProbe.h"
#include "support/Log.h"
#include "support/Paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace lumvarde::execution::spawn {

namespace {

// Descriptors at or above this number can be moved onto 0-3 in the child without clobbering one
// another.
constexpr int kFirstFreeFd = 4;
// Where the launcher reports a failed exec to the parent.
constexpr int kReportFd = 3;
// How much lower than the application's own a background child's priority is (a nice increment).
// Under contention such a child gets about a tenth of the share of one of the application's
// threads (the window's drawing above all); on an idle machine it runs at full speed.
constexpr int kBackgroundNiceness = 10;

// A close-on-exec copy at kFirstFreeFd or above, so the file actions never overwrite a source
// descriptor before it has been moved.
UniqueFd highCopy(int fd)
{
    if (fd < 0)
        return UniqueFd();
    return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, kFirstFreeFd));
}

class CStrings
{
public:
    explicit CStrings(const QList<QByteArray> &items) : m_items(items)
    {
        for (QByteArray &item : m_items)
            m_pointers.push_back(item.data());
        m_pointers.push_back(nullptr);
    }
    [[nodiscard]] char *const *data() { return m_pointers.data(); }

private:
    QList<QByteArray> m_items;
    std::vector<char *> m_pointers;
};

struct SpawnSetup
{
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    bool attributesReady = false;
    bool actionsReady = false;
    ~SpawnSetup()
    {
        if (actionsReady)
            posix_spawn_file_actions_destroy(&actions);
        if (attributesReady)
            posix_spawnattr_destroy(&attributes);
    }
};

int readReportedError(int fd)
{
    int reported = 0;
    char *p = reinterpret_cast<char *>(&reported);
    size_t got = 0;
    while (got < sizeof reported) {
        const ssize_t n = ::read(fd, p + got, sizeof reported - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    return got == sizeof reported ? reported : 0;
}

} // namespace

std::optional<QString> execShimPath()
{
    static const std::optional<QString> path = []() -> std::optional<QString> {
        const QString binDir = support::paths::programDir();
        const QString candidate = QDir::cleanPath(binDir + u"/../libexec/lumvarde/lumvarde-exec"_s);
        if (::access(QFile::encodeName(candidate).constData(), X_OK) == 0)
            return candidate;
        qCWarning(Log::engine) << "child launcher missing; tools start without the parent-death signal:"
                               << Log::priv(candidate);
        return std::nullopt;
    }();
    return path;
}

namespace {

Result startHere(const Request &request)
{
    support::IoProbe::report(support::IoProbe::Kind::processStart, request.executablePath);
    QList<QByteArray> programArguments;
    QByteArray program;
    if (request.executablePath.startsWith(u'/')) {
        program = QFile::encodeName(request.executablePath);
        programArguments << program;
    } else {
        program = "/usr/bin/env";
        programArguments << program << QFile::encodeName(request.executablePath);
    }
    for (const QString &argument : request.arguments)
        programArguments << argument.toUtf8();

    QList<QByteArray> environment;
    for (const QString &entry : request.environment)
        environment << entry.toUtf8();

    const std::optional<QString> shim = execShimPath();
    UniqueFd reportRead;
    UniqueFd reportWrite;
    QList<QByteArray> spawnArguments;
    QByteArray spawnPath;
    if (shim) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return {0, errno};
        UniqueFd rawRead(fds[0]);
        UniqueFd rawWrite(fds[1]);
        reportRead = highCopy(rawRead.get());
        reportWrite = highCopy(rawWrite.get());
        if (reportRead.get() < 0 || reportWrite.get() < 0)
            return {0, errno};
        spawnPath = QFile::encodeName(*shim);
        spawnArguments << spawnPath << QByteArray::number(qint64(::getpid()))
                       << QByteArray::number(request.background ? kBackgroundNiceness : 0) << program
                       << programArguments;
    } else {
        spawnPath = program;
        spawnArguments = programArguments;
    }

    UniqueFd in = highCopy(request.stdinFd);
    UniqueFd out = highCopy(request.stdoutFd);
    UniqueFd err = highCopy(request.stderrFd);
    if ((request.stdinFd >= 0 && in.get() < 0) || (request.stdoutFd >= 0 && out.get() < 0) ||
        (request.stderrFd >= 0 && err.get() < 0))
        return {0, errno};

    SpawnSetup setup;
    int rc = posix_spawnattr_init(&setup.attributes);
    if (rc != 0)
        return {0, rc};
    setup.attributesReady = true;
    rc = posix_spawn_file_actions_init(&setup.actions);
    if (rc != 0)
        return {0, rc};
    setup.actionsReady = true;

    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    const short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if ((rc = posix_spawnattr_setflags(&setup.attributes, flags)) != 0 ||
        (rc = posix_spawnattr_setpgroup(&setup.attributes, 0)) != 0 ||
        (rc = posix_spawnattr_setsigmask(&setup.attributes, &none)) != 0 ||
        (rc = posix_spawnattr_setsigdefault(&setup.attributes, &all)) != 0)
        return {0, rc};

    posix_spawn_file_actions_t *actions = &setup.actions;
    if (request.workingDirectory &&
        (rc = posix_spawn_file_actions_addchdir_np(
             actions, QFile::encodeName(*request.workingDirectory).constData())) != 0)
        return {0, rc};
    const auto standard = [actions](const UniqueFd &source, int target, int openFlags) {
        if (source.get() >= 0)
            return posix_spawn_file_actions_adddup2(actions, source.get(), target);
        return posix_spawn_file_actions_addopen(actions, target, "/dev/null", openFlags, 0);
    };
    if ((rc = standard(in, 0, O_RDONLY)) != 0 || (rc = standard(out, 1, O_WRONLY)) != 0 ||
        (rc = standard(err, 2, O_WRONLY)) != 0)
        return {0, rc};
    if (shim && (rc = posix_spawn_file_actions_adddup2(actions, reportWrite.get(), kReportFd)) != 0)
        return {0, rc};
    if ((rc = posix_spawn_file_actions_addclosefrom_np(actions, shim ? kReportFd + 1 : kReportFd)) != 0)
        return {0, rc};

    CStrings argv(spawnArguments);
    CStrings envp(environment);
    pid_t pid = 0;
    rc = posix_spawn(&pid, spawnPath.constData(), actions, &setup.attributes, argv.data(), envp.data());
    if (rc != 0)
        return {0, rc};

    if (shim) {
        // The launcher writes errno here when it cannot run the program; a successful exec closes
        // the pipe, so end of file means the program runs.
        reportWrite.reset();
        const int execError = readReportedError(reportRead.get());
        if (execError != 0) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return {0, execError};
        }
    } else if (request.background) {
        // Without the launcher the child already runs; lowering it now is the best left to do.
        errno = 0;
        const int own = ::getpriority(PRIO_PROCESS, 0);
        if (errno == 0)
            ::setpriority(PRIO_PROCESS, id_t(pid), own + kBackgroundNiceness);
    }
    return {pid, 0};
}

// The thread every child is started from. It lives as long as the process, so the parent-death
// signal of a child fires only when the application goes, and no other thread (the GUI thread
// least of all) runs the spawn itself. Never destroyed: children may still be started while the
// process ends.
class Spawner
{
public:
    Spawner()
    {
        std::thread([this] { serve(); }).detach();
    }

    Result start(const Request &request)
    {
        if (std::this_thread::get_id() == m_thread.load())
            return startHere(request);
        std::promise<Result> answer;
        std::future<Result> result = answer.get_future();
        post([&request, &answer] { answer.set_value(startHere(request)); });
        return result.get();
    }

    void post(std::function<void()> job)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    void serve()
    {
        support::CrashReporter::prepareThread();
        m_thread.store(std::this_thread::get_id());
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_queue.empty(); });
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::atomic<std::thread::id> m_thread{};
};

} // namespace

namespace {

std::mutex g_observerMutex;
Observer g_observer;

} // namespace

void setObserver(Observer observer)
{
    const std::lock_guard lock(g_observerMutex);
    g_observer = std::move(observer);
}

namespace {

Spawner &spawner()
{
    static Spawner *const instance = new Spawner;
    return *instance;
}

void observe(const Request &request)
{
    const std::lock_guard lock(g_observerMutex);
    if (g_observer)
        g_observer(request);
}

// A started child on its way to the thread that asked for it. Dropped undelivered (the receiver
// went before the queued call ran), it kills and reaps the child nobody will follow.
class Delivery
{
public:
    explicit Delivery(std::function<void(Result)> done) : m_done(std::move(done)) {}
    Delivery(const Delivery &) = delete;
    Delivery &operator=(const Delivery &) = delete;
    ~Delivery()
    {
        if (m_delivered || m_result.pid < 1)
            return;
        const pid_t pid = m_result.pid;
        ::kill(-pid, SIGKILL);
        spawner().post([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        });
    }

    void settle(Result result) { m_result = result; }
    void deliver()
    {
        m_delivered = true;
        m_done(m_result);
    }

private:
    std::function<void(Result)> m_done;
    Result m_result;
    bool m_delivered = false;
};

} // namespace

Result startGroupLeader(const Request &request)
{
    observe(request);
    return spawner().start(request);
}

void startGroupLeaderLater(const Request &request, QObject *context, std::function<void(Result)> done,
                           std::function<void(Result)> spawned)
{
    Q_ASSERT(context && context->thread() == QThread::currentThread());
    observe(request);
    // The spawn runs later, so it uses copies of the descriptors the caller may close meanwhile.
    auto copies = std::make_shared<std::array<UniqueFd, 3>>();
    Request own = request;
    int *const fds[3] = {&own.stdinFd, &own.stdoutFd, &own.stderrFd};
    for (std::size_t i = 0; i < 3; ++i) {
        if (*fds[i] < 0)
            continue;
        (*copies)[i] = highCopy(*fds[i]);
        if (!(*copies)[i].isValid()) {
            const int error = errno;
            if (spawned)
                spawned({0, error});
            QMetaObject::invokeMethod(
                context,
                [done = std::move(done), error] {
                    done({0, error});
                },
                Qt::QueuedConnection);
            return;
        }
        *fds[i] = (*copies)[i].get();
    }
    // The result goes to a letterbox on this thread that only the delivery itself removes, so the
    // spawning thread never posts to an object that another thread may be destroying; whether the
    // receiver is still there is asked on its own thread.
    auto *letterbox = new QObject;
    QPointer<QObject> receiver(context);
    auto delivery = std::make_shared<Delivery>(std::move(done));
    spawner().post(
        [own = std::move(own), copies, letterbox, receiver, delivery, spawned = std::move(spawned)] {
            const Result result = startHere(own);
            delivery->settle(result);
            for (UniqueFd &copy : *copies)
                copy.reset();
            if (spawned)
                spawned(result);
            QMetaObject::invokeMethod(
                letterbox,
                [letterbox, receiver, delivery] {
                    letterbox->deleteLater();
                    if (receiver)
                        delivery->deliver();
                },
                Qt::QueuedConnection);
        });
}

} // namespace lumvarde::execution::spawn
