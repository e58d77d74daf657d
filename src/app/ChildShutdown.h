#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace lumvarde::app {

// Ends the application's child process groups before the process exits, so that no engine step
// or tool keeps writing into a project once the application is gone: every group gets the
// interrupt, and what is still there after the grace period is killed.
class ChildShutdown
{
public:
    struct Groups
    {
        std::function<void()> interruptAll;
        std::function<bool()> anyLive;
        std::function<void()> killAll;
    };

    // The groups of every tool and engine step started through the shared launcher.
    [[nodiscard]] static Groups launchedGroups();

    ChildShutdown(Groups groups, std::chrono::milliseconds grace);

    // Interrupts, waits until no group is left or the grace has passed, then kills what is left
    // and gives the killed ones a moment to be reaped. Resumes on the calling thread's event loop.
    [[nodiscard]] QCoro::Task<> run() const;

private:
    Groups m_groups;
    std::chrono::milliseconds m_grace;
};

} // namespace lumvarde::app
