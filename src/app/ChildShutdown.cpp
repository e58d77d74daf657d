/*
 * Ends child process groups in two rounds, interrupt then kill, each followed by a bounded polling
 * wait that suspends, so the event loop keeps turning; it finishes early once no group is live.
 */
#include "app/ChildShutdown.h"

#include "execution/Subprocess.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QTimer>

namespace lumvarde::app {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(25);
// After the kill the groups go at once; their reaping only needs the event loop to turn.
constexpr auto kReapAllowance = std::chrono::milliseconds(500);

// `anyLive` is held by reference across suspensions, so the caller must keep it alive until the
// task ends. A limit of 500 ms allows about 20 polls; zero returns without waiting.
QCoro::Task<> waitWhileLive(const std::function<bool()> &anyLive, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    while (anyLive() && !deadline.hasExpired()) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(kPollInterval);
        co_await timer;
    }
}

} // namespace

ChildShutdown::Groups ChildShutdown::launchedGroups()
{
    return Groups{&execution::interruptAllSubprocessGroups, &execution::hasLiveSubprocessGroups,
                  &execution::killAllSubprocessGroups};
}

ChildShutdown::ChildShutdown(Groups groups, std::chrono::milliseconds grace)
    : m_groups(std::move(groups)), m_grace(grace)
{
}

QCoro::Task<> ChildShutdown::run() const
{
    // Copies in the coroutine's frame keep the later steps independent of this object's lifetime.
    const Groups groups = m_groups;
    const auto grace = m_grace;
    if (!groups.anyLive())
        co_return;
    groups.interruptAll();
    QCoro::Task<> interrupted = waitWhileLive(groups.anyLive, grace);
    co_await std::move(interrupted);
    if (!groups.anyLive())
        co_return;
    groups.killAll();
    QCoro::Task<> reaped = waitWhileLive(groups.anyLive, kReapAllowance);
    co_await std::move(reaped);
}

} // namespace lumvarde::app
