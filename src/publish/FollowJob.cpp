/*
 * Ties a job to the run it works for and turns an unsuccessful end into an error. `followJob`
 * hands the job to the run, passes on its progress text while waiting and returns the final state,
 * from which `jobFailure` picks the error.
 */
#include "publish/FollowJob.h"

#include "support/Log.h"

namespace lumvarde::publish {

QCoro::Task<execution::Job::State> followJob(execution::RunGuard guard, std::shared_ptr<execution::Job> job)
{
    if (execution::Run *run = guard.run())
        run->setJob(job);
    // The callback asks the guard each time instead of keeping the pointer, since the run may be
    // withdrawn during the wait; the message is then dropped.
    const execution::Job::ProgressCallback progress = [guard](execution::Job *polled) {
        if (execution::Run *run = guard.run())
            run->setMessage(polled->messageText());
    };
    QCoro::Task<execution::Job::State> waiting = job->awaitTerminal(0.25, progress);
    const execution::Job::State ended = co_await std::move(waiting);
    co_return ended;
}

execution::EngineError jobFailure(const execution::Job::State &ended, const QString &module,
                                  const QString &noFinalState, const char *logAs)
{
    // Any other kind, or a failure without an error, falls through to the launch failure, which is
    // not logged even with `logAs`.
    if (ended.kind() == execution::Job::StateKind::Failed && ended.error()) {
        if (logAs)
            qCCritical(Log::engine).noquote()
                << logAs << "failed:" << Log::priv(ended.error()->description());
        return *ended.error();
    }
    return execution::EngineError::launchFailed(module, noFinalState);
}

} // namespace lumvarde::publish
