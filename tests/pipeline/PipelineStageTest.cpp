/*
 * Checks the fixed tables behind the pipeline stages: raw numbers, step names, factor keys, labels
 * and the ranges of plausible factors. A data-driven test takes one row per stage and converts the
 * raw number to a stage and back before it compares the texts. The other tests cover the edges:
 * numbers outside the stages, the shorter list of a proposal and the limits of the factor ranges.
 */
#include "TestMain.h"

#include "pipeline/PipelineStage.h"

#include <QTest>

using namespace lumvarde;
using namespace Qt::StringLiterals;

class PipelineStageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stagesCarryTheirNamesAndKeys_data()
    {
        // QFETCH and QTEST look these columns up by name in the test of the same name, so a
        // renamed column must change there too.
        QTest::addColumn<int>("raw");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("factorKey");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("runningLabel");
        QTest::newRow("transcribe") << 0 << u"transcribe"_s << u"transcribe"_s << u"Transcribe"_s
                                    << u"transcribing\u2026"_s;
        QTest::newRow("clean") << 1 << u"clean_transcript"_s << u"clean_transcript"_s << u"Clean transcript"_s
                               << u"cleaning transcript\u2026"_s;
        QTest::newRow("pack") << 2 << u"pack_transcripts"_s << u"pack_transcripts"_s
                              << u"Prepare transcript"_s << u"preparing transcript\u2026"_s;
        QTest::newRow("cut") << 3 << u"cut_decision"_s << u"cut_decision"_s << u"Suggest cut"_s
                             << u"suggesting cut\u2026"_s;
        // The only row whose step name and factor key differ, so a mix-up of the two lookups shows
        // up here alone.
        QTest::newRow("render") << 4 << u"render"_s << u"v2.render"_s << u"Render"_s << u"rendering\u2026"_s;
    }

    void stagesCarryTheirNamesAndKeys()
    {
        QFETCH(int, raw);
        const auto stage = pipeline::PipelineStages::fromRawValue(raw);
        // QVERIFY leaves the test on failure, so an empty optional is not dereferenced below.
        QVERIFY(stage);
        QCOMPARE(pipeline::PipelineStages::rawValue(*stage), raw);
        QTEST(pipeline::PipelineStages::stepName(*stage), "step");
        QTEST(pipeline::PipelineStages::factorKey(*stage), "factorKey");
        QTEST(pipeline::PipelineStages::label(*stage), "label");
        QTEST(pipeline::PipelineStages::runningLabel(*stage), "runningLabel");
    }

    void rawValuesOutsideTheStagesAreNone()
    {
        // Raw values run from 0 to 4; 5 and -1 are the nearest numbers on either side.
        QVERIFY(!pipeline::PipelineStages::fromRawValue(5));
        QVERIFY(!pipeline::PipelineStages::fromRawValue(-1));
        QCOMPARE(pipeline::PipelineStages::allCases().size(), 5);
        // Render is not among them: a proposal ends with the cut decision.
        QCOMPARE(pipeline::PipelineStages::proposeCases(),
                 (QList<pipeline::PipelineStage>{
                     pipeline::PipelineStage::Transcribe, pipeline::PipelineStage::CleanTranscript,
                     pipeline::PipelineStage::PackTranscripts, pipeline::PipelineStage::CutDecision}));
    }

    void plausibleRangesIncludeTheirBounds()
    {
        QVERIFY(pipeline::PipelineStages::isPlausible(pipeline::PipelineStage::Transcribe, 0.002));
        QVERIFY(pipeline::PipelineStages::isPlausible(pipeline::PipelineStage::Transcribe, 0.5));
        QVERIFY(!pipeline::PipelineStages::isPlausible(pipeline::PipelineStage::Transcribe, 0.6));
        QVERIFY(!pipeline::PipelineStages::isPlausible(pipeline::PipelineStage::CleanTranscript, 0.00004));
        // Every default is a factor its own stage would keep.
        for (const pipeline::PipelineStage stage : pipeline::PipelineStages::allCases())
            QVERIFY(
                pipeline::PipelineStages::isPlausible(stage, pipeline::PipelineStages::defaultFactor(stage)));
    }
};

LUMVARDE_TEST(PipelineStageTest)
#include "PipelineStageTest.moc"
