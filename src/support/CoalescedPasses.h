#pragma once

#include <utility>

namespace lumvarde::support {

// Work done in passes, one at a time, that may be asked for again while a pass runs: the asks
// that come during a pass fold into one more pass after it, however many there were.
//
//     if (!m_passes.enter())
//         co_return; // the running pass goes once more
//     do {
//         ...
//     } while (m_passes.again());
//     m_passes.leave();
class CoalescedPasses
{
public:
    // Starts the first pass; false while a pass runs, which is then asked to go once more.
    [[nodiscard]] bool enter()
    {
        if (m_running) {
            m_again = true;
            return false;
        }
        m_running = true;
        m_again = false;
        return true;
    }

    // Whether another pass was asked for since the current one began; the ask is taken.
    [[nodiscard]] bool again() { return std::exchange(m_again, false); }

    // The last pass ended: the next ask starts afresh.
    void leave()
    {
        m_running = false;
        m_again = false;
    }

    [[nodiscard]] bool running() const { return m_running; }

private:
    bool m_running = false;
    bool m_again = false;
};

} // namespace lumvarde::support
