#pragma once

#include "execution/EngineError.h"
#include "execution/Job.h"
#include "execution/Run.h"

#include <QString>

#include <QCoroTask>

#include <memory>

namespace lumvarde::publish {

// Waits for `job` as the work of the guard's run: while the guard is current the run holds the job
// (so cancelling the run stops it) and shows the job's progress line. Ends with the job's final
// state; the caller checks the guard again before it applies anything.
QCoro::Task<execution::Job::State> followJob(execution::RunGuard guard, std::shared_ptr<execution::Job> job);

// Why a job that ended without success failed: the engine's error, or a launch failure of `module`
// saying `noFinalState` when the job stopped without one. With `logAs`, the engine's error is logged
// as the failure of that step.
[[nodiscard]] execution::EngineError jobFailure(const execution::Job::State &ended, const QString &module,
                                                const QString &noFinalState, const char *logAs = nullptr);

} // namespace lumvarde::publish
