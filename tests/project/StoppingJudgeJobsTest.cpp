/*
 * Checks that waiting for the stopping jobs of an edit folder ends only when the last of them has
 * exited. Jobs are registered per folder, the wait runs as a coroutine, and timers report the
 * exits while it is pending. A job leaves its folder's count through its exit, without a call to
 * unregister it.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/Job.h"
#include "project/CutRegistry.h"

#include <QDir>
#include <QTest>
#include <QTimer>

#include <QCoroTask>

using namespace lumvarde;
using namespace lumvarde::execution;
using project::CutRegistry;
using support::EditFolder;
using namespace Qt::StringLiterals;

namespace {

// A job whose child runs until the test ends it.
struct RunningJob
{
    explicit RunningJob(const QString &step) : job(step)
    {
        lifetime = job.makeProcessLifetime();
        lifetime->markRunning();
    }
    Job job;
    std::shared_ptr<EngineProcessLifetime> lifetime;
};

// Tells whether both jobs had exited at the moment the wait ended. The folder is copied into the
// coroutine, but the jobs are plain pointers and must outlive the task.
QCoro::Task<bool> awaitFolder(QString editDir, RunningJob *a, RunningJob *b)
{
    co_await CutRegistry::awaitStoppingJobs(EditFolder(editDir));
    co_return !a->lifetime->isRunning() && !b->lifetime->isRunning();
}

} // namespace

class StoppingJudgeJobsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<test::TempDir>();
        QVERIFY(QDir().mkpath(m_dir->filePath(u"p/a/edit"_s)));
        QVERIFY(QDir().mkpath(m_dir->filePath(u"p/b/edit"_s)));
        m_edit = m_dir->filePath(u"p/a/edit"_s);
        m_other = m_dir->filePath(u"p/b/edit"_s);
    }

    void stoppingJobsAreAwaited()
    {
        test::await(CutRegistry::awaitStoppingJobs(EditFolder(m_edit))); // none: returns at once

        RunningJob first(u"judge"_s);
        RunningJob second(u"judge"_s);
        CutRegistry::registerStoppingJob(&first.job, EditFolder(m_edit));
        // The same job under another spelling of the same folder counts once, so three
        // registrations make two jobs.
        CutRegistry::registerStoppingJob(&first.job, EditFolder(m_edit + u"/"_s));
        CutRegistry::registerStoppingJob(&second.job, EditFolder(m_edit));
        QCOMPARE(CutRegistry::stoppingJobCount(EditFolder(m_edit)), 2);
        QCOMPARE(CutRegistry::stoppingJobCount(EditFolder(m_other)), 0);

        // The second exits first; the wait still holds out for both.
        QTimer::singleShot(20, [&] { second.lifetime->exited(); });
        // A wait that ended with the exit at 20 ms would find the first job still running and
        // return false.
        QTimer::singleShot(60, [&] { first.lifetime->exited(); });
        QVERIFY(test::await(awaitFolder(m_edit, &first, &second)));
        QCOMPARE(CutRegistry::stoppingJobCount(EditFolder(m_edit)), 0);
    }

    void aJobThatAlreadyExitedLeavesAtOnce()
    {
        // This job never gets a process lifetime marked as running, so registering it adds nothing
        // to wait for.
        Job job(u"judge"_s);
        CutRegistry::registerStoppingJob(&job, EditFolder(m_edit));
        QCOMPARE(CutRegistry::stoppingJobCount(EditFolder(m_edit)), 0);
        test::await(CutRegistry::awaitStoppingJobs(EditFolder(m_edit)));
    }

private:
    std::unique_ptr<test::TempDir> m_dir;
    QString m_edit;
    QString m_other;
};

LUMVARDE_TEST(StoppingJudgeJobsTest)
#include "StoppingJudgeJobsTest.moc"
