/*
 * Keeps, per canonical folder path, the jobs whose exit is still awaited, each with a watch
 * object. registerJob() files a job and starts a coroutine that waits for the exit, removes the
 * entry and then signals the watch; awaitExit() waits on one watch at a time and looks the table
 * up afresh after each. The table is a plain static without a lock, so its users must share one
 * thread.
 */
#include "execution/StoppingJudgeJobs.h"

#include "execution/Job.h"
#include "support/Paths.h"

#include <QHash>
#include <QPointer>

#include <QCoroSignal>

#include <memory>

namespace lumvarde::execution {

namespace {

// Stands for the task that waits for one job's exit; tells waiting callers when it is done.
class ExitWatch : public QObject
{
    Q_OBJECT

public:
    [[nodiscard]] static std::shared_ptr<ExitWatch> create()
    {
        return std::shared_ptr<ExitWatch>(new ExitWatch, [](ExitWatch *watch) { watch->deleteLater(); });
    }
    void markDone()
    {
        m_done = true;
        Q_EMIT done();
    }
    [[nodiscard]] bool isDone() const { return m_done; }

Q_SIGNALS:
    void done();

private:
    ExitWatch() = default;
    bool m_done = false;
};

using FolderJobs = QHash<const Job *, std::shared_ptr<ExitWatch>>;

QHash<QString, FolderJobs> &table()
{
    static QHash<QString, FolderJobs> byEditDir;
    return byEditDir;
}

QCoro::Task<> watchExit(QPointer<Job> job, const Job *identity, QString key, std::shared_ptr<ExitWatch> watch)
{
    if (job)
        co_await job->awaitExit();
    auto &byEditDir = table();
    // The pointer is only a key here: the job may be gone by now. The folder is looked up again
    // because the table can change during the wait.
    if (auto it = byEditDir.find(key); it != byEditDir.end()) {
        it->remove(identity);
        if (it->isEmpty())
            byEditDir.erase(it);
    }
    // Last, after the entry is gone: a resumed waiter searches the table again, and a finished
    // watch still in it would keep that loop turning without ever suspending.
    watch->markDone();
}

} // namespace

void StoppingJudgeJobs::registerJob(Job *job, const QString &editDir)
{
    if (!job)
        return;
    const QString key = support::paths::canonicalFolderPath(editDir);
    FolderJobs &jobs = table()[key];
    if (jobs.contains(job))
        return;
    auto watch = ExitWatch::create();
    // Stored before the watch starts: a job that has already exited removes itself at once.
    jobs.insert(job, watch);
    watchExit(QPointer<Job>(job), job, key, watch);
}

QCoro::Task<> StoppingJudgeJobs::awaitExit(QString editDir)
{
    const QString key = support::paths::canonicalFolderPath(editDir);
    for (;;) {
        const auto it = table().constFind(key);
        if (it == table().cend() || it->isEmpty())
            co_return;
        const std::shared_ptr<ExitWatch> watch = it->cbegin().value();
        if (!watch->isDone())
            co_await qCoro(watch.get(), &ExitWatch::done, std::chrono::milliseconds(-1));
    }
}

int StoppingJudgeJobs::count(const QString &editDir)
{
    const auto it = table().constFind(support::paths::canonicalFolderPath(editDir));
    return it == table().cend() ? 0 : int(it->size());
}

} // namespace lumvarde::execution

#include "StoppingJudgeJobs.moc"
