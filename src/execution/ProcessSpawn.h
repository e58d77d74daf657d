#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <sys/types.h>

class QObject;

// The one place where the application starts a child process of its own: the child leads a new
// process group (so a whole tool, grandchildren included, can be stopped with one signal), sees
// exactly the three standard descriptors, starts with default signal handling and an empty signal
// mask, and is killed by the kernel when the thread that started it goes away (the parent-death
// signal), so a crash never leaves tools running. Every child is started by one thread of its own
// that lives as long as the application: the caller's thread hands the request over and either
// waits for the spawn call to return or (the GUI thread) is told its result later; nobody here
// waits for the child itself.
namespace lumvarde::execution::spawn {

struct Request
{
    // An absolute path, or a bare name that "/usr/bin/env" looks up in the PATH of `environment`
    // (a missing tool then ends with status 127).
    QString executablePath;
    QStringList arguments;
    // "NAME=value" entries: the child's whole environment.
    QStringList environment;
    std::optional<QString> workingDirectory;
    // Descriptors that become the child's 0, 1 and 2; -1 gives "/dev/null".
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    // Work that goes on while the user does (the engine's steps, the media tools): the child, and
    // everything it starts, runs at a lower scheduling priority than the application, so the
    // window keeps answering and drawing while such work takes every core.
    bool background = false;
};

struct Result
{
    pid_t pid = 0;
    // errno of the step that failed; 0 on success.
    int error = 0;
};

// Starts the child on the spawning thread and returns once it runs the program (or has failed
// to). The child is never waited for here: the caller owns its exit and its reaping. Any thread.
[[nodiscard]] Result startGroupLeader(const Request &request);

// Starts the child as startGroupLeader() does without waiting for it: `done` gets the result
// later, through the event loop of the calling thread, which must be the thread of `context`. The
// request's descriptors are copied before this returns, so the caller may close its own. Should
// `context` be gone when the child runs, nobody owns it: its group is killed and reaped.
// `spawned`, when given, sees the result first, on the spawning thread, before `done` is queued.
void startGroupLeaderLater(const Request &request, QObject *context, std::function<void(Result)> done,
                           std::function<void(Result)> spawned = {});

// Sees every request, on the caller's thread, just before its child is started; nullptr: nobody.
// A seam for tests, which record what each child is given; the application sets none.
using Observer = std::function<void(const Request &)>;
void setObserver(Observer observer);

// The small launcher that sets the parent-death signal before running the program; none when it
// is not installed beside the application, in which case children start without that signal.
[[nodiscard]] std::optional<QString> execShimPath();

} // namespace lumvarde::execution::spawn
