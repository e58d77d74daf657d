#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace lumvarde::support {

// Large blocks (a long cut's text, its encoded copy, a decoded picture) are mapped one by one and
// handed back to the system when freed. By default the C library raises that threshold each time
// such a block is freed, after which every later one of that size is carved out of a thread's
// heap and leaves it that much larger for good. Call it once, first thing in main.
void keepLargeBlocksMapped();

// Hands memory the program freed back to the system, once the work has paused: the C library
// keeps freed small blocks of each thread's heap for reuse, so a worker that parsed a long cut or
// decoded frames leaves the process larger long after the work's results are gone. Giving them
// back walks every heap and holds each one while it does, the GUI thread's too, so a burst of
// requests is answered by one release, on a thread of its own, after a second without requests.
void releaseFreedMemory();

// Runs an action on a thread of its own once `quiet` passed without a request: a burst of
// requests runs it once. The thread ends with the object.
class QuietAction
{
public:
    QuietAction(std::chrono::milliseconds quiet, std::function<void()> action);
    ~QuietAction();
    QuietAction(const QuietAction &) = delete;
    QuietAction &operator=(const QuietAction &) = delete;

    void request();
    // How often the action ran.
    [[nodiscard]] std::uint64_t runs() const;

private:
    void loop();

    const std::chrono::milliseconds m_quiet;
    const std::function<void()> m_action;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::chrono::steady_clock::time_point m_lastRequest;
    bool m_pending = false;
    bool m_ending = false;
    std::uint64_t m_runs = 0;
    std::thread m_thread;
};

} // namespace lumvarde::support
