/*
 * Runs whole exports against scripted engine steps and compares the modules that were started,
 * read back from the fixture, with the states and the outcome the model shows. Each test writes
 * the fixture's sidecar, replaces a step's script with setStep where it needs a failure, and only
 * then builds the model and awaits exportCut. The MP4 and the master both run helpers.render, so
 * the scripts tell them apart by the --master argument.
 */
#include "ExportFixture.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "export/ExportModel.h"

#include <QTest>

using namespace lumvarde;
using namespace Qt::StringLiterals;

namespace {

using Kind = ExportModel::StateKind;

// The engine modules the export ran, in order.
QStringList modulesRun(const test::ExportFixture &f)
{
    // The first entry of a run is its module. value(0) gives an empty string for an empty run, so
    // such a run shows up as a wrong entry in the comparison instead of an access out of range.
    QStringList modules;
    for (const QStringList &run : f.runs())
        modules << run.value(0);
    return modules;
}

// A render that refuses the MP4 for picture and sound out of sync and makes the master.
const QByteArray outOfSyncRender = "case \" $* \" in *' --master '*) printf 'prores' > \"$out\"; "
                                   "echo '{\"event\":\"done\",\"step\":\"render\"}'; exit 0;; esac\n"
                                   "echo 'video/audio differ by 0.42s, refusing to publish it' >&2\nexit 1\n";

} // namespace

// The export's chain of steps as its model builds it: which steps work, in which order, what the
// export shows meanwhile, and how the chain settles.
class ExportStepsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stepsRunInOrderAndOnlyWhenAskedFor_data()
    {
        QTest::addColumn<bool>("musicBed");
        QTest::addColumn<bool>("includeMaster");
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<QList<Kind>>("shown");
        const QString render = u"helpers.render"_s;
        const QString music = u"helpers.music_bed"_s;
        const QString captions = u"helpers.export_captions"_s;
        QTest::newRow("music") << true << false << QStringList{render, music, captions}
                               << QList<Kind>{Kind::RenderingMP4, Kind::MixingMusic, Kind::ExportingCaptions,
                                              Kind::Done};
        // The two renders look the same in the list of modules; only the states RenderingMP4 and
        // RenderingMaster show which one came first.
        QTest::newRow("master") << false << true << QStringList{render, render, captions}
                                << QList<Kind>{Kind::RenderingMP4, Kind::RenderingMaster,
                                               Kind::ExportingCaptions, Kind::Done};
        QTest::newRow("music and master")
            << true << true << QStringList{render, music, render, captions}
            << QList<Kind>{Kind::RenderingMP4, Kind::MixingMusic, Kind::RenderingMaster,
                           Kind::ExportingCaptions, Kind::Done};
        QTest::newRow("neither") << false << false << QStringList{render, captions}
                                 << QList<Kind>{Kind::RenderingMP4, Kind::ExportingCaptions, Kind::Done};
    }

    void stepsRunInOrderAndOnlyWhenAskedFor()
    {
        QFETCH(bool, musicBed);
        QFETCH(bool, includeMaster);
        QFETCH(QStringList, modules);
        QFETCH(QList<Kind>, shown);
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        auto model = f.model();
        model->setMusicBed(musicBed);
        QList<Kind> seen;
        // Connected before the export starts, so the list begins with the first state of the run.
        // Each signal adds an entry, so a state announced twice fails the comparison just as a
        // missing one does.
        connect(model.get(), &ExportModel::stateChanged, this, [&] { seen << model->stateKind(); });
        test::await(model->exportCut(includeMaster));

        QCOMPARE(modulesRun(f), modules);
        QCOMPARE(seen, shown);
        QVERIFY(model->render()->succeeded());
        QCOMPARE(model->render()->failedStep(), nullptr);
    }

    // The first step that fails ends the export: no later step runs, and the run names that step
    // and says what the export shows.
    void aFailingStepEndsTheChain_data()
    {
        QTest::addColumn<bool>("includeMaster");
        QTest::addColumn<QString>("module");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("failedStep");
        QTest::addColumn<QStringList>("modules");
        const QString render = u"helpers.render"_s;
        const QString music = u"helpers.music_bed"_s;
        const QString captions = u"helpers.export_captions"_s;
        const QByteArray crash = "echo 'encoder crashed' >&2; exit 1\n";
        QTest::newRow("render") << false << render << crash << u"Render"_s << QStringList{render};
        // The MP4 render writes its output and reports done, and only the call with --master exits
        // with 2. The spaces around $* let the pattern match --master as the first or last
        // argument too. The music step between the renders runs although this test never calls
        // setMusicBed.
        QTest::newRow("master") << true << render
                                << QByteArray(
                                       "case \" $* \" in *' --master '*) echo 'no encoder' >&2; exit 2;; "
                                       "esac\nprintf 'video' > \"$out\"\n"
                                       "echo '{\"event\":\"done\",\"step\":\"render\"}'\n")
                                << u"ProRes master"_s << QStringList{render, music, render};
        QTest::newRow("captions") << false << captions << crash << u"Subtitles"_s
                                  << QStringList{render, music, captions};
        // No master was asked for. The refused MP4 makes the chain try one in its place, straight
        // after the first render and without music, and when that fails too the run names the
        // master and not the MP4.
        QTest::newRow("master in place of the MP4")
            << false << render
            << QByteArray("case \" $* \" in *' --master '*) echo 'no encoder' >&2; exit 2;; esac\n"
                          "echo 'video/audio differ by 1s, refusing to publish it' >&2\nexit 1\n")
            << u"ProRes master"_s << QStringList{render, render};
    }

    void aFailingStepEndsTheChain()
    {
        QFETCH(bool, includeMaster);
        QFETCH(QString, module);
        QFETCH(QByteArray, script);
        QFETCH(QString, failedStep);
        QFETCH(QStringList, modules);
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        f.setStep(module, script);
        auto model = f.model();
        test::await(model->exportCut(includeMaster));

        QCOMPARE(model->stateKind(), Kind::Failed);
        QCOMPARE(modulesRun(f), modules);
        QVERIFY(model->render()->failed());
        // Checked before the next line follows the pointer, which is null when no step failed.
        QVERIFY(model->render()->failedStep());
        QCOMPARE(model->render()->failedStep()->label(), failedStep);
        QCOMPARE(model->render()->errorText(), model->state().error()->reason());
    }

    // An MP4 refused for picture and sound out of sync is no failure of the run when the master
    // is delivered in its place.
    void aMasterInPlaceOfTheMP4EndsTheRunSucceeded()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        // The render without --master exits with 1 and the sync refusal; the one with --master
        // writes its output and reports done. Although exportCut gets false, the master is made.
        f.setStep(u"helpers.render"_s, outOfSyncRender);
        auto model = f.model();
        test::await(model->exportCut(false));

        QCOMPARE(model->stateKind(), Kind::Done);
        QVERIFY(model->render()->succeeded());
        QCOMPARE(model->render()->errorText(), QString());
    }
};

LUMVARDE_TEST(ExportStepsTest)
#include "ExportStepsTest.moc"
