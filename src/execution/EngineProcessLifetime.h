#pragma once

#include <QCoroTask>
#include <QPromise>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace lumvarde::execution {

// Whether one engine child still runs, shared by the runner that starts it and the Job that
// reports on it. The job's output stream may end before the child does (a cancelled child is
// interrupted, then killed after a grace period); a run that must not overlap the child waits
// here.
//
// The runner calls markRunning() just before it launches the child and exited() once the child
// has ended or its launch failed; both may be called from any thread. `changed` is told after
// every change, outside the lock, and must only schedule work (the job's callback posts a refresh
// to the GUI thread).
class EngineProcessLifetime
{
public:
    explicit EngineProcessLifetime(std::function<void()> changed = {});
    EngineProcessLifetime(const EngineProcessLifetime &) = delete;
    EngineProcessLifetime &operator=(const EngineProcessLifetime &) = delete;

    void markRunning();
    // Resumes every waiter, in arrival order. Calling it again resumes nobody new. `code` is the
    // child's exit code (128 + the signal number for a signal) when it is known.
    void exited(std::optional<qint32> code = std::nullopt);
    [[nodiscard]] bool isRunning() const;
    // The exit code the last exited() gave; none before, or when it was not known.
    [[nodiscard]] std::optional<qint32> exitCode() const;

    // Returns at once when the child is not running (also when it was never started); otherwise
    // when exited() is called. Awaited on a thread with an event loop, and resumed there. The
    // caller keeps the lifetime alive while it waits.
    QCoro::Task<> awaitExit();

private:
    mutable std::mutex m_lock;
    bool m_running = false;
    std::optional<qint32> m_exitCode;
    std::vector<QPromise<void>> m_exitWaiters;
    std::function<void()> m_changed;
};

} // namespace lumvarde::execution
