/*
 * These tests check how fast each pipeline stage is learned to run, and how that knowledge
 * survives in a settings file. A run goes in through record(), which turns its duration and base
 * into a factor and folds it into a stored mean; factor() and allFactors() read it back. Many
 * tests seed or inspect the settings keys directly, beside the store, so they pin down the saved
 * format as well as the returned values. Every test starts from an empty settings file in its own
 * temporary directory.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "pipeline/PipelineFactorStore.h"
#include "support/UserDefaults.h"

#include <QTest>

#include <limits>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace Qt::StringLiterals;

// Qt Test runs init() and cleanup() around each data row as well as each plain test, so nothing
// learned in one row reaches the next. A slot ending in _data supplies the rows for the slot named
// without that suffix.
class PipelineFactorStoreTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDir> m_dir;
    std::shared_ptr<UserDefaults> m_defaults;

    // Spelled out here rather than taken from the store: if the store changed its key names,
    // values already saved would no longer be found, and these tests would fail.
    static inline const QString transcribeFactor = u"pipeline.eta.factor.transcribe"_s;
    static inline const QString transcribeSamples = u"pipeline.eta.samples.transcribe"_s;

    // What a transcription of `base` seconds that took `duration` teaches.
    static double taught(double duration, double base)
    {
        // The start-up is taken off first because it does not grow with the base. This formula
        // matches the store only for runs clearly longer than the start-up; shorter ones follow
        // the rule tested in aRunQuickerThanTheStartUpStillTeaches.
        return (duration - pipeline::PipelineStages::startupSeconds(pipeline::PipelineStage::Transcribe)) /
               base;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<test::TempDir>();
        m_defaults = UserDefaults::atPath(m_dir->filePath(u"factors.json"_s));
    }

    void cleanup()
    {
        // The settings object is released before the directory that holds its file is removed.
        m_defaults.reset();
        m_dir.reset();
    }

    void freshStoreKnowsNothing()
    {
        pipeline::PipelineFactorStore store(m_defaults);
        // An unlearned stage gives an empty optional, not its default factor, so a caller can tell
        // "nothing learned" from a measured value.
        for (const pipeline::PipelineStage stage : pipeline::PipelineStages::allCases())
            QVERIFY(!store.factor(stage));
        QVERIFY(store.allFactors().isEmpty());
    }

    void learnsARunningMean()
    {
        pipeline::PipelineFactorStore store(m_defaults);
        store.record(pipeline::PipelineStage::Transcribe, 120, 2400);
        QVERIFY(qFuzzyCompare(*store.factor(pipeline::PipelineStage::Transcribe), taught(120, 2400)));
        QCOMPARE(m_defaults->doubleValue(transcribeSamples), std::optional<double>(1));

        // With n runs counted, the new mean is (new + n * old) / (n + 1). Here n is 1, so both
        // runs weigh one half and the count becomes 2.
        store.record(pipeline::PipelineStage::Transcribe, 90, 2000);
        QVERIFY(qFuzzyCompare(*store.factor(pipeline::PipelineStage::Transcribe),
                              (taught(90, 2000) + taught(120, 2400)) / 2));
        QCOMPARE(m_defaults->doubleValue(transcribeSamples), std::optional<double>(2));
        QCOMPARE(store.allFactors().keys(),
                 QList<pipeline::PipelineStage>{pipeline::PipelineStage::Transcribe});
    }

    void aFullCountWeighsTheNewRunOneTwentyFirst()
    {
        // The count stops at 20, so the mean never becomes too heavy to move: the old factor 0.1
        // keeps 20 parts, the new run gets 1, and the sum is divided by 21. The stored count must
        // still read 20 afterwards, otherwise later runs would weigh less and less.
        m_defaults->setDouble(transcribeFactor, 0.1);
        m_defaults->setDouble(transcribeSamples, 20);
        pipeline::PipelineFactorStore store(m_defaults);
        store.record(pipeline::PipelineStage::Transcribe, 42, 200);
        QVERIFY(qFuzzyCompare(*store.factor(pipeline::PipelineStage::Transcribe),
                              (taught(42, 200) + 20 * 0.1) / 21));
        QCOMPARE(m_defaults->doubleValue(transcribeSamples), std::optional<double>(20));
    }

    void anImplausibleFactorIsPurged()
    {
        // For transcription 0.6 is too high while 0.5 is still accepted. Reading the bad value
        // removes the factor and its count together.
        m_defaults->setDouble(transcribeFactor, 0.6);
        m_defaults->setDouble(transcribeSamples, 7);
        pipeline::PipelineFactorStore store(m_defaults);
        QVERIFY(!store.factor(pipeline::PipelineStage::Transcribe));
        QVERIFY(!m_defaults->contains(transcribeFactor));
        QVERIFY(!m_defaults->contains(transcribeSamples));

        // Written behind the back of a store that already exists: factor() has to return what the
        // settings hold now, not the empty answer it gave before.
        m_defaults->setDouble(transcribeFactor, 0.5);
        QCOMPARE(store.factor(pipeline::PipelineStage::Transcribe), std::optional<double>(0.5));
    }

    void learningAfterAPurgeStartsFromOneRun()
    {
        m_defaults->setDouble(transcribeFactor, 0.6);
        m_defaults->setDouble(transcribeSamples, 7);
        pipeline::PipelineFactorStore store(m_defaults);
        // record() must discard the implausible 0.6 before averaging. If the old count of 7
        // survived, this run would weigh only one eighth and the count would become 8 instead of
        // 1.
        store.record(pipeline::PipelineStage::Transcribe, 100, 1000);
        QVERIFY(qFuzzyCompare(*store.factor(pipeline::PipelineStage::Transcribe), taught(100, 1000)));
        QCOMPARE(m_defaults->doubleValue(transcribeSamples), std::optional<double>(1));
    }

    void learningWithoutAUsableFactorCountsOneRun_data()
    {
        QTest::addColumn<std::optional<double>>("stored"); // the factor, none: no factor key
        QTest::newRow("no factor") << std::optional<double>();
        QTest::newRow("zero") << std::optional<double>(0.0);
        QTest::newRow("negative") << std::optional<double>(-0.2);
    }

    void learningWithoutAUsableFactorCountsOneRun()
    {
        QFETCH(std::optional<double>, stored);
        if (stored)
            m_defaults->setDouble(transcribeFactor, *stored);
        // A count of 20 with no usable factor beside it means nothing. If it were trusted, the
        // second run below would weigh 1/21 instead of one half.
        m_defaults->setDouble(transcribeSamples, 20);
        pipeline::PipelineFactorStore store(m_defaults);
        store.record(pipeline::PipelineStage::Transcribe, 100, 1000);
        QCOMPARE(m_defaults->doubleValue(transcribeSamples), std::optional<double>(1));
        // The next run weighs as much as the first.
        store.record(pipeline::PipelineStage::Transcribe, 300, 1000);
        QVERIFY(qFuzzyCompare(*store.factor(pipeline::PipelineStage::Transcribe),
                              (taught(100, 1000) + taught(300, 1000)) / 2));
    }

    void aNonPositiveFactorIsAbsentButKept_data()
    {
        QTest::addColumn<double>("stored");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -0.2;
    }

    void aNonPositiveFactorIsAbsentButKept()
    {
        QFETCH(double, stored);
        m_defaults->setDouble(transcribeFactor, stored);
        pipeline::PipelineFactorStore store(m_defaults);
        // Unlike a factor that is too high, a zero or negative one is only ignored on reading; its
        // key stays in the settings with the same value.
        QVERIFY(!store.factor(pipeline::PipelineStage::Transcribe));
        QCOMPARE(m_defaults->doubleValue(transcribeFactor), std::optional<double>(stored));
    }

    void theRenderDropsItsRetiredKeys()
    {
        // Render reads its factor from the v2 key, and the two older keys must be gone once the
        // store has been built and asked. The 1.2 is accepted although 0.6 is too high for
        // transcription, so the upper limit depends on the stage.
        m_defaults->setDouble(u"pipeline.eta.factor.render", 3);
        m_defaults->setDouble(u"pipeline.eta.samples.render", 4);
        m_defaults->setDouble(u"pipeline.eta.factor.v2.render", 1.2);
        pipeline::PipelineFactorStore store(m_defaults);
        QCOMPARE(store.factor(pipeline::PipelineStage::Render), std::optional<double>(1.2));
        QVERIFY(!m_defaults->contains(u"pipeline.eta.factor.render"));
        QVERIFY(!m_defaults->contains(u"pipeline.eta.samples.render"));
    }

    // A stage costs its start-up once and its factor per second: a short clip and a long one run
    // at the same speed teach the same factor, so the sample clip does not make a long talk's
    // estimate swell.
    void shortAndLongRunsTeachTheSameSpeed_data()
    {
        QTest::addColumn<int>("stageValue");
        QTest::addColumn<double>("base");
        for (const pipeline::PipelineStage stage : pipeline::PipelineStages::allCases()) {
            const QByteArray name = pipeline::PipelineStages::stepName(stage).toUtf8();
            QTest::newRow(name + " for a minute") << int(stage) << 60.0;
            QTest::newRow(name + " for twenty minutes") << int(stage) << 1200.0;
        }
    }
    void shortAndLongRunsTeachTheSameSpeed()
    {
        QFETCH(int, stageValue);
        QFETCH(double, base);
        const pipeline::PipelineStage stage = pipeline::PipelineStage(stageValue);
        // Twice the default, so a store that merely returned the default would fail. The value
        // must also stay within each stage's plausible range, or it would not be kept.
        const double speed = 2 * pipeline::PipelineStages::defaultFactor(stage);
        pipeline::PipelineFactorStore store(m_defaults);
        // The duration is built backwards from the speed: start-up plus speed times base. Taking
        // the start-up off and dividing by the base must give the same speed for 60 and for 1200
        // seconds.
        store.record(stage, pipeline::PipelineStages::startupSeconds(stage) + speed * base, base);
        QVERIFY2(qFuzzyCompare(*store.factor(stage), speed),
                 qPrintable(QString::number(*store.factor(stage))));
    }

    // A run quicker than the start-up assumed still counts a twentieth of its time as work; where
    // even that lies under the stage's floor (a short render on a quick computer), the run teaches
    // the floor instead of a factor that would be thrown away.
    void aRunQuickerThanTheStartUpStillTeaches_data()
    {
        QTest::addColumn<int>("stageValue");
        QTest::addColumn<double>("base");
        QTest::addColumn<double>("learned"); // per second of base, for a run of half the start-up
        const auto render = pipeline::PipelineStage::Render;
        const double half = pipeline::PipelineStages::startupSeconds(render) / 2;
        // Half the start-up minus the whole start-up is negative, so the twentieth applies. With a
        // start-up of 8 s, say, the run takes 4 s, 0.2 s count as work, and two seconds of base
        // give 0.1. A longer base pushes the result under the floor, as in the rows that follow.
        QTest::newRow("render of two seconds") << int(render) << 2.0 << half / 20 / 2;
        QTest::newRow("render of the sample clip")
            << int(render) << 5.0 << pipeline::PipelineStages::lowestPlausibleFactor(render);
        for (const pipeline::PipelineStage stage : pipeline::PipelineStages::proposeCases()) {
            QTest::newRow(pipeline::PipelineStages::stepName(stage).toUtf8() + " of a long talk")
                << int(stage) << 3600.0 << pipeline::PipelineStages::lowestPlausibleFactor(stage);
        }
    }
    void aRunQuickerThanTheStartUpStillTeaches()
    {
        QFETCH(int, stageValue);
        QFETCH(double, base);
        QFETCH(double, learned);
        const pipeline::PipelineStage stage = pipeline::PipelineStage(stageValue);
        pipeline::PipelineFactorStore store(m_defaults);
        store.record(stage, pipeline::PipelineStages::startupSeconds(stage) / 2, base);
        const std::optional<double> factor = store.factor(stage);
        QVERIFY(factor);
        QVERIFY2(qFuzzyCompare(*factor, learned), qPrintable(QString::number(*factor)));
    }

    void runsWithoutAFiniteBaseOrDurationChangeNothing_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<std::optional<double>>("base");
        QTest::newRow("no base") << 10.0 << std::optional<double>();
        QTest::newRow("zero base") << 10.0 << std::optional<double>(0);
        QTest::newRow("negative base") << 10.0 << std::optional<double>(-5);
        QTest::newRow("zero duration") << 0.0 << std::optional<double>(100);
        // A run that can teach nothing true: it would read as work/infinity, or infinite work.
        const double infinity = std::numeric_limits<double>::infinity();
        QTest::newRow("infinite base") << 10.0 << std::optional<double>(infinity);
        QTest::newRow("infinite duration") << infinity << std::optional<double>(100);
    }

    void runsWithoutAFiniteBaseOrDurationChangeNothing()
    {
        QFETCH(double, duration);
        QFETCH(std::optional<double>, base);
        pipeline::PipelineFactorStore store(m_defaults);
        store.record(pipeline::PipelineStage::Transcribe, duration, base);
        // No key at all may appear, so a rejected run must not raise the sample count either.
        QVERIFY(m_defaults->keys().isEmpty());
    }
};

LUMVARDE_TEST(PipelineFactorStoreTest)
#include "PipelineFactorStoreTest.moc"
