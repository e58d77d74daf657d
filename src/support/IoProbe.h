#pragma once

#include <QString>

#include <functional>

// A hook that tells which thread does the slow kinds of work the GUI thread must never do: reading
// the mount table, starting a process and reading a file of a project folder. The places that do
// them report here; nothing listens unless a test installs a listener, so the report costs one
// atomic load.
namespace lumvarde::support::IoProbe {

enum class Kind {
    mountTableRead,  // /proc/self/mountinfo opened for reading
    processStart,    // a child process spawned
    projectFileRead, // a whole file of a project folder read (projectfile::read)
};

// Called on the thread that does the work, with what it works on (the table's path, the program,
// the file's path).
using Listener = std::function<void(Kind kind, const QString &subject)>;

// Installs the one listener, or removes it with an empty function. Any thread.
void setListener(Listener listener);
// Reports work about to be done on the calling thread.
void report(Kind kind, const QString &subject);

} // namespace lumvarde::support::IoProbe
