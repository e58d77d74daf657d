#pragma once

#include <QString>

// Leaves a plain record in the user's logs folder when the application dies:
//
// - an uncaught C++ exception writes "crash-<UTC stamp>.log" (one file per crash), then the
//   process ends as it would have without the reporter;
// - a fatal signal (SIGABRT, SIGSEGV, SIGILL, SIGBUS, SIGFPE, SIGTRAP) appends a record to
//   "signal-crash.log", written on an alternate stack with async-signal-safe calls only, and the
//   signal is raised again so the process still dies by it.
//
// The folder is private to the user (0700) and every log is 0600. Call install() once, early in
// main(); later calls do nothing. Nothing is ever uninstalled, rotated or deleted.
namespace lumvarde::support::CrashReporter {

// Safe to call again and from any thread. The alternate signal stack serves the calling thread.
void install();

// Gives the calling thread an alternate signal stack of its own, so that a stack overflow on it is
// recorded too. Every thread we start calls this first; calls after the first on a thread do nothing.
void prepareThread();

// $XDG_STATE_HOME/Lumvarde/Logs, computed on every call.
[[nodiscard]] QString crashLogsDirectory();

} // namespace lumvarde::support::CrashReporter
