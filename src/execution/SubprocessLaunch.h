#pragma once

#include "execution/ProcessSpawn.h"
#include "execution/Subprocess.h"

#include <QObject>
#include <QProcessEnvironment>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace lumvarde::execution {

class ExitSignal;

// One tool started as the leader of its own process group, followed to its exit and stopped as a
// group: terminate (or the signal setTermination() names), kill after a delay (half a second
// unless set otherwise), and only then reaped. While the tool stays unreaped
// its process id, which is also the group's id, cannot be reused, so the group signals reach only
// this tool's own group.
//
// Lives on the thread that starts it and is driven by that thread's event loop; it waits for its
// own child only, never for "any child", so the rest of the application keeps reaping its own.
// After finish() it deletes itself once the tool has been reaped.
class SubprocessLaunch : public QObject
{
    Q_OBJECT
public:
    explicit SubprocessLaunch(QObject *parent = nullptr);
    ~SubprocessLaunch() override;

    struct PendingStart;

    // Asks the consent hook, then hands the start to the spawning thread and returns at once;
    // started() tells how it went, and the tool's exit is reported to `exit`. Throws
    // SubprocessError::cancelled() when the launch was cancelled before, or what the hook throws;
    // nothing runs then. A stop asked for while the tool starts reaches it once it runs.
    void start(const spawn::Request &request, std::shared_ptr<ExitSignal> exit,
               const ConsentHook &authorizeSend);

    // How the group is stopped: `firstSignal` to the whole group, then SIGKILL `killDelay` later
    // unless no member is left by then; a group that empties earlier is released at once. Set
    // before the start.
    void setTermination(int firstSignal, std::chrono::milliseconds killDelay);

    void markCancelled() { m_cancelled = true; }
    [[nodiscard]] bool isCancelled() const { return m_cancelled; }
    // The tool's process id (and group id); 0 before a successful start.
    [[nodiscard]] pid_t pgid() const { return m_pgid; }
    // The exit status (the signal number when a signal ended the tool), -1 when it could not be
    // read; 0 until the exit was seen.
    [[nodiscard]] qint32 status() const { return m_status; }
    [[nodiscard]] bool hasExited() const { return m_exited; }
    // Whether a signal ended the tool (status() is then its number).
    [[nodiscard]] bool endedBySignal() const { return m_endedBySignal; }
    // Whether this record sent the group a signal, so a signal exit may be its doing.
    [[nodiscard]] bool sentSignal() const { return m_sentSignal; }

    // Sends the terminate signal to the group once and schedules the kill; a group with no live
    // member is released at once.
    void beginTermination();
    // beginTermination(), then waits until the group has been released.
    [[nodiscard]] QCoro::Task<> terminateGroup();

    // The caller is done: the group is stopped if it still runs, and the record frees itself once
    // the tool has been reaped.
    void finish();

    // Kills every group started and not reaped yet; a tool still starting is killed once it runs.
    static void killAllGroups();
    // Sends the interrupt to every group started and not reaped yet (a tool still starting gets it
    // once it runs), for an orderly end at quit.
    static void interruptAllGroups();
    // Whether a tool is starting, or was started and not reaped yet.
    [[nodiscard]] static bool hasLiveGroups();

Q_SIGNALS:
    // The start was answered: 0 when the tool runs, else errno of the call that failed.
    void started(int error);
    // The tool has exited; status() and endedBySignal() tell how.
    void exited();
    void groupReleased();

private:
    void onStarted(spawn::Result result);
    void watchExit();
    void onExited(qint32 status, bool bySignal);
    void releaseGroup();
    void reapIfDone();

    int m_firstSignal;
    std::chrono::milliseconds m_killDelay;
    QTimer *m_killTimer = nullptr;
    bool m_releaseOnceEmpty = false;
    bool m_cancelled = false;
    bool m_endedBySignal = false;
    bool m_sentSignal = false;
    pid_t m_pgid = 0;
    qint32 m_status = 0;
    bool m_exited = false;
    bool m_terminating = false;
    bool m_released = false;
    bool m_reaped = false;
    bool m_finished = false;
    bool m_stopWhenStarted = false;
    int m_pidfd = -1;
    // A start handed over and not answered yet; shared with the spawning thread.
    std::shared_ptr<PendingStart> m_pending;
    QSocketNotifier *m_exitNotifier = nullptr;
    std::shared_ptr<ExitSignal> m_exit;
};

} // namespace lumvarde::execution
