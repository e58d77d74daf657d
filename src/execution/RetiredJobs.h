#pragma once

#include <QString>

#include <memory>

namespace lumvarde::execution {

class Job;

// Keeps a job that was told to stop alive until its child has exited, whoever dropped it, so the
// edit folder's wait always has the job to watch.
void holdUntilExit(std::shared_ptr<Job> job);

// Drops a run's job: its progress is no longer read and, while its child lives, the edit folder
// counts it as stopping until it exits.
void retireJob(const std::shared_ptr<Job> &job, const QString &editDir);

} // namespace lumvarde::execution
