/*
 * Checks an ExportModel's defaults and the timing of its progress row against the scripted engine.
 * The timing tests write a sidecar and a cut of known length, replace a step with a loop that does
 * not end by itself, and set the fixture's clock before exportCut() starts. They then poll with
 * QTRY until the model reaches the wanted step and ask status() about chosen moments. Each ends
 * with cancel() followed by awaiting the task, because the looping step would otherwise keep the
 * coroutine waiting.
 */
#include "CutFixtures.h"
#include "ExportFixture.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "export/ExportModel.h"
#include "pipeline/PipelinePhaseList.h"
#include "pipeline/PipelineStage.h"
#include "preferences/Settings.h"

#include <QTest>

#include <algorithm>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace Qt::StringLiterals;

namespace {

// A cut that keeps `seconds` of content.
QByteArray keptCut(double seconds)
{
    // One kept segment from 0 to `seconds`, so the kept duration equals the argument.
    return test::cuts::bytes(
        test::cuts::document(test::cuts::Json::array({test::cuts::segment(true, 0, seconds, {0, 4})})));
}

} // namespace

class ExportModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aNewModelHasItsDefaults()
    {
        test::ExportFixture f;
        auto model = f.model();
        QCOMPARE(model->stateKind(), ExportModel::StateKind::Idle);
        QCOMPARE(model->render()->percent(), 0.0);
        QVERIFY(model->warnings().isEmpty());
        QCOMPARE(model->loudnessProfile(), u"youtube"_s);
        QCOMPARE(model->musicMood(), u"focus"_s);
        QCOMPARE(model->musicBedVolume(), 0.25);
        QVERIFY(model->captionsPolish());
        QVERIFY(model->captionsGlossary());
        QVERIFY(model->musicBed());
        QVERIFY(!model->translateEnglish());
        // Making the model is enough to register it; no export has started yet.
        QCOMPARE(f.registry.models().size(), 1);

        preferences::Settings settings(UserDefaults::atPath(f.root() + u"/settings.json"_s));
        // Both values are the opposite of the model's defaults, so the checks below fail if either
        // one is not taken over.
        settings.publishing()->setAutoExportMusicBed(false);
        settings.publishing()->setAutoExportTranslateEnglish(true);
        model->adoptAutoExportSettings(settings);
        QVERIFY(!model->musicBed());
        QVERIFY(model->translateEnglish());
    }

    void progressRowOfARunningRender()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        QVERIFY(test::writeFile(f.edl(), keptCut(300)));
        // A factor far outside what a render can take is ignored.
        f.defaults()->setDouble(pipeline::PipelineFactorStore::factorKeyName(pipeline::PipelineStage::Render),
                                25);
        // Gives the stored factor a sample count too, so that it is its size that rules it out.
        f.defaults()->setDouble(
            pipeline::PipelineFactorStore::samplesKeyName(pipeline::PipelineStage::Render), 3);
        const QString go = f.root() + u"/go"_s;
        // The step stays silent until the "go" file exists. That lets the test move the clock
        // first, so the 50% event is stamped at exactly t0 + 60 s.
        f.setStep(u"helpers.render"_s, "while [ ! -f '" + go.toUtf8() +
                                           "' ]; do sleep 0.05; done\n"
                                           "echo '{\"event\":\"progress\",\"step\":\"render\",\"pct\":50}'\n"
                                           "while :; do sleep 0.1; done\n");
        const QDateTime t0 = QDateTime::currentDateTimeUtc();
        f.clock = t0;
        auto model = f.model();
        // The task is kept so that the test can await it after cancelling.
        QCoro::Task<> running = model->exportCut(false);
        // The render begins once the edit folder has been read on the export's worker.
        QTRY_COMPARE(model->stateKind(), ExportModel::StateKind::RenderingMP4);
        QCOMPARE(model->render()->stepStartedAt(), std::optional(t0));
        QCOMPARE(model->render()->keptDurationSeconds(), std::optional(300.0));

        f.clock = t0.addSecs(60);
        QVERIFY(test::writeFile(go, ""));
        QTRY_COMPARE(model->render()->percent(), 50.0);
        QCOMPARE(model->render()->stepPctUpdatedAt(), std::optional(t0.addSecs(60)));

        // status() takes the moment to report on, so it can be asked about t0 + 100 s while the
        // model's clock still reads t0 + 60 s.
        const auto row = model->render()->status(t0.addSecs(100));
        QVERIFY(row);
        QCOMPARE(row->elapsed, 100.0);
        QCOMPARE(row->remaining, std::optional(20.0)); // (100 − 50) × (60 ÷ 50) − (100 − 60)
        // The render's start-up, then its default factor per second of the 300 s kept.
        const double expected =
            pipeline::PipelineStages::startupSeconds(pipeline::PipelineStage::Render) +
            300 * pipeline::PipelineStages::defaultFactor(pipeline::PipelineStage::Render);
        QVERIFY(row->estimate && qFuzzyCompare(*row->estimate, expected));
        QVERIFY(!row->activity.isStalled());
        // Without a heartbeat the silence may last twice the expected work, at least 90 s.
        const qint64 threshold = qint64(std::max(2 * expected, 90.0));
        // The silence counts from the last event, not from the start of the step. Five seconds to
        // either side of the limit leave room for the cut to whole seconds.
        const QDateTime lastEvent = *model->render()->stepLastEventAt();
        QVERIFY(!model->render()->status(lastEvent.addSecs(threshold - 5))->activity.isStalled());
        QVERIFY(model->render()->status(lastEvent.addSecs(threshold + 5))->activity.isStalled());

        // The row goes at once, before the task has ended; the await then lets the export finish
        // while the fixture still exists.
        model->cancel();
        QCOMPARE(model->render()->status(t0.addSecs(100)), std::nullopt);
        test::await(std::move(running));
    }

    // After a render of 54 s the music step counts its own time: no render estimate to outrun,
    // no silence carried over from the render.
    void theMusicStepCountsItsOwnTime()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        QVERIFY(test::writeFile(f.edl(), keptCut(300)));
        // Only the music step is held; the render uses the fixture's default and ends by itself.
        f.setStep(u"helpers.music_bed"_s, "while :; do sleep 0.1; done\n");
        const QDateTime t0 = QDateTime::currentDateTimeUtc();
        f.clock = t0;
        auto model = f.model();
        // The render takes 54 s by the model's clock, however quickly the stand-in ends.
        QObject::connect(model.get(), &ExportModel::stateChanged, model.get(), [&f, &model, t0] {
            // Moves the clock as soon as the render is announced, so whatever follows the render
            // is stamped t0 + 54 s.
            if (model->stateKind() == ExportModel::StateKind::RenderingMP4)
                f.clock = t0.addSecs(54);
        });
        QCoro::Task<> running = model->exportCut(false);
        QTRY_COMPARE(model->stateKind(), ExportModel::StateKind::MixingMusic);
        QCOMPARE(model->render()->stepStartedAt(), std::optional(t0.addSecs(54)));

        const auto row = model->render()->status(t0.addSecs(55));
        QVERIFY(row);
        // 55 − 54 = 1 s. Counted from the start of the render it would be 55 s.
        QCOMPARE(row->elapsed, 1.0);
        QCOMPARE(row->estimate, std::nullopt);
        QVERIFY(!row->activity.isStalled());
        QCOMPARE(pipeline::PipelinePhaseList::trailingText(*row),
                 std::optional(u"0:01 \u00B7 remaining unknown"_s));

        model->cancel();
        test::await(std::move(running));
    }

    // The idle counterpart of the check after cancel(): a model that has never run has no row
    // either.
    void noProgressRowOutsideARun()
    {
        test::ExportFixture f;
        auto model = f.model();
        QCOMPARE(model->render()->status(QDateTime::currentDateTimeUtc()), std::nullopt);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the generated .moc has to be included after
// it.
LUMVARDE_TEST(ExportModelTest)
#include "ExportModelTest.moc"
