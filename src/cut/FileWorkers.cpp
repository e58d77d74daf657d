#include "cut/FileWorkers.h"

#include <array>
#include <cstddef>

namespace lumvarde::cut {

support::ProgramWorker &fileWorker(FileWork work)
{
    using AtEnd = support::ProgramWorker::AtEnd;
    static std::array<support::ProgramWorker, std::size_t(FileWork::keyframes) + 1> workers{
        support::ProgramWorker(AtEnd::dropQueued), // cutList
        support::ProgramWorker(AtEnd::dropQueued), // keepMore
        support::ProgramWorker(AtEnd::dropQueued), // trackedJobs
        support::ProgramWorker(AtEnd::dropQueued), // forceCutProofs
        support::ProgramWorker(AtEnd::runQueued),  // segmentEdits
        support::ProgramWorker(AtEnd::dropQueued), // frameStrip
        support::ProgramWorker(AtEnd::dropQueued), // keyframes
    };
    return workers[std::size_t(work)];
}

} // namespace lumvarde::cut
