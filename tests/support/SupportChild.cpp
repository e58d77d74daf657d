// A process of its own for the support tests: what must end a process (crashes) or is decided once
// per process (whether this is a test host, the keychain service). Usage: supportchild <mode> [...]

#include "FakeKeychain.h"

#include "support/CrashReporter.h"
#include "support/KeychainHelper.h"
#include "support/Paths.h"
#include "support/ProgramWorker.h"
#include "support/SerialWorker.h"
#include "support/UserDefaults.h"

#include <QCoreApplication>
#include <QSemaphore>

#include <atomic>
#include <chrono>
#include <thread>

#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <sys/resource.h>

using namespace Qt::StringLiterals;
using namespace lumvarde;
using namespace lumvarde::support;

namespace {

struct SilentError : std::exception
{
    const char *what() const noexcept override { return ""; }
};

// Deep enough to run off the end of any thread stack; the depth only keeps the compiler from
// proving the recursion endless.
__attribute__((noinline)) int descend(volatile char *above, long depth)
{
    volatile char frame[4096];
    frame[0] = above ? char(above[0] + 1) : 0;
    if (depth == 0)
        return frame[0];
    return descend(frame, depth - 1) + frame[1];
}

void print(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

QString shown(const std::optional<QString> &value)
{
    return value ? u"value:"_s + *value : u"none"_s;
}

int keychainIdentity()
{
    print(KeychainHelper::service());
    print(KeychainHelper::isXCTestHost() ? u"xctest"_s : u"-"_s);
    return 0;
}

int keychainGet(const QString &account)
{
    try {
        print(u"get "_s + shown(KeychainHelper::get(account)));
    } catch (const KeychainError &error) {
        print(u"get "_s + error.description());
    }
    return 0;
}

// The real store, whatever this process can reach of it.
int keychainReal(const QString &account, const QString &value)
{
    try {
        KeychainHelper::set(value, account);
        print(u"set"_s);
    } catch (const KeychainError &error) {
        print(u"set "_s + error.description());
    }
    return keychainGet(account);
}

// Saves the settings file at `path` over and over, each time with new values of a few megabytes,
// until the process is killed: a kill then lands in the middle of a save.
// Saves the settings once, then a save that the system ends outright in the middle of writing its
// temporary file: past the file size limit set before it, SIGXFSZ ends the process as kill -9 would.
int saveSettingsCutOff(const QString &path)
{
    const std::shared_ptr<UserDefaults> settings = UserDefaults::atPath(path);
    settings->setString(u"blob", u"saved"_s);
    UserDefaults::waitForPendingWrites();
    print(u"saved"_s);
    const rlimit fileSize{1024 * 1024, 1024 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
    settings->setString(u"blob", QString(4 * 1024 * 1024, u'a'));
    UserDefaults::waitForPendingWrites();
    print(u"the save was not cut off"_s);
    return 0;
}

// A worker of the program's life that ends with the application while one job runs and many wait
// in line. Prints how many jobs had run once the worker was stopped; a waiting job that runs after
// that (while the program's statics go) ends the process with status 3.
constexpr int kWaitingJobs = 200;
std::atomic<int> g_jobsRun = 0;
std::atomic<bool> g_stopped = false;
QSemaphore g_firstJobGoes;

void afterTheWorkerStopped()
{
    g_stopped = true;
    print(u"ran %1"_s.arg(g_jobsRun.load()));
}

void letTheFirstJobGo()
{
    g_firstJobGoes.release();
}

int endWithWaitingJobs(ProgramWorker::AtEnd atEnd)
{
    // The application's destructor calls these in the reverse order of their adding.
    qAddPostRoutine(&afterTheWorkerStopped);
    static ProgramWorker worker(atEnd);
    qAddPostRoutine(&letTheFirstJobGo);
    worker.run([] {
        g_firstJobGoes.acquire();
        ++g_jobsRun;
    });
    for (int i = 0; i < kWaitingJobs; ++i) {
        worker.run([] {
            if (g_stopped) {
                std::fputs("a waiting job ran after the application ended\n", stdout);
                std::fflush(stdout);
                std::_Exit(3);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++g_jobsRun;
        });
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);

    // The crashes below are on purpose; they need no core files.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);

    if (mode == u"segv") {
        CrashReporter::install();
        std::raise(SIGSEGV);
    } else if (mode == u"segv-installed-twice") {
        CrashReporter::install();
        CrashReporter::install();
        std::raise(SIGSEGV);
    } else if (mode == u"null-write") {
        CrashReporter::install();
        *static_cast<volatile int *>(nullptr) = 1;
    } else if (mode == u"stack-overflow") {
        CrashReporter::install();
        return descend(nullptr, 1L << 40);
    } else if (mode == u"stack-overflow-worker") {
        CrashReporter::install();
        std::thread worker([] {
            CrashReporter::prepareThread();
            (void)descend(nullptr, 1L << 40);
        });
        worker.join();
    } else if (mode == u"stack-overflow-serial-worker") {
        CrashReporter::install();
        SerialWorker worker;
        worker.run([] { return descend(nullptr, 1L << 40); }).waitForFinished();
    } else if (mode == u"throw-int") {
        CrashReporter::install();
        throw 42;
    } else if (mode == u"throw-silent") {
        CrashReporter::install();
        throw SilentError();
    } else if (mode == u"throw-runtime") {
        CrashReporter::install();
        throw std::runtime_error("disk on fire");
    } else if (mode == u"keychain-identity") {
        return keychainIdentity();
    } else if (mode == u"keychain-get") {
        return keychainGet(args.value(1));
    } else if (mode == u"keychain-real") {
        return keychainReal(args.value(1), args.value(2));
    } else if (mode == u"settings-save-cut-off") {
        return saveSettingsCutOff(args.value(1));
    } else if (mode == u"end-dropping-waiting-jobs") {
        return endWithWaitingJobs(ProgramWorker::AtEnd::dropQueued);
    } else if (mode == u"end-running-waiting-jobs") {
        return endWithWaitingJobs(ProgramWorker::AtEnd::runQueued);
    } else if (mode == u"program-dir") {
        // Answers once told to, so the test can do to the program's file what it likes first.
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return 1;
        print(paths::programDir());
        return 0;
    } else if (mode == u"settings-open") {
        print(UserDefaults::atPath(args.value(1))->contains(u"blob") ? u"opened"_s : u"empty"_s);
        return 0;
    }
    std::fprintf(stderr, "supportchild: unknown mode\n");
    return 2;
}
