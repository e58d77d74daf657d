#include "TestMain.h"

#include "execution/Job.h"
#include "execution/Run.h"
#include "support/Detach.h"
#include "support/Property.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <QCoroTimer>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

namespace {

// Stands in for a model with one stored property.
class Holder : public QObject
{
    Q_OBJECT
    LUMVARDE_PROPERTY(Holder, QString, title, setTitle)
    LUMVARDE_READONLY_PROPERTY(Holder, int, count, setCount)

public:
    using QObject::QObject;
};

// Lets the event loop turn once, then settles the run as it finds it.
QCoro::Task<> settleAfter(RunGuard guard, QString *outcome)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!guard.still()) {
        *outcome = u"stale"_s;
        co_return;
    }
    guard.succeed(u"done"_s);
    *outcome = u"landed"_s;
}

} // namespace

class RunTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aLateAnswerOfAnEarlierRunDoesNotLand()
    {
        QObject owner;
        auto *run = new Run(&owner);
        QString first, second;
        support::detach(settleAfter(run->begin(), &first));
        const RunGuard current = run->begin();
        support::detach(settleAfter(current, &second));
        QTRY_COMPARE(second, u"landed"_s);
        QCOMPARE(first, u"stale"_s);
        QVERIFY(run->succeeded());
        QCOMPARE(run->message(), u"done"_s);
    }

    void cancellingStopsTheTokenTheJobAndEveryGuard()
    {
        Run run;
        const RunGuard guard = run.begin();
        auto job = std::make_shared<Job>(u"render"_s);
        auto reader = JobReader::create();
        job->attach(reader);
        run.setJob(job);
        QSignalSpy finished(&run, &Run::finished);
        run.cancel();
        QVERIFY(guard.token().isCancelled());
        QVERIFY(reader->isCancelled());
        QVERIFY(!guard.isCurrent());
        QVERIFY(run.cancelled());
        QCOMPARE(finished.size(), 1);
        QVERIFY(!guard.fail(u"late"_s));
        QVERIFY(run.cancelled());
        run.cancel(); // not running: nothing more
        QCOMPARE(finished.size(), 1);
    }

    // The caller's cancel handle is the generation's own; a cancelled generation stays the latest
    // (its clean-up still belongs to it) until the next one begins.
    void aGenerationBegunWithTheCallersHandleStopsWithIt()
    {
        Run run;
        const support::CancellationToken callers;
        const RunGuard guard = run.begin(callers);
        QVERIFY(guard.token() == callers);
        callers.cancel();
        QVERIFY(!guard.still());
        QVERIFY(guard.isLatest());
        const RunGuard next = run.begin();
        QVERIFY(!guard.isLatest());
        QVERIFY(next.still() && !(next.token() == callers));
    }

    void aGuardOutlivingItsOwnerIsStale()
    {
        auto *owner = new QObject;
        auto *run = new Run(owner);
        const RunGuard guard = run->begin();
        const RunGuard bare = RunGuard::of(owner);
        QVERIFY(guard.isCurrent() && bare.isCurrent());
        delete owner;
        QVERIFY(!guard.isCurrent());
        QVERIFY(!bare.isCurrent());
        QVERIFY(!guard.succeed());
    }

    void aFollowedJobLendsItsPercentAndMessage()
    {
        Run run;
        run.begin();
        auto job = std::make_shared<Job>(u"render"_s);
        run.setJob(job, true);
        job->apply(
            ProgressEvent::fromLine(R"({"event":"progress","step":"render","pct":40,"msg":"Rendering"})")
                .value());
        QCOMPARE(run.percent(), 40.0);
        QVERIFY(!run.message().isEmpty());
        run.setJob(nullptr);
        job->apply(ProgressEvent::fromLine(R"({"event":"progress","step":"render","pct":60})").value());
        QCOMPARE(run.percent(), 40.0);
        const RunGuard next = run.begin();
        QCOMPARE(run.percent(), 0.0);
        QVERIFY(run.message().isEmpty());
        QVERIFY(next.fail(u"Render failed"_s));
        QCOMPARE(run.errorText(), u"Render failed"_s);
    }

    void storedPropertiesNotifyOnlyOnChange()
    {
        Holder holder;
        QSignalSpy changed(&holder, &Holder::titleChanged);
        holder.setTitle(u"a"_s);
        holder.setTitle(u"a"_s);
        QCOMPARE(changed.size(), 1);
        QVERIFY(holder.setProperty("title", u"b"_s));
        QCOMPARE(holder.title(), u"b"_s);
        QVERIFY(!holder.setProperty("count", 3)); // read-only from outside
        holder.setCount(3);
        QCOMPARE(holder.property("count").toInt(), 3);
    }
};

LUMVARDE_TEST(RunTest)
#include "RunTest.moc"
