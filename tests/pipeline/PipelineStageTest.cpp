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
        QTest::addColumn<int>("raw");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("factorKey");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("runningLabel");
        QTest::newRow("transcribe") << 0 << u"transcribe"_s << u"transcribe"_s << u"Transcribe"_s
                                    << u"transcribing\u2026"_s;
        QTest::newRow("clean") << 1 << u"clean_transcript"_s << u"clean_transcript"_s << u"Clean transcript"_s
                               << u"cleaning transcript\u2026"_s;
        QTest::newRow("pack") << 2 << u"pack_transcripts"_s << u"pack_transcripts"_s << u"Pack transcript"_s
                              << u"packing transcript\u2026"_s;
        QTest::newRow("cut") << 3 << u"cut_decision"_s << u"cut_decision"_s << u"Suggest cut"_s
                             << u"suggesting cut\u2026"_s;
        QTest::newRow("render") << 4 << u"render"_s << u"v2.render"_s << u"Render"_s << u"rendering\u2026"_s;
    }

    void stagesCarryTheirNamesAndKeys()
    {
        QFETCH(int, raw);
        const auto stage = PipelineStages::fromRawValue(raw);
        QVERIFY(stage);
        QCOMPARE(PipelineStages::rawValue(*stage), raw);
        QTEST(PipelineStages::stepName(*stage), "step");
        QTEST(PipelineStages::factorKey(*stage), "factorKey");
        QTEST(PipelineStages::label(*stage), "label");
        QTEST(PipelineStages::runningLabel(*stage), "runningLabel");
    }

    void rawValuesOutsideTheStagesAreNone()
    {
        QVERIFY(!PipelineStages::fromRawValue(5));
        QVERIFY(!PipelineStages::fromRawValue(-1));
        QCOMPARE(PipelineStages::allCases().size(), 5);
        QCOMPARE(PipelineStages::proposeCases(),
                 (QList<PipelineStage>{PipelineStage::Transcribe, PipelineStage::CleanTranscript,
                                       PipelineStage::PackTranscripts, PipelineStage::CutDecision}));
    }

    void plausibleRangesIncludeTheirBounds()
    {
        QVERIFY(PipelineStages::isPlausible(PipelineStage::Transcribe, 0.03));
        QVERIFY(PipelineStages::isPlausible(PipelineStage::Transcribe, 0.5));
        QVERIFY(!PipelineStages::isPlausible(PipelineStage::Transcribe, 0.6));
        QVERIFY(!PipelineStages::isPlausible(PipelineStage::CleanTranscript, 0.0009));
        QCOMPARE(PipelineStages::defaultFactor(PipelineStage::CutDecision), 0.04129688453676136);
    }
};

LUMVARDE_TEST(PipelineStageTest)
#include "PipelineStageTest.moc"
