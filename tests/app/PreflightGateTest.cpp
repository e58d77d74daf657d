/*
 * Drives the gate model with preflight runs the test supplies, and checks what it lists, when it
 * lets the user continue and what it then writes to the settings. Runners that never suspend have
 * answered by the time the gate's constructor returns, so those tests assert straight away. The
 * overlapping case uses coroutines that stay suspended until the test releases them in the order
 * they started.
 */
#include "AppTestSupport.h"
#include "TestMain.h"

#include "app/PreflightGateModel.h"

#include <QSignalSpy>

#include <QCoroSignal>

using namespace Qt::StringLiterals;
using lumvarde::CancellationToken;
using lumvarde::PreflightResult;
using lumvarde::Settings;
using lumvarde::UserDefaults;
using lumvarde::app::PreflightGateModel;
using lumvarde::test::preflightResult;
using lumvarde::test::TempDir;

namespace {

// Runs that answer once the test releases them, each with its own result.
class ControlledRuns : public QObject
{
    Q_OBJECT
public:
    PreflightGateModel::Runner runner()
    {
        // The lambda holds a plain pointer to this object, so the object must outlive the gate;
        // the test declares it first for that reason.
        return [this](CancellationToken) -> QCoro::Task<PreflightResult> {
            const int run = started++;
            // One signal wakes every suspended run, so each checks its own number again: after
            // release(1), run 0 goes on (1 <= 0 is false) while run 1 waits once more (1 <= 1).
            while (released <= run) {
                auto release = qCoro(this, &ControlledRuns::releasedChanged);
                co_await std::move(release);
            }
            ++finished;
            co_return results.value(run);
        };
    }
    void release(int count)
    {
        // The count is a running total, not an increment, and is set before the signal because
        // woken runs read it.
        released = count;
        Q_EMIT releasedChanged();
    }

    QList<PreflightResult> results;
    int started = 0;
    int released = 0;
    int finished = 0;

Q_SIGNALS:
    void releasedChanged();
};

} // namespace

class PreflightGateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsEveryCheckWithItsStateAndContinuesOnlyWhenRequiredOnesPass_data()
    {
        QTest::addColumn<bool>("requiredOK");
        QTest::newRow("all required pass") << true;
        QTest::newRow("a required check fails") << false;
    }

    void listsEveryCheckWithItsStateAndContinuesOnlyWhenRequiredOnesPass()
    {
        QFETCH(bool, requiredOK);
        TempDir dir;
        Settings settings(UserDefaults::atPath(dir.filePath(u"s.json"_s)), [] { return false; });
        PreflightGateModel gate(
            &settings,
            [requiredOK](CancellationToken) -> QCoro::Task<PreflightResult> {
                co_return preflightResult(requiredOK);
            },
            u"/opt/engine"_s);

        QVERIFY(!gate.running());
        const QVariantList rows = gate.checksVariant();
        QCOMPARE(rows.size(), 3);
        const QVariantMap ffmpeg = rows.at(1).toMap();
        QCOMPARE(ffmpeg.value(u"title"_s).toString(), u"Video encoder (ffmpeg)"_s);
        QCOMPARE(ffmpeg.value(u"summary"_s).toString(), requiredOK ? u"Ready"_s : u"Setup required"_s);
        // The optional row reads the same in both cases, yet the gate opens when the required
        // checks pass, so it holds nobody back.
        QCOMPARE(rows.at(2).toMap().value(u"summary"_s).toString(), u"Optional: install if needed"_s);
        QCOMPARE(gate.canContinue(), requiredOK);

        QCOMPARE(gate.continueSetup(), requiredOK);
        QCOMPARE(settings.engine()->isConfigured(), requiredOK);
        QCOMPARE(settings.engine()->repoPath(), requiredOK ? u"/opt/engine"_s : QString());
    }

    void aNewerRunDropsTheResultOfAnOlderOne()
    {
        TempDir dir;
        Settings settings(UserDefaults::atPath(dir.filePath(u"s.json"_s)), [] { return false; });
        ControlledRuns runs;
        // The two results differ so that the final state shows which run won: run 0 passes, run 1
        // fails.
        runs.results = {preflightResult(true), preflightResult(false)};
        PreflightGateModel gate(&settings, runs.runner(), u"/opt/engine"_s);
        QVERIFY(gate.running());
        QVERIFY(!gate.canContinue());
        QVERIFY(!gate.continueSetup());

        gate.refresh();
        QCOMPARE(runs.started, 2);
        runs.release(1);
        // The gate shows no sign of a dropped result, so the counter tells when the older run has
        // ended.
        QTRY_COMPARE(runs.finished, 1);
        QVERIFY(gate.running());
        QVERIFY(!gate.hasResult());
        runs.release(2);
        QTRY_VERIFY(!gate.running());
        QVERIFY(!gate.canContinue());
        QCOMPARE(gate.checksVariant().at(1).toMap().value(u"ok"_s).toBool(), false);
    }

    void aRunWithoutChecksOffersNoWayOn()
    {
        TempDir dir;
        Settings settings(UserDefaults::atPath(dir.filePath(u"s.json"_s)), [] { return false; });
        PreflightGateModel gate(
            &settings, [](CancellationToken) -> QCoro::Task<PreflightResult> { co_return PreflightResult{}; },
            u"/opt/engine"_s);
        // An empty result still counts as one, but having no failed check must not read as a pass.
        QVERIFY(gate.hasResult());
        QVERIFY(!gate.canContinue());
        QCOMPARE(gate.statusText(), u"The checks could not run. Please check again."_s);
    }
};

LUMVARDE_TEST(PreflightGateTest)
#include "PreflightGateTest.moc"
