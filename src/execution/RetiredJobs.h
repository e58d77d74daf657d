#pragma once

#include <memory>

namespace lumvarde::execution {

class Job;

// Keeps a job that was told to stop alive until its child has exited, whoever dropped it, so the
// edit folder's wait always has the job to watch (the folder counts it as stopping through
// project::CutRegistry::retireJob).
void holdUntilExit(std::shared_ptr<Job> job);

} // namespace lumvarde::execution
