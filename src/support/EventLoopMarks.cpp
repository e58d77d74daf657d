/*
 * Measures how long one thread's GLib event loop stays away from polling and writes the stretches
 * to a memory-mapped file. install() runs on the thread to be watched and puts markedPoll() in
 * place of the context's poll function. From then on, each poll on that thread closes the
 * stretches that end there, adds the long ones to a ring of entries, and updates the state of the
 * stretch still open. longest() reads the ring and that state, and can do so from another thread,
 * with atomics in the header ordering the two sides.
 */
#include "support/EventLoopMarks.h"

#include "support/Log.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QLibrary>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

namespace lumvarde::support::eventloopmarks {

namespace {

// The start of the mapped file, followed directly by the ring of entries. The layout is a file
// format, so its size is pinned: 8 bytes of magic, two 4-byte numbers, nine 8-byte fields and 40
// reserved bytes make 128. A new field should come out of the reserved space.
struct MarksHeader
{
    char magic[8];
    std::uint32_t version;
    std::uint32_t capacity;
    // Counts the entries ever written and does not wrap at the capacity; the slot is this count
    // modulo kCapacity.
    std::atomic<std::uint64_t> written;
    // Odd while the plain fields below are being changed, even when they are consistent.
    std::atomic<std::uint64_t> sequence;
    std::uint64_t away;
    std::uint64_t sleeping;
    // The away pair starts when any poll returns, the busy pair only when a poll that could sleep
    // returns.
    std::int64_t awaySinceNs;
    std::int64_t awaySinceCpuNs;
    std::int64_t busySinceNs;
    std::int64_t busySinceCpuNs;
    // Stays 0 until noteFirstFrame() is called.
    std::atomic<std::int64_t> firstFrameNs;
    std::uint64_t reserved[5];
};
static_assert(sizeof(MarksHeader) == 128);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

struct MarksEntry
{
    std::uint64_t kind;
    std::int64_t beginNs;
    std::int64_t endNs;
    std::int64_t cpuNs;
};
static_assert(sizeof(MarksEntry) == 32);

constexpr char kMarksMagic[8] = {'L', 'V', 'L', 'O', 'O', 'P', 'S', '\0'};
constexpr std::int64_t kShortestNs = std::int64_t(kShortestMs) * 1000000;

// GLib's poll hook, looked up at run time: the program links no GLib of its own, Qt brings it.
// GPollFD is laid out as struct pollfd on Unix.
using PollFunc = int (*)(pollfd *, unsigned, int);
using DefaultContext = void *(*)();
using GetPollFunc = PollFunc (*)(void *);
using SetPollFunc = void (*)(void *, PollFunc);

// Null until install() has succeeded, which is how the other functions know whether there is
// anything to work on. The mapping is kept until the process ends.
MarksHeader *marksHeader = nullptr;
MarksEntry *marksEntries = nullptr;
PollFunc marksPoll = nullptr;
pthread_t marksThread;
// install() replaces this with the watched thread's own clock, since CLOCK_THREAD_CPUTIME_ID means
// whichever thread asks.
clockid_t marksCpuClock = CLOCK_THREAD_CPUTIME_ID;

int plainPoll(pollfd *fds, unsigned count, int timeout)
{
    return ::poll(fds, nfds_t(count), timeout);
}

std::int64_t marksClockNs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The watched thread's CPU time, read from any thread.
std::int64_t threadCpuNs()
{
    return marksClockNs(marksCpuClock);
}

void recordStretch(Kind kind, std::int64_t beginNs, std::int64_t endNs, std::int64_t cpu)
{
    if (endNs - beginNs < kShortestNs)
        return;
    // Only the watched thread writes, so a relaxed load of its own count is enough. The release
    // store comes after the entry is filled, so a reader that sees the new count also sees the
    // entry.
    const std::uint64_t at = marksHeader->written.load(std::memory_order_relaxed);
    marksEntries[at % kCapacity] = {static_cast<std::uint64_t>(kind), beginNs, endNs, cpu};
    marksHeader->written.store(at + 1, std::memory_order_release);
}

// The state changes between two odd-even steps of the sequence, so a reader sees it whole.
template <typename Change> void changeState(Change change)
{
    const std::uint64_t sequence = marksHeader->sequence.load(std::memory_order_relaxed);
    marksHeader->sequence.store(sequence + 1, std::memory_order_relaxed);
    // Keeps the changes below from becoming visible ahead of the odd number that announces them.
    std::atomic_thread_fence(std::memory_order_release);
    change(*marksHeader);
    marksHeader->sequence.store(sequence + 2, std::memory_order_release);
}

// Every look of the loop for events passes here: with a timeout of 0 it only checks, else it
// sleeps until an event comes or the timeout ends.
int markedPoll(pollfd *fds, unsigned count, int timeout)
{
    // The marks have a single writer, so a poll from another thread goes straight to the real
    // function and leaves no trace.
    if (!pthread_equal(pthread_self(), marksThread))
        return marksPoll(fds, count, timeout);
    // A negative timeout waits without limit, so it counts as sleeping too.
    const bool sleeps = timeout != 0;
    const std::int64_t arrived = nowNs();
    const std::int64_t arrivedCpu = threadCpuNs();
    recordStretch(Kind::Away, marksHeader->awaySinceNs, arrived, arrivedCpu - marksHeader->awaySinceCpuNs);
    // A poll that only checks does not end this stretch. With 20 ms of work, a check, 25 ms more
    // work and then a sleeping poll, Away gets 20 and 25 while WithoutRest gets one stretch of at
    // least 45.
    if (sleeps)
        recordStretch(Kind::WithoutRest, marksHeader->busySinceNs, arrived,
                      arrivedCpu - marksHeader->busySinceCpuNs);
    changeState([sleeps](MarksHeader &header) {
        header.away = 0;
        header.sleeping = sleeps ? 1 : 0;
    });
    const int result = marksPoll(fds, count, timeout);
    const std::int64_t left = nowNs();
    const std::int64_t leftCpu = threadCpuNs();
    changeState([sleeps, left, leftCpu](MarksHeader &header) {
        header.away = 1;
        header.sleeping = 0;
        header.awaySinceNs = left;
        header.awaySinceCpuNs = leftCpu;
        // After a mere check the busy start is left alone, so the stretch runs on across it.
        if (sleeps) {
            header.busySinceNs = left;
            header.busySinceCpuNs = leftCpu;
        }
    });
    return result;
}

} // namespace

std::int64_t nowNs()
{
    return marksClockNs(CLOCK_MONOTONIC);
}

bool installFromEnvironment()
{
    const QString path = qEnvironmentVariable("LUMVARDE_EVENT_LOOP_MARKS");
    if (path.isEmpty())
        return false;
    return install(path);
}

bool install(const QString &path)
{
    if (marksHeader) {
        qCWarning(Log::app) << "event loop marks: already installed";
        return false;
    }
    // The marks depend on GLib's poll hook, so the thread must already have a GLib dispatcher;
    // inherits() also accepts classes derived from it.
    auto *dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib")) {
        qCWarning(Log::app) << "event loop marks: this thread's event loop is not GLib's";
        return false;
    }
    QLibrary glib(QStringLiteral("glib-2.0"), 0);
    const auto defaultContext = reinterpret_cast<DefaultContext>(glib.resolve("g_main_context_default"));
    const auto getPoll = reinterpret_cast<GetPollFunc>(glib.resolve("g_main_context_get_poll_func"));
    const auto setPoll = reinterpret_cast<SetPollFunc>(glib.resolve("g_main_context_set_poll_func"));
    if (!defaultContext || !getPoll || !setPoll) {
        qCWarning(Log::app) << "event loop marks: GLib's poll hook is missing";
        return false;
    }
    // Only the marks file of a benchmark: made once, before the loop runs.
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes this fail if the path already exists, so an earlier file is not overwritten.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(Log::app) << "event loop marks: the file cannot be made:" << std::strerror(errno);
        return false;
    }
    const std::size_t size = sizeof(MarksHeader) + sizeof(MarksEntry) * kCapacity;
    // The file gets its full size before it is mapped, because touching a mapped page beyond the
    // end of a file raises SIGBUS. The mapping outlives the descriptor.
    void *mapped = ::ftruncate(fd, off_t(size)) == 0
                       ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : MAP_FAILED;
    ::close(fd);
    if (mapped == MAP_FAILED) {
        qCWarning(Log::app) << "event loop marks: the file cannot be mapped:" << std::strerror(errno);
        return false;
    }
    // Touched now, so the loop never waits for a page of it.
    std::memset(mapped, 0, size);
    auto *header = static_cast<MarksHeader *>(mapped);
    std::memcpy(header->magic, kMarksMagic, sizeof kMarksMagic);
    header->version = 1;
    header->capacity = kCapacity;
    marksThread = pthread_self();
    // Must come before the first threadCpuNs() below, which reads this clock.
    pthread_getcpuclockid(marksThread, &marksCpuClock);
    // The loop is not inside a poll yet, so both stretches begin now and the time up to the first
    // poll is counted.
    header->away = 1;
    header->awaySinceNs = header->busySinceNs = nowNs();
    header->awaySinceCpuNs = header->busySinceCpuNs = threadCpuNs();
    marksEntries = reinterpret_cast<MarksEntry *>(static_cast<char *>(mapped) + sizeof(MarksHeader));
    marksHeader = header;
    void *context = defaultContext();
    // The old function has to be stored before the hook is set, since markedPoll() calls through
    // it.
    marksPoll = getPoll(context);
    if (!marksPoll)
        marksPoll = &plainPoll;
    setPoll(context, &markedPoll);
    return true;
}

void noteFirstFrame()
{
    if (!marksHeader)
        return;
    std::int64_t unset = 0;
    // Succeeds only while the field is still 0, so later calls keep the first time.
    marksHeader->firstFrameNs.compare_exchange_strong(unset, nowNs());
}

Longest longest(Kind kind, std::int64_t sinceNs, std::int64_t untilNs)
{
    Longest best;
    if (!marksHeader)
        return best;
    // Cuts a stretch to the asked window and shares out its CPU time evenly: of 100 ms with 40 ms
    // of CPU, a window that keeps 25 ms counts 10 ms of CPU.
    const auto consider = [&](std::int64_t beginNs, std::int64_t endNs, std::int64_t cpu) {
        const std::int64_t begin = std::max(beginNs, sinceNs);
        const std::int64_t end = std::min(endNs, untilNs);
        if (end <= begin)
            return;
        const double wallMs = double(end - begin) / 1e6;
        // The CPU time of a cut stretch in the part that is left.
        if (wallMs > best.wallMs)
            best = {wallMs, double(cpu) / 1e6 * (double(end - begin) / double(endNs - beginNs))};
    };
    const std::uint64_t written = marksHeader->written.load(std::memory_order_acquire);
    // Once the ring has wrapped, the oldest entry left is kCapacity back: with kCapacity + 3
    // written, reading starts at 3.
    for (std::uint64_t at = written > kCapacity ? written - kCapacity : 0; at < written; ++at) {
        const MarksEntry &entry = marksEntries[at % kCapacity];
        if (entry.kind == static_cast<std::uint64_t>(kind))
            consider(entry.beginNs, entry.endNs, entry.cpuNs);
    }
    // The stretch still going on.
    std::uint64_t away = 0;
    std::uint64_t sleeping = 0;
    std::int64_t sinceNsOfKind = 0;
    std::int64_t sinceCpuOfKind = 0;
    // Copies the state and tries again if the sequence was odd or moved meanwhile, so the times
    // and flags belong to one moment.
    for (;;) {
        const std::uint64_t sequence = marksHeader->sequence.load(std::memory_order_acquire);
        if (sequence % 2 != 0)
            continue;
        away = marksHeader->away;
        sleeping = marksHeader->sleeping;
        sinceNsOfKind = kind == Kind::Away ? marksHeader->awaySinceNs : marksHeader->busySinceNs;
        sinceCpuOfKind = kind == Kind::Away ? marksHeader->awaySinceCpuNs : marksHeader->busySinceCpuNs;
        std::atomic_thread_fence(std::memory_order_acquire);
        if (marksHeader->sequence.load(std::memory_order_relaxed) == sequence)
            break;
    }
    // During a poll that only checks, away is 0 but sleeping is too, so WithoutRest is still going
    // on.
    const bool goingOn = kind == Kind::Away ? away != 0 : sleeping == 0;
    // The open stretch is measured up to now and, unlike the recorded ones, has no shortest
    // length.
    if (goingOn)
        consider(sinceNsOfKind, nowNs(), threadCpuNs() - sinceCpuOfKind);
    return best;
}

} // namespace lumvarde::support::eventloopmarks
