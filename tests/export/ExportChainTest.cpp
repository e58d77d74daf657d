/*
 * Drives ExportModel::exportCut from start to end state, with shell scripts playing the render,
 * music bed and captions steps. A test prepares the sidecar and files in the fixture, may replace
 * a step's script through setStep, awaits the export and then compares four things: the model's
 * state, the files in the edit folder, the failure stored in the sidecar and the recorded step
 * runs. Scripts must be in place before the export starts. Several of them rewrite the cut in
 * mid-run or ignore their output path to reach the failure branches.
 */
#include "ExportFixture.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/EngineError.h"
#include "export/ExportModel.h"
#include "project/CutDocument.h"

#include <QFileInfo>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

namespace {

// Expected twice over, as the error in the model's state and as the stored stderr tail, so both
// tests that change the cut share one text.
const QString chainCutChanged = u"The cut changed during the export. Export again."_s;

// A failure from an earlier export, written into the sidecar so that a successful run can be seen
// to remove it. The timestamp is fixed in UTC so the value does not depend on the clock or time
// zone.
project::RenderErrorInfo oldFailure()
{
    project::RenderErrorInfo info;
    info.step = u"render"_s;
    info.exitCode = 1;
    info.stderrTail = u"old"_s;
    info.timestamp = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    return info;
}

} // namespace

class ExportChainTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fullRunDeliversAndClearsTheStoredFailure()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar(oldFailure()));
        QVERIFY(test::writeFile(f.file(u"transcript.clean.json"_s), "{}"));
        // A dry render left from an earlier run must be replaced, not kept: the check further down
        // expects this run's render output under the same name.
        QVERIFY(test::writeFile(f.file(u"render.dry.mp4"_s), "older dry"));
        // Both events are non-fatal, so the export goes on to Done and each becomes a warning, in
        // the order printed and with the "Subtitles: " prefix.
        f.setStep(u"helpers.export_captions"_s,
                  "printf 'x' > \"$out.srt\"; printf 'x' > \"$out.vtt\"\n"
                  "echo '{\"event\":\"error\",\"step\":\"export_captions\",\"error\":\"glossary "
                  "thin\",\"fatal\":false}'\n"
                  "echo '{\"event\":\"error\",\"step\":\"export_captions\",\"error\":\"long "
                  "cue\",\"fatal\":false}'\n"
                  "echo '{\"event\":\"done\",\"step\":\"export_captions\"}'\n");
        auto model = f.model();
        test::await(model->exportCut(false));

        QCOMPARE(model->stateKind(), ExportModel::StateKind::Done);
        QCOMPARE(model->renderedMP4(), std::optional(f.file(u"render.mp4"_s)));
        QCOMPARE(model->render()->percent(), 100.0);
        QCOMPARE(model->warnings(), (QStringList{u"Subtitles: glossary thin"_s, u"Subtitles: long cue"_s}));
        QCOMPARE(model->musicWarning(), std::nullopt);
        // The first word after "video" tells which step wrote a file. The music bed's result ends
        // up as render.mp4, the render without music is kept as render.dry.mp4, and the
        // intermediate render.music.mp4 is gone.
        QVERIFY(test::readFile(f.file(u"render.mp4"_s)).startsWith("video helpers.music_bed"));
        QVERIFY(test::readFile(f.file(u"render.dry.mp4"_s)).startsWith("video helpers.render"));
        QVERIFY(!QFileInfo::exists(f.file(u"render.music.mp4"_s)));
        QVERIFY(QFileInfo::exists(f.file(u"final.srt"_s)));
        QVERIFY(QFileInfo::exists(f.file(u"final.vtt"_s)));
        QCOMPARE(f.sidecar()->lastRenderError, std::nullopt);
        // One Render stage covers the whole chain, music and captions included, and the empty
        // value marks its end. The callback therefore fires exactly twice in a full run.
        QCOMPARE(f.stages, (QList<std::optional<pipeline::PipelineStage>>{pipeline::PipelineStage::Render,
                                                                          std::nullopt}));
        QCOMPARE(f.reloads, 1);
        QCOMPARE(model->render()->stepStartedAt(), std::nullopt);

        const QList<QStringList> renders = f.runsOf(u"helpers.render"_s);
        QCOMPARE(renders.size(), 1);
        QCOMPARE(renders[0],
                 ExportChain::mp4RenderArguments(f.edl(), f.file(u"render.mp4"_s), u"youtube"_s, f.source()));
        // The bed reads render.mp4 and writes to a separate file, so the finished render is not
        // overwritten while the step is still reading it.
        QCOMPARE(f.runsOf(u"helpers.music_bed"_s).value(0),
                 (QStringList{u"--in"_s, f.file(u"render.mp4"_s), u"--out"_s, f.file(u"render.music.mp4"_s),
                              u"--mood"_s, u"focus"_s, u"--bed-volume"_s, u"0.25"_s}));
        QCOMPARE(f.runsOf(u"helpers.export_captions"_s).value(0),
                 ExportChain::captionsArguments(f.edl(), f.file(u"transcript.clean.json"_s),
                                                f.file(u"final"_s), true, true));
    }

    // Both approval and source identity are wrong here, and approval is the one reported.
    // Generation 0 shows that no run was begun, unlike a source refusal, after which
    // cancelWhileIdleKeepsAFailure finds generation 1.
    void notApprovedStartsNothing()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        f.approved = false;
        f.identity = project::SourceIdentity{u"other"_s, 1}; // a different file does not matter first
        auto model = f.model();
        test::await(model->exportCut(false));
        QCOMPARE(model->stateKind(), ExportModel::StateKind::NotApproved);
        QCOMPARE(model->render()->generation(), quint64(0));
        QVERIFY(f.runs().isEmpty());
    }

    // The identities agree in the first part and differ in the second, 12 against 13, so a match
    // on one part is not enough. Being refused before a step ran, the failure is shown in the
    // model but not stored in the sidecar.
    void anotherSourceFileIsRefusedBeforeAnyStep()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar(std::nullopt, project::SourceIdentity{u"vol-1"_s, 12}));
        f.identity = project::SourceIdentity{u"vol-1"_s, 13};
        auto model = f.model();
        test::await(model->exportCut(false));
        QCOMPARE(model->stateKind(), ExportModel::StateKind::Failed);
        QCOMPARE(*model->state().error(),
                 EngineError::appRefusal(u"render"_s,
                                         u"This file belongs to a different card or version. Insert "
                                         "the original card or link the right file."_s));
        QVERIFY(model->failedAt());
        QVERIFY(f.runs().isEmpty());
        QCOMPARE(f.sidecar()->lastRenderError, std::nullopt);
    }

    // Renamed after the sheet was drawn: the start itself looks and runs no step.
    void aVanishedSourceIsRefusedBeforeAnyStep()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        // The expected text below comes from missingSourceRefusalText(), so this test pins which
        // refusal is given and leaves the wording to that function.
        f.sourcePresent = false;
        auto model = f.model();
        test::await(model->exportCut(false));
        QCOMPARE(model->stateKind(), ExportModel::StateKind::Failed);
        QCOMPARE(*model->state().error(), EngineError::appRefusal(u"render"_s, missingSourceRefusalText()));
        QVERIFY(f.runs().isEmpty());
        QCOMPARE(f.sidecar()->lastRenderError, std::nullopt);
    }

    // The edit folder is read on a worker before the first step; a start meanwhile is not a second
    // export, and a cancel meanwhile abandons the export before any step.
    void whileTheEditFolderIsRead_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("second start") << false;
        QTest::newRow("cancel") << true;
    }

    void whileTheEditFolderIsRead()
    {
        QFETCH(bool, cancel);
        test::ExportFixture f;
        QVERIFY(f.writeSidecar(std::nullopt, project::SourceIdentity{u"vol-1"_s, 12}));
        f.identity = project::SourceIdentity{u"vol-1"_s, 12};
        ExportModel::Setup setup = f.setup();
        QThread *askedOn = nullptr;
        // Hold the worker's read until the second start or the cancel has been issued, so the
        // export is still reading however quickly the worker runs.
        QSemaphore readMayFinish;
        // Runs on the worker and blocks there until a permit is released. It writes to locals of
        // this test by reference, so the export has to be awaited before the function returns.
        setup.currentIdentity = [&f, &askedOn, &readMayFinish](const QString &) {
            askedOn = QThread::currentThread();
            readMayFinish.acquire();
            return f.identity;
        };
        // Built directly from the altered setup instead of through f.model(), so the stage
        // callback has to be connected by hand.
        ExportModel m(f.client(), setup);
        m.setOnRunningStageChanged(
            [&f](std::optional<pipeline::PipelineStage> stage) { f.stages.append(stage); });

        // The call returns while the worker is still held, leaving the export suspended in its
        // reading phase. Generation 0 confirms that the run itself has not begun.
        QCoro::Task<> first = m.exportCut(false);
        QCOMPARE(m.render()->generation(), quint64(0));
        if (cancel) {
            m.cancel();
            // Each call of the identity callback takes one permit. Releasing 16 leaves spare ones,
            // so a repeated query does not block the worker again.
            readMayFinish.release(16);
        } else {
            QCoro::Task<> second = m.exportCut(false);
            // The release has to come before the awaits: the first export cannot finish while its
            // worker is waiting for a permit.
            readMayFinish.release(16);
            test::await(std::move(second));
        }
        test::await(std::move(first));

        // The identity query must not run on the thread that drives the model, where slow file
        // access would block the interface.
        QVERIFY(askedOn && askedOn != QThread::currentThread());
        if (cancel) {
            QCOMPARE(m.stateKind(), ExportModel::StateKind::Idle);
            QVERIFY(f.runs().isEmpty());
        } else {
            QCOMPARE(m.stateKind(), ExportModel::StateKind::Done);
            // Two starts gave one render and one generation, so the second call was absorbed and
            // not queued for later.
            QCOMPARE(f.runsOf(u"helpers.render"_s).size(), 1);
            QCOMPARE(m.render()->generation(), quint64(1));
        }
    }

    // Both exit codes count as a failure and are stored, but the old MP4 is moved away only for
    // exit 1. After exit 130 it stays where it was.
    void renderFailureIsStoredAndTheOldMP4SetAside_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("setAside");
        QTest::newRow("exit 1") << 1 << true;
        QTest::newRow("exit 130") << 130 << false;
    }

    void renderFailureIsStoredAndTheOldMP4SetAside()
    {
        QFETCH(int, code);
        QFETCH(bool, setAside);
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        QVERIFY(test::writeFile(f.file(u"render.mp4"_s), "old cut"));
        QByteArray body;
        // The 20 lines carry the refusal marker at every third index, 0, 3, 6 and so on to 18,
        // which makes seven marked lines. The last line, 19, is plain noise.
        for (int i = 0; i < 20; ++i)
            body += i % 3 == 0 ? "echo 'line " + QByteArray::number(i) + ": edl is not approved' >&2\n"
                               : "echo 'noise " + QByteArray::number(i) + "' >&2\n";
        body += "exit " + QByteArray::number(code) + "\n";
        f.setStep(u"helpers.render"_s, body);
        auto model = f.model();
        test::await(model->exportCut(false));

        QCOMPARE(model->stateKind(), ExportModel::StateKind::Failed);
        // Setting aside is a rename, so exactly one of the two names exists afterwards.
        QCOMPARE(QFileInfo::exists(f.file(u"render.previous.mp4"_s)), setAside);
        QCOMPARE(QFileInfo::exists(f.file(u"render.mp4"_s)), !setAside);
        const auto stored = f.sidecar()->lastRenderError;
        QVERIFY(stored);
        QCOMPARE(stored->step, u"render"_s);
        QCOMPARE(stored->exitCode, std::optional<std::int32_t>(code));
        if (code == 1) {
            // The shown text is the engine's last line, which holds no refusal marker.
            QVERIFY(model->state().error()->as<EngineError::NonZeroExit>());
            QCOMPARE(stored->stderrTail.split(u'\n'),
                     (QStringList{u"line 6: edl is not approved"_s, u"line 9: edl is not approved"_s,
                                  u"line 12: edl is not approved"_s, u"line 15: edl is not approved"_s,
                                  u"line 18: edl is not approved"_s}));
            QCOMPARE(
                model->warnings().value(0),
                u"The older MP4 belongs to a previous cut and has been set aside as render.previous.mp4."_s);
        }
        QVERIFY(f.runsOf(u"helpers.export_captions"_s).isEmpty());
        QCOMPARE(f.stages.last(), std::nullopt);
    }

    // The step exits cleanly and reports done but writes nothing. The old render.mp4 is still on
    // disk, so a mere existence check would pass it off as the new video; the export must notice
    // that the file is not new, fail, and move it aside.
    void renderThatLeavesNoNewFileFails()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        QVERIFY(test::writeFile(f.file(u"render.mp4"_s), "old cut"));
        f.setStep(u"helpers.render"_s, "echo '{\"event\":\"done\",\"step\":\"render\"}'\n");
        auto model = f.model();
        test::await(model->exportCut(false));
        const QString text = u"The render named no output file, and %1 holds no new video. Start the export "
                             "again."_s.arg(f.file(u"render.mp4"_s));
        QCOMPARE(*model->state().error(), EngineError::appRefusal(u"render"_s, text));
        QCOMPARE(f.sidecar()->lastRenderError->stderrTail, text);
        QVERIFY(QFileInfo::exists(f.file(u"render.previous.mp4"_s)));
    }

    void outOfSyncRenderFallsBackToTheProResMaster()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        // The argument list is padded with spaces so that ' --master ' matches a whole argument
        // even in first or last place. The script thus refuses the MP4 render and succeeds for the
        // master render.
        f.setStep(u"helpers.render"_s,
                  "case \" $* \" in *' --master '*) printf 'prores' > \"$out\"; "
                  "echo '{\"event\":\"done\",\"step\":\"render\"}'; exit 0;; esac\n"
                  "echo 'video/audio differ by 0.42s, refusing to publish it' >&2\nexit 1\n");
        auto model = f.model();
        test::await(model->exportCut(false));

        QVERIFY2(model->stateKind() == ExportModel::StateKind::Done,
                 qPrintable(model->state().error() ? model->state().error()->description() : QString()));
        QCOMPARE(model->renderedMP4(), std::optional(f.file(u"master.mov"_s)));
        const QStringList warnings = model->warnings();
        // The offset in this warning is taken from the step's stderr: "0.42s" there becomes "0.42
        // s" here.
        QVERIFY(warnings.contains(
            u"MP4 was not exported because picture and sound would be offset by 0.42 s."_s));
        QVERIFY(
            warnings.contains(u"Background music was skipped because it is only added to MP4 exports."_s));
        QVERIFY(warnings.contains(
            u"ProRes files are large. Convert this file before uploading to YouTube or sharing it."_s));
        // What follows the opening bracket is left open, so only the start of the warning is
        // compared.
        QVERIFY(std::any_of(warnings.begin(), warnings.end(), [](const QString &w) {
            return w.startsWith(u"Exported the ProRes master instead: master.mov ("_s);
        }));
        QVERIFY(f.runsOf(u"helpers.music_bed"_s).isEmpty());
        // The render helper runs twice, first for the MP4 and then, at index 1, with the master
        // arguments.
        QCOMPARE(f.runsOf(u"helpers.render"_s).value(1),
                 ExportChain::masterRenderArguments(f.edl(), f.file(u"master.mov"_s), f.source()));
        // The completed replacement clears the refusal the MP4 step stored.
        QCOMPARE(f.sidecar()->lastRenderError, std::nullopt);
    }

    // The two renders fail with different codes, 1 for the MP4 and 2 for the master, so the stored
    // exit code shows which failure was kept. The message to the user words both, while the
    // sidecar holds the first.
    void failedReplacementWordsBothFailures()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        f.setStep(u"helpers.render"_s,
                  "case \" $* \" in *' --master '*) echo 'no encoder' >&2; exit 2;; esac\n"
                  "echo 'video/audio differ by 1s, refusing to publish it' >&2\nexit 1\n");
        auto model = f.model();
        test::await(model->exportCut(false));
        QCOMPARE(model->stateKind(), ExportModel::StateKind::Failed);
        const auto *refusal = model->state().error()->as<EngineError::AppRefusal>();
        QVERIFY2(refusal, qPrintable(model->state().error()->description()));
        QVERIFY2(
            refusal->text.startsWith(u"MP4 export failed: video/audio differ by 1s, refusing to publish it. "
                                     "The ProRes replacement also failed: "_s),
            qPrintable(refusal->text));
        // The MP4's own refusal stays stored.
        QCOMPARE(f.sidecar()->lastRenderError->exitCode, std::optional<std::int32_t>(1));
    }

    void cutChangedDuringCaptionsSetsOutputsAside()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        // The script appends one space to its first argument, the cut file. The JSON still means
        // the same, yet its bytes differ, and that is enough to count as a changed cut.
        f.setStep(u"helpers.export_captions"_s,
                  "printf ' ' >> \"$1\"\nprintf 'x' > \"$out.srt\"; printf 'x' > \"$out.vtt\"\n"
                  "echo '{\"event\":\"done\",\"step\":\"export_captions\"}'\n");
        auto model = f.model();
        test::await(model->exportCut(false));
        QCOMPARE(model->stateKind(), ExportModel::StateKind::Failed);
        QCOMPARE(*model->state().error(), EngineError::appRefusal(u"render"_s, chainCutChanged));
        QVERIFY(QFileInfo::exists(f.file(u"render.previous.mp4"_s)));
        QVERIFY(!QFileInfo::exists(f.file(u"render.mp4"_s)));
        // The two kinds of output are renamed differently: captions get "previous." in front,
        // whereas the video gets it before the extension.
        QVERIFY(QFileInfo::exists(f.file(u"previous.final.srt"_s)));
        QVERIFY(QFileInfo::exists(f.file(u"previous.final.vtt"_s)));
        QCOMPARE(model->renderedMP4(), std::nullopt);
        // The change happened during the captions step but is filed under render, because it is
        // the video that no longer matches the cut.
        QCOMPARE(f.sidecar()->lastRenderError->step, u"render"_s);
        QCOMPARE(f.sidecar()->lastRenderError->stderrTail, chainCutChanged);
    }

    void aRewriteBeforeTheExportIsTheCutItStartsFrom()
    {
        // The folder's owner still holds the cut as it was when another program rewrote it.
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        f.setStep(u"helpers.export_captions"_s, "printf 'x' > \"$out.srt\"; printf 'x' > \"$out.vtt\"\n"
                                                "echo '{\"event\":\"done\",\"step\":\"export_captions\"}'\n");
        // The document is loaded with the old contents and the spy attached after that, so the spy
        // counts just the signals caused by what follows.
        const std::shared_ptr<project::CutDocument> cut = project::CutDocument::forEditDir(f.edit());
        test::await(cut->refresh());
        QSignalSpy changed(cut.get(), &project::CutDocument::changed);
        const QByteArray rewritten = test::readFile(f.edl()) + ' ';
        QVERIFY(test::writeFile(f.edl(), rewritten));

        auto model = f.model();
        test::await(model->exportCut(false));
        QCOMPARE(model->stateKind(), ExportModel::StateKind::Done);
        // The revision is computed from the file's bytes, so equality proves that the export made
        // the shared document read the rewritten cut, not merely that some refresh took place.
        QCOMPARE(cut->revision(), project::CutDocument::revisionOf(rewritten));
        // A single signal carries the new revision as its first argument. A second one would mean
        // the document was announced as changed again without a new rewrite.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.value(0).value(0).toString(), cut->revision());
    }

    void cutChangedDuringTheMusicBedLeavesNoDeliveryFile()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        // The music bed's arguments do not include the cut file, so the script reaches it through
        // $ROOT. The step itself succeeds, which leaves the changed cut as the sole reason for the
        // failure.
        f.setStep(u"helpers.music_bed"_s,
                  "printf ' ' >> \"$ROOT/project/edit/edit.edl.json\"\n"
                  "printf 'music' > \"$out\"\necho '{\"event\":\"done\",\"step\":\"music_bed\"}'\n");
        auto model = f.model();
        test::await(model->exportCut(false));
        QCOMPARE(*model->state().error(), EngineError::appRefusal(u"render"_s, chainCutChanged));
        // The finished music file is discarded and the render set aside, so nothing from the
        // outdated cut remains under a delivery name. Captions are not started either.
        QVERIFY(!QFileInfo::exists(f.file(u"render.music.mp4"_s)));
        QVERIFY(!QFileInfo::exists(f.file(u"render.mp4"_s)));
        QVERIFY(QFileInfo::exists(f.file(u"render.previous.mp4"_s)));
        QCOMPARE(f.sidecar()->lastRenderError->step, u"render"_s);
        QVERIFY(f.runsOf(u"helpers.export_captions"_s).isEmpty());
    }

    // The script leaves a partial file and exits with 1. That file must be removed and render.mp4
    // must still hold the plain render, because music is optional and its failure does not cost
    // the user the export.
    void failedMusicBedIsOnlyAWarning()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        f.setStep(u"helpers.music_bed"_s, "printf 'half' > \"$out\"; echo 'no mood tracks' >&2; exit 1\n");
        auto model = f.model();
        test::await(model->exportCut(false));
        QCOMPARE(model->stateKind(), ExportModel::StateKind::Done);
        QVERIFY(model->musicWarning()->startsWith(u"Background music could not be added: "_s));
        QVERIFY(test::readFile(f.file(u"render.mp4"_s)).startsWith("video helpers.render"));
        QVERIFY(!QFileInfo::exists(f.file(u"render.music.mp4"_s)));
    }

    // An older final.srt is already present, so the step's output has to be new and not just
    // there. The error names the .srt file and is stored under the captions step, not under
    // render.
    void captionsThatWriteNothingNewFail()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        f.setStep(u"helpers.export_captions"_s, "echo '{\"event\":\"done\",\"step\":\"export_captions\"}'\n");
        QVERIFY(test::writeFile(f.file(u"final.srt"_s), "old captions"));
        auto model = f.model();
        test::await(model->exportCut(false));
        QCOMPARE(*model->state().error(),
                 Job::missingFileError(u"export_captions"_s, f.file(u"final.srt"_s)));
        QCOMPARE(f.sidecar()->lastRenderError->step, u"export_captions"_s);
    }

    // The pane's cancel goes through the model; a view may also cancel the run it shows.
    void cancelDuringTheRenderStopsAtOnce_data()
    {
        QTest::addColumn<bool>("viaRun");
        QTest::newRow("model") << false;
        QTest::newRow("run") << true;
    }

    void cancelDuringTheRenderStopsAtOnce()
    {
        QFETCH(bool, viaRun);
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        QVERIFY(test::writeFile(f.file(u"render.mp4"_s), "old cut"));
        // One progress event followed by an endless loop: the render is certain to be running when
        // the cancel arrives, and it cannot finish by itself.
        f.setStep(u"helpers.render"_s, "echo '{\"event\":\"progress\",\"step\":\"render\",\"pct\":250}'\n"
                                       "while :; do sleep 0.1; done\n");
        auto model = f.model();
        QSignalSpy stateSpy(model.get(), &ExportModel::stateChanged);
        // The task is kept and not awaited, since it would not complete before the cancel further
        // down.
        QCoro::Task<> running = model->exportCut(false);
        // This wait also proves that the step has started and its first event has been read, which
        // the checks on the active job depend on.
        QTRY_COMPARE(model->render()->percent(), 100.0); // the engine's 250 is shown clamped
        QVERIFY(model->activeJob());
        // A second export while one runs changes nothing.
        const quint64 token = model->render()->generation();
        test::await(model->exportCut(true));
        QCOMPARE(model->render()->generation(), token);

        if (viaRun)
            model->render()->cancel();
        else
            model->cancel();
        // None of these checks wait. Cancelling makes the model idle immediately and moves the job
        // from activeJob() to stoppingJob(), where it stays until the process has ended.
        QCOMPARE(model->stateKind(), ExportModel::StateKind::Idle);
        QVERIFY(model->render()->cancelled());
        QVERIFY(!model->isRunning());
        QVERIFY(!model->activeJob());
        QVERIFY(model->stoppingJob());
        QCOMPARE(f.stages.last(), std::nullopt);
        QTRY_VERIFY(!model->hasRunningJob());
        // The suspended export now resumes and unwinds. It must not overwrite the Idle state with
        // a failure, although its step was stopped.
        test::await(std::move(running));
        QCOMPARE(model->stateKind(), ExportModel::StateKind::Idle);
        QCOMPARE(test::readFile(f.file(u"render.mp4"_s)), QByteArray("old cut"));
        // A cancel is not a failure: nothing is stored, and the earlier MP4 keeps its name and
        // contents.
        QCOMPARE(f.sidecar()->lastRenderError, std::nullopt);
        // Both the cancel and the unwinding export are places that could report the end of the
        // stage, so the count guards against reporting it twice.
        QCOMPARE(f.stages.count(std::nullopt), 1);
    }

    // With no run active, cancel() must leave the failure, its time and the generation as they
    // are; otherwise a stray cancel would wipe the message before the user has read it.
    void cancelWhileIdleKeepsAFailure()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar(std::nullopt, project::SourceIdentity{u"vol-1"_s, 12}));
        f.identity = project::SourceIdentity{u"vol-2"_s, 12};
        auto model = f.model();
        test::await(model->exportCut(false));
        const auto failedAt = model->failedAt();
        QVERIFY(failedAt);
        model->cancel();
        QCOMPARE(model->render()->generation(), quint64(1));
        QCOMPARE(model->stateKind(), ExportModel::StateKind::Failed);
        QCOMPARE(model->failedAt(), failedAt);
        // The refusal came before a step, so the Render stage was never announced. The list holds
        // the one closing value from the failed start and nothing added by the cancel.
        QCOMPARE(f.stages, (QList<std::optional<pipeline::PipelineStage>>{std::nullopt}));
    }
};

LUMVARDE_TEST(ExportChainTest)
#include "ExportChainTest.moc"
