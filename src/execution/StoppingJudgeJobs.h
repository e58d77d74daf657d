#pragma once

#include <QString>

#include <QCoroTask>

namespace lumvarde::execution {

class Job;

// Per edit folder, the pause-judge jobs that were told to stop but whose engine children may
// still be running. A new judge run, the adoption of a pre-filter result and a reload of the cut
// await the folder first, so nothing of a stopped run can still write into it. GUI thread only;
// entries live in memory and leave by themselves once their job's child has exited.
class StoppingJudgeJobs
{
public:
    // The same job registered twice for a folder is waited for once.
    static void registerJob(Job *job, const QString &editDir);
    // Returns once no stopping job is registered for the folder, jobs registered meanwhile
    // included. Never fails and has no time-out of its own.
    static QCoro::Task<> awaitExit(QString editDir);
    // How many stopping jobs the folder has now.
    [[nodiscard]] static int count(const QString &editDir);
};

} // namespace lumvarde::execution
