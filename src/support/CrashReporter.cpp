#include "support/CrashReporter.h"

#include "support/Log.h"
#include "support/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <typeinfo>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

#ifndef LUMVARDE_VERSION
#define LUMVARDE_VERSION ""
#endif

namespace lumvarde::support::CrashReporter {

namespace {

constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGILL, SIGBUS, SIGFPE, SIGTRAP};
constexpr int kMaxFrames = 128;

std::mutex g_installLock;
bool g_installed = false;

// Everything the signal handler touches. It is all in static storage and filled by install(), so
// the handler never allocates, locks or formats through a library.
char g_signalLogPath[1024];
constexpr char kMarker[] = "\n=== Lumvarde fatal signal ===\nsignal: ";
constexpr char kNewline = '\n';
void *g_backtrace[kMaxFrames];
char g_signalNumberScratch[16];
// A stack overflow leaves no room to run a handler on the faulting stack.
alignas(16) unsigned char g_altStack[65536];

void writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        size -= size_t(written);
    }
}

extern "C" void onFatalSignal(int signalNumber)
{
    if (g_signalLogPath[0] != '\0') {
        const int fd = ::open(g_signalLogPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            writeAll(fd, kMarker, sizeof kMarker - 1);
            char *const end = g_signalNumberScratch + sizeof g_signalNumberScratch;
            char *digit = end;
            unsigned value = signalNumber < 0 ? 0u : unsigned(signalNumber);
            do {
                *--digit = char('0' + value % 10);
                value /= 10;
            } while (value != 0 && digit > g_signalNumberScratch);
            writeAll(fd, digit, size_t(end - digit));
            writeAll(fd, &kNewline, 1);
            const int frames = ::backtrace(g_backtrace, kMaxFrames);
            ::backtrace_symbols_fd(g_backtrace, frames, fd);
            ::close(fd);
        }
    }
    // Die by the same signal, so the parent and the system's own crash handling see what happened.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

QString timestamp()
{
    // ISO 8601 in UTC without colons, so it can be part of a file name: 2026-05-04T203015Z.
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).remove(u':');
}

QString versionText()
{
    const QString shortVersion = QString::fromLatin1(LUMVARDE_VERSION);
    return u"%1 (%2)"_s.arg(shortVersion.isEmpty() ? u"?"_s : shortVersion, u"?"_s);
}

QString demangled(const char *name)
{
    int status = 0;
    char *readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    QString text = QString::fromUtf8(status == 0 && readable ? readable : name);
    std::free(readable);
    return text;
}

QStringList callStackSymbols()
{
    void *frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    QStringList lines;
    if (char **symbols = ::backtrace_symbols(frames, count)) {
        for (int i = 0; i < count; ++i)
            lines << QString::fromLocal8Bit(symbols[i]);
        std::free(symbols);
    }
    return lines;
}

void writeExceptionLog(const std::exception_ptr &exception)
{
    QString name = u"<unknown>"_s;
    if (const std::type_info *type = abi::__cxa_current_exception_type())
        name = demangled(type->name());
    QString reason;
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception &error) {
        reason = QString::fromUtf8(error.what());
    } catch (...) {
    }
    if (reason.isEmpty())
        reason = u"<none>"_s;

    const QString stamp = timestamp();
    QString text;
    text += u"=== Lumvarde uncaught NSException ===\n"_s;
    text += u"timestamp: "_s + stamp + u'\n';
    text += u"app: "_s + versionText() + u'\n';
    text += u"name: "_s + name + u'\n';
    text += u"reason: "_s + reason + u'\n';
    // C++ exceptions carry no user-info dictionary, so that line never appears.
    text += u"callStackSymbols:\n"_s;
    for (const QString &line : callStackSymbols())
        text += line + u'\n';

    const QString dir = crashLogsDirectory();
    (void)paths::ensurePrivateDirectory(dir);
    const auto failure =
        paths::writeFileAtomically(dir + u"/crash-"_s + stamp + u".log"_s, text.toUtf8(), {.mode = 0600});
    if (failure)
        qCCritical(Log::crash).noquote()
            << u"Failed to write NSException crash log: %1"_s.arg(Log::priv(*failure));
}

[[noreturn]] void onTerminate()
{
    // Anything that goes wrong while writing must not bring us back here.
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true)) {
        if (const std::exception_ptr exception = std::current_exception()) {
            try {
                writeExceptionLog(exception);
            } catch (...) {
            }
        }
    }
#if defined(__GLIBCXX__)
    // What the process would have done without us: name the exception on stderr and abort.
    __gnu_cxx::__verbose_terminate_handler();
#endif
    std::abort();
}

QString withTilde(const QString &path)
{
    const QString home = QDir::homePath();
    if (home.size() > 1 && (path == home || path.startsWith(home + u'/')))
        return u'~' + path.mid(home.size());
    return path;
}

} // namespace

QString crashLogsDirectory()
{
    return paths::logsDir();
}

void install()
{
    std::lock_guard lock(g_installLock);
    if (g_installed)
        return;
    g_installed = true;

    const QString dir = crashLogsDirectory();
    // A failure shows later: the signal log then cannot be opened, the exception log not written.
    (void)paths::ensurePrivateDirectory(dir);

    // A path that does not fit is left out rather than cut, which would name some other file.
    const QByteArray signalLog = QFile::encodeName(dir + u"/signal-crash.log"_s);
    if (size_t(signalLog.size()) < sizeof g_signalLogPath)
        std::memcpy(g_signalLogPath, signalLog.constData(), size_t(signalLog.size()) + 1);
    else
        g_signalLogPath[0] = '\0';

    // The first backtrace() loads the unwinder, which allocates: do it now, not in the handler.
    void *warmUp[2];
    (void)::backtrace(warmUp, 2);

    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    stack.ss_flags = 0;
    ::sigaltstack(&stack, nullptr);

    std::set_terminate(onTerminate);

    for (const int signalNumber : kFatalSignals) {
        struct sigaction action
        {
        };
        action.sa_handler = onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_ONSTACK | SA_RESETHAND;
        if (::sigaction(signalNumber, &action, nullptr) != 0)
            ::signal(signalNumber, onFatalSignal);
    }

    qCInfo(Log::crash).noquote() << u"CrashReporter installed (logs: %1)"_s.arg(withTilde(dir));
}

namespace {

// A thread's own alternate stack, made on first use and given up when the thread ends. The main
// thread uses the static one that install() sets.
struct ThreadAltStack
{
    ThreadAltStack()
    {
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
            return; // the thread has one already
        memory = static_cast<unsigned char *>(std::malloc(kSize));
        if (!memory)
            return;
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = kSize;
        if (::sigaltstack(&stack, nullptr) != 0) {
            std::free(memory);
            memory = nullptr;
        }
    }
    ~ThreadAltStack()
    {
        if (!memory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        std::free(memory);
    }
    ThreadAltStack(const ThreadAltStack &) = delete;
    ThreadAltStack &operator=(const ThreadAltStack &) = delete;

    static constexpr size_t kSize = sizeof g_altStack;
    unsigned char *memory = nullptr;
};

} // namespace

void prepareThread()
{
    thread_local ThreadAltStack stack;
    (void)stack;
}

} // namespace lumvarde::support::CrashReporter
