#pragma once

#include "execution/Job.h"
#include "execution/Run.h"

#include <QCoroTask>

#include <memory>

namespace lumvarde::publish {

// Waits for `job` as the work of the guard's run: while the guard is current the run holds the job
// (so cancelling the run stops it) and shows the job's progress line. Ends with the job's final
// state; the caller checks the guard again before it applies anything.
QCoro::Task<execution::Job::State> followJob(execution::RunGuard guard, std::shared_ptr<execution::Job> job);

} // namespace lumvarde::publish
