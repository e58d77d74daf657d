#include "cut/FileWorkers.h"

#include <array>
#include <cstddef>

namespace lumvarde::cut {

support::SerialWorker &fileWorker(FileWork work)
{
    static std::array<support::SerialWorker, std::size_t(FileWork::keyframes) + 1> workers;
    return workers[std::size_t(work)];
}

} // namespace lumvarde::cut
