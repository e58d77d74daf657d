#include "support/FreedMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lumvarde::support {

namespace {

// Blocks from this size on are mapped on their own.
constexpr int kMappedFromBytes = 256 * 1024;

} // namespace

void keepLargeBlocksMapped()
{
#if defined(__GLIBC__)
    // A fixed threshold also keeps the C library from raising it later.
    ::mallopt(M_MMAP_THRESHOLD, kMappedFromBytes);
#endif
}

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    // Never destroyed: workers may still ask while the process ends.
    static auto *const release = new QuietAction(std::chrono::seconds(1), [] { ::malloc_trim(0); });
    release->request();
#endif
}

QuietAction::QuietAction(std::chrono::milliseconds quiet, std::function<void()> action)
    : m_quiet(quiet), m_action(std::move(action)), m_thread([this] { loop(); })
{
}

QuietAction::~QuietAction()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void QuietAction::request()
{
    {
        const std::lock_guard lock(m_mutex);
        m_lastRequest = std::chrono::steady_clock::now();
        m_pending = true;
    }
    m_wake.notify_all();
}

std::uint64_t QuietAction::runs() const
{
    const std::lock_guard lock(m_mutex);
    return m_runs;
}

void QuietAction::loop()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_pending || m_ending; });
        // Each request that comes meanwhile moves the moment on.
        while (!m_ending && std::chrono::steady_clock::now() < m_lastRequest + m_quiet)
            m_wake.wait_until(lock, m_lastRequest + m_quiet);
        if (m_ending)
            return;
        m_pending = false;
        lock.unlock();
        m_action();
        lock.lock();
        ++m_runs;
    }
}

} // namespace lumvarde::support
