/*
 * Takes one cut through the whole path with real files and real processes: a clip is made, the cut
 * and its transcript are written to the edit folder, the engine approves the cut, and the model
 * exports it. The cut file has to be complete before the approval, which is given for that file.
 * At the end the test looks at the delivery files, the sidecar and the learned render factor.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/EngineClient.h"
#include "execution/Job.h"
#include "execution/PathResolver.h"
#include "execution/ProcessRunner.h"
#include "export/ExportModel.h"
#include "pipeline/PipelineFactorStore.h"
#include "project/EDL.h"
#include "project/ProjectStore.h"
#include "support/UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

// A whole export of an approved cut through the stand-in engine the build lays out in the
// application's resources, run the way the application runs it.
class StandInExportTest : public QObject
{
    Q_OBJECT

    [[nodiscard]] static EngineClient engine()
    {
        return EngineClient(std::make_shared<ProcessRunner>(u"uv"_s, 3, 2, PathResolver::standard({})),
                            QString());
    }

private Q_SLOTS:
    void anApprovedCutBecomesDeliveryFiles()
    {
        // A build without the engine fails here and is not skipped, so a broken layout of the
        // resources cannot go unnoticed.
        if (!PathResolver::standard({}).bundledEngineRoot())
            QFAIL("the engine is not laid out in the resources (LUMVARDE_RESOURCES)");
        test::TempDir dir;
        const QString edit = dir.filePath(u"edit"_s);
        QVERIFY(QDir().mkpath(edit));
        const QString clip = test::makeTestClip(dir.path(), u"clip.mp4"_s, 6.0);
        QVERIFY(!clip.isEmpty());
        const QString edl = edit + u"/edit.edl.json"_s;
        QByteArray cut = test::readFile(QStringLiteral(DATA_DIR "/stand-in-cut.edl.json"));
        // The clip's path differs on each run, and the contract version comes from the app's own
        // reader, so the sample file need not change when that version does.
        cut.replace("@CLIP@", clip.toUtf8()).replace("@CONTRACT@", project::EDL::contractVersion().toUtf8());
        QVERIFY(test::writeFile(edl, cut));
        QVERIFY(test::writeFile(edit + u"/transcript.json"_s,
                                test::readFile(QStringLiteral(DATA_DIR "/stand-in-transcript.json"))));

        project::ProjectStore store;
        project::ProjectState state =
            project::ProjectState::imported(u"clip"_s, clip, edit, QDateTime::currentDateTimeUtc());
        // An error from an earlier run is stored first, so that the check on lastRenderError at
        // the end shows that a successful export clears it.
        project::RenderErrorInfo old;
        old.step = u"render"_s;
        old.stderrTail = u"an older failure"_s;
        old.timestamp = QDateTime::currentDateTimeUtc();
        state.lastRenderError = old;
        QVERIFY(!store.write(state).result());

        const auto approval = engine().approve(edl, u"Robin"_s, edit);
        const Job::State approved = test::await(approval->awaitTerminal(0.05));
        QVERIFY2(approved.kind() == Job::StateKind::Succeeded,
                 approved.error() ? qPrintable(approved.error()->description()) : "approval did not finish");

        auto defaults = UserDefaults::atPath(dir.filePath(u"defaults.json"_s));
        pipeline::PipelineFactorStore factors(defaults);
        ExportModel::Setup setup;
        setup.folder = support::EditFolder(edit);
        // This only answers the model's own question. The engine is asked separately, since the
        // render is started with --require-approval, and that is why the cut was approved through
        // the engine above.
        setup.isApproved = [] { return true; };
        setup.projectStore = &store;
        setup.factors = &factors;
        // The setup holds plain pointers to the store and the factors; both are declared earlier
        // and so outlive the model.
        ExportModel model(engine(), setup);

        QElapsedTimer clock;
        clock.start();
        test::await(model.exportCut(false));
        const double seconds = double(clock.elapsed()) / 1000.0;

        QVERIFY2(model.stateKind() == ExportModel::StateKind::Done,
                 model.state().error() ? qPrintable(model.state().error()->description()) : "not done");
        QCOMPARE(model.renderedMP4(), std::optional(edit + u"/render.mp4"_s));
        // A missing file has size 0 as well, so this one check covers both a missing and an empty
        // video.
        QVERIFY(QFileInfo(edit + u"/render.mp4"_s).size() > 0);
        QVERIFY(QFileInfo::exists(edit + u"/final.srt"_s));
        QVERIFY(QFileInfo::exists(edit + u"/final.vtt"_s));
        const auto sidecar = store.readSidecar(edit).result();
        QVERIFY(sidecar.ok() && sidecar.value());
        QCOMPARE(sidecar.value()->lastRenderError, std::nullopt);
        // The run taught the render's speed.
        QVERIFY(factors.factor(pipeline::PipelineStage::Render));
        qInfo().noquote() << u"export of 4.5 s kept content: %1 s, warnings: %2"_s.arg(seconds).arg(
            model.warnings().join(u" | "_s));
    }
};

LUMVARDE_TEST(StandInExportTest)
#include "StandInExportTest.moc"
