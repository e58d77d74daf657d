#include "cut/FileWorkers.h"

#include <array>
#include <cerrno>
#include <cstddef>

#include <sys/resource.h>
#include <unistd.h>

namespace lumvarde::cut {

namespace {

// The niceness of background picture work: a thread at 0 outweighs it about ten to one.
constexpr int kBackgroundNiceness = 10;

} // namespace

void yieldToInteractiveThreads()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    // On Linux the niceness of one thread: its id stands for the process's.
    const auto thread = id_t(::gettid());
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && now < kBackgroundNiceness)
        static_cast<void>(::setpriority(PRIO_PROCESS, thread, kBackgroundNiceness));
}

support::ProgramWorker &fileWorker(FileWork work)
{
    using AtEnd = support::ProgramWorker::AtEnd;
    static std::array<support::ProgramWorker, std::size_t(FileWork::pauseRows) + 1> workers{
        support::ProgramWorker(AtEnd::dropQueued), // cutList
        support::ProgramWorker(AtEnd::dropQueued), // keepMore
        support::ProgramWorker(AtEnd::dropQueued), // trackedJobs
        support::ProgramWorker(AtEnd::dropQueued), // forceCutProofs
        support::ProgramWorker(AtEnd::runQueued),  // segmentEdits
        support::ProgramWorker(AtEnd::dropQueued), // frameStrip
        support::ProgramWorker(AtEnd::dropQueued), // keyframes
        support::ProgramWorker(AtEnd::dropQueued), // pauseRows
    };
    return workers[std::size_t(work)];
}

} // namespace lumvarde::cut
