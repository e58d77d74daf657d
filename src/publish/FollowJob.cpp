#include "publish/FollowJob.h"

namespace lumvarde::publish {

QCoro::Task<execution::Job::State> followJob(execution::RunGuard guard, std::shared_ptr<execution::Job> job)
{
    if (execution::Run *run = guard.run())
        run->setJob(job);
    const execution::Job::ProgressCallback progress = [guard](execution::Job *polled) {
        if (execution::Run *run = guard.run())
            run->setMessage(polled->messageText());
    };
    QCoro::Task<execution::Job::State> waiting = job->awaitTerminal(0.25, progress);
    const execution::Job::State ended = co_await std::move(waiting);
    co_return ended;
}

} // namespace lumvarde::publish
