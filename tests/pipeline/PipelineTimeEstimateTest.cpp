/*
 * Tests the arithmetic that turns a stage's material length, factor and progress events into the
 * times a running row shows. An expected duration is the start-up plus length times factor; the
 * stall threshold builds on it, and the remaining time comes either from the observed pace or from
 * that estimate. The first tests take these functions one at a time, and the last one feeds a
 * whole running stage through them together. All moments are offsets from one fixed start, so the
 * results do not depend on the clock of the machine.
 */
#include "TestMain.h"

#include "pipeline/PipelineTimeEstimate.h"

#include <QTest>

#include <cmath>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

namespace {

// An arbitrary fixed moment in UTC; the tests only use differences from it.
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

// Converts to whole milliseconds and cuts off the rest, so fractions such as 1.5 s survive but
// anything finer than a millisecond is lost.
QDateTime at(double seconds)
{
    return t0.addMSecs(qint64(seconds * 1000));
}

} // namespace

class PipelineTimeEstimateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void expectedDurationNeedsASecond()
    {
        using namespace pipeline::PipelineTimeEstimate;
        using pipeline::PipelineStage;
        // Without a stored factor the stage's default is used.
        const double clean = effectiveFactor(PipelineStage::CleanTranscript, std::nullopt);
        // An expectation this short is reported as none rather than as a tiny number, so callers
        // have to handle the empty optional.
        QVERIFY(!expectedDuration(PipelineStage::CleanTranscript, 200, clean)); // a quarter second
        // The start-up once, then the factor per second.
        QVERIFY(qFuzzyCompare(*expectedDuration(PipelineStage::Transcribe, 200, 0.044),
                              pipeline::PipelineStages::startupSeconds(PipelineStage::Transcribe) + 8.8));
        // An unknown length and a length of zero both give no expectation; the start-up alone is
        // not offered as an estimate.
        QVERIFY(!expectedDuration(PipelineStage::Transcribe, std::nullopt, 0.044));
        QVERIFY(!expectedDuration(PipelineStage::Transcribe, 0, 0.044));
        // An implausible stored factor gives way to the default.
        QCOMPARE(effectiveFactor(PipelineStage::Transcribe, 0.6),
                 pipeline::PipelineStages::defaultFactor(PipelineStage::Transcribe));
        // A stored factor inside the plausible range is taken as it is.
        QCOMPARE(effectiveFactor(PipelineStage::Transcribe, 0.1), 0.1);
    }

    // Shares its name with the test below, which Qt Test runs once for each row added here.
    void stallThreshold_data()
    {
        QTest::addColumn<std::optional<double>>("base");
        QTest::addColumn<bool>("heartbeat");
        QTest::addColumn<double>("threshold");
        const double startup = pipeline::PipelineStages::startupSeconds(pipeline::PipelineStage::Transcribe);
        // 1800 s at the factor 0.05 are 90 s of work; the threshold is twice the sum of start-up
        // and work.
        QTest::newRow("half an hour") << std::optional<double>(1800) << false << 2 * (startup + 90);
        // Same stage and length as the row above, but once a heartbeat has been seen a much
        // shorter silence counts as a stall.
        QTest::newRow("after a heartbeat") << std::optional<double>(1800) << true << 36.0;
        QTest::newRow("no base") << std::optional<double>() << false << 90.0;
        // 600 s at 0.05 are only 30 s of work. Twice the expected duration stays below 90 s here,
        // so the lower limit of 90 applies, the same value as with no base at all.
        QTest::newRow("ten minutes") << std::optional<double>(600) << false << 90.0;
    }

    void stallThreshold()
    {
        QFETCH(std::optional<double>, base);
        QFETCH(bool, heartbeat);
        QFETCH(double, threshold);
        QVERIFY(qFuzzyCompare(pipeline::PipelineTimeEstimate::stallThreshold(
                                  pipeline::PipelineStage::Transcribe, base, 0.05, heartbeat),
                              threshold));
    }

    void activityCountsFromTheLastEventOrTheStart()
    {
        using pipeline::PipelineTimeEstimate::activity;
        // With neither a start nor an event there is nothing to measure silence from, so the stage
        // counts as active however late it is.
        QCOMPARE(activity(std::nullopt, std::nullopt, 90, at(500)), ProgressActivity::active());
        // The threshold itself is still active; a stall begins only beyond it, at 91 s in the next
        // line.
        QCOMPARE(activity(at(0), std::nullopt, 90, at(90)), ProgressActivity::active());
        QCOMPARE(activity(at(0), std::nullopt, 90, at(91)), ProgressActivity::stalled(91));
        // The last event takes precedence over the start: 100 s after the start the silence is
        // just 50 s. That is within 90 but beyond 36, and the stall reports the 50 s of silence,
        // not the time since the start.
        QCOMPARE(activity(at(0), at(50), 90, at(100)), ProgressActivity::active());
        QCOMPARE(activity(at(0), at(50), 36, at(100)), ProgressActivity::stalled(50));
    }

    void remainingTime_data()
    {
        QTest::addColumn<double>("pct");
        QTest::addColumn<std::optional<double>>("pctChangedAfter");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<std::optional<double>>("expected");
        QTest::addColumn<std::optional<double>>("remaining");
        // 50 % took 30 s, so 50 % more take 30 s, 10 of which have passed since.
        QTest::newRow("pace") << 50.0 << std::optional<double>(30) << 40.0 << std::optional<double>()
                              << std::optional<double>(20);
        // The remaining 30 s were used up 30 s ago; the result stops at 0 instead of going
        // negative.
        QTest::newRow("pace overrun") << 50.0 << std::optional<double>(30) << 90.0 << std::optional<double>()
                                      << std::optional<double>(0);
        // Without a moment of change the whole elapsed time counts as the time the percentage
        // took: 25 % in 10 s leaves 75 % for 30 s.
        QTest::newRow("no change seen, pace of elapsed")
            << 25.0 << std::optional<double>() << 10.0 << std::optional<double>()
            << std::optional<double>(30);
        // A 37 s clip's transcription at "extracting audio track" after 12 s of start-up: its set-up,
        // no pace of its work (read as one, 9:46 would remain).
        QTest::newRow("set-up percents use the estimate")
            << 2.0 << std::optional<double>(12) << 14.0 << std::optional<double>(20)
            << std::optional<double>(6);
        QTest::newRow("set-up percents without an estimate")
            << 9.0 << std::optional<double>(12) << 14.0 << std::optional<double>() << std::optional<double>();
        // From 10 % on the pace wins over the estimate: 12 s for a tenth make 108 s for the rest,
        // less the 2 s since the change. The estimate would have said 6 s.
        QTest::newRow("a tenth done gives the pace")
            << 10.0 << std::optional<double>(12) << 14.0 << std::optional<double>(20)
            << std::optional<double>(106);
        // The estimate less the elapsed time: 100 - 30 = 70.
        QTest::newRow("one percent uses the estimate")
            << 1.0 << std::optional<double>(5) << 30.0 << std::optional<double>(100)
            << std::optional<double>(70);
        QTest::newRow("estimate passed") << 1.0 << std::optional<double>(5) << 120.0
                                         << std::optional<double>(100) << std::optional<double>(0);
        QTest::newRow("nothing to go by")
            << 0.0 << std::optional<double>() << 30.0 << std::optional<double>() << std::optional<double>();
        // 40 % after 1.5 s would be enough progress, but too little time has passed to trust its
        // pace, so the estimate gives 10 - 1.5 = 8.5.
        QTest::newRow("too early for a pace") << 40.0 << std::optional<double>(1.5) << 1.5
                                              << std::optional<double>(10) << std::optional<double>(8.5);
    }

    void remainingTime()
    {
        QFETCH(double, pct);
        QFETCH(std::optional<double>, pctChangedAfter);
        QFETCH(double, elapsed);
        QFETCH(std::optional<double>, expected);
        QFETCH(std::optional<double>, remaining);
        // An empty offset must stay an empty moment; reading it as 0 would claim a change at the
        // very start.
        const std::optional<QDateTime> changed =
            pctChangedAfter ? std::optional<QDateTime>(at(*pctChangedAfter)) : std::nullopt;
        const auto result = pipeline::PipelineTimeEstimate::remaining(at(0), changed, pct, elapsed, expected);
        // Compared first, so that both optionals hold a value when they are dereferenced below.
        QCOMPARE(result.has_value(), remaining.has_value());
        // qFuzzyCompare is relative and does not work against 0, which some rows expect, so 1 is
        // added to both sides.
        if (remaining)
            QVERIFY(qFuzzyCompare(1 + *result, 1 + *remaining));
    }

    void runningRowFromAStage()
    {
        pipeline::PipelineTimeEstimate::RunningStage stage;
        stage.stage = pipeline::PipelineStage::Transcribe;
        stage.baseDuration = 1800;
        stage.factor = 0.044;
        stage.startedAt = at(0);
        stage.pct = 50;
        stage.pctUpdatedAt = at(30);
        stage.lastEventAt = at(30);
        const auto row = pipeline::PipelineTimeEstimate::running(stage, at(40));
        QCOMPARE(row.elapsed, 40.0);
        QVERIFY(qFuzzyCompare(*row.remaining, 20.0));
        // 1800 s at the factor 0.044 are 79.2 s of work on top of the start-up.
        const double expected = pipeline::PipelineStages::startupSeconds(stage.stage) + 79.2;
        QVERIFY(qFuzzyCompare(*row.estimate, expected));
        QCOMPARE(row.activity, ProgressActivity::active());
        // Stalled once silent for longer than twice the expected duration.
        const double silence = std::ceil(2 * expected) + 1;
        QCOMPARE(pipeline::PipelineTimeEstimate::running(stage, at(30 + silence)).activity,
                 ProgressActivity::stalled(silence));
        // Before the start the clock reads no time at all.
        QCOMPARE(pipeline::PipelineTimeEstimate::elapsed(at(10), at(0)), 0.0);
    }
};

LUMVARDE_TEST(PipelineTimeEstimateTest)
#include "PipelineTimeEstimateTest.moc"
