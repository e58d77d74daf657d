/*
 * Holds a shared reference to each stopping job in a process-wide list while a coroutine awaits
 * its exit, then drops that reference.
 */
#include "execution/RetiredJobs.h"

#include "execution/Job.h"

#include <QList>

#include <QCoroTask>

namespace lumvarde::execution {

namespace {

QList<std::shared_ptr<Job>> &stoppingJobs()
{
    static QList<std::shared_ptr<Job>> jobs;
    return jobs;
}

QCoro::Task<> keepUntilExit(std::shared_ptr<Job> job)
{
    stoppingJobs().append(job);
    QCoro::Task<> exit = job->awaitExit();
    co_await std::move(exit);
    stoppingJobs().removeOne(job);
}

} // namespace

void holdUntilExit(std::shared_ptr<Job> job)
{
    // A discarded QCoro task still runs on to its end.
    keepUntilExit(std::move(job));
}

} // namespace lumvarde::execution
