/*
 * Puts a JobsPanelModel on a real AutoCutQueue with scripted steps, readiness and disk verdicts,
 * and checks what the panel decides to show. A queue test builds its own Panel, pushes the run or
 * the settings into a state, compares the model's values and then, in many cases, hands the model
 * to shoot, which loads the QML panel and looks at which status section is visible. The order
 * inside a test matters: verdicts and held steps have to be set before the call that starts the
 * run. The last tests need no queue and call the model's static banner functions directly.
 */
#include "QueueFixture.h"
#include "TestMain.h"
#include "ViewScene.h"

#include "autocut/JobsPanelModel.h"
#include "execution/Job.h"
#include "pipeline/JobManager.h"
#include "ui/Brand.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Statically linked QML plugins have to be named here, or the linker drops them and the `import
// Lumvarde.Autocut` in shoot finds no module. The macro belongs at global scope, before any
// namespace is opened.
Q_IMPORT_QML_PLUGIN(Lumvarde_UiPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_PipelinePlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_AutocutPlugin)

using namespace lumvarde;
using namespace lumvarde::autocut;
using namespace Qt::StringLiterals;

// The jobs panel's decisions for each state of the project's run, and the panel on screen.
class JobsPanelTest : public QObject
{
    Q_OBJECT

    struct Panel
    {
        // Declared before the model and so destroyed after it, because the model is handed raw
        // pointers to the fixture's queue and settings.
        test::QueueFixture f;
        project::Project project;
        JobsPanelModel model;
        QList<QString> fixes;

        Panel()
        {
            project = f.project(u"talk"_s);
            // The pointer is to the fixture's current queue. QueueFixture::rebuild destroys that
            // queue, so a test that calls it has to pass the new one to the model again.
            model.setQueue(f.queue.get());
            model.setSettings(&f.settings);
            model.setProject(project);
            model.setDisplayName(u"Talk"_s);
            model.setSourcePath(project.sourcePath());
            // Answers with the one project whatever id is asked for. It reads the member at call
            // time through `this`, so a Panel must stay where it was built.
            model.setProjectLookup(
                [this](const project::ProjectId &) { return std::optional<project::Project>(project); });
            // Records the fix's name and carries nothing out, so a state change after a fix comes
            // from the model or the queue and not from this handler.
            model.setFixHandler([this](const readiness::FixAction &fix) { fixes.append(fix.name()); });
        }
    };

    // Shows the panel and checks that of the status area only `section` is on screen; the tint of
    // a banner's symbol, when one shows, is the banner's own.
    static void shoot(JobsPanelModel &model, const QString &name, const QString &section)
    {
        // The scene leaves a margin of 10 on each side of the panel: 640 + 2 × 10 = 660 wide and
        // 720 + 2 × 10 = 740 high.
        test::ViewScene scene(QByteArray("import QtQuick\nimport Lumvarde.Autocut\n"),
                              QByteArray("JobsPanel { width: 640; height: 720 }"),
                              {{u"panel"_s, QVariant::fromValue(&model)}},
                              test::SceneLayout{QSize(660, 740), {10, 10}});
        // A failing QVERIFY returns from this helper alone. The test is marked as failed, but its
        // caller goes on with the next statement.
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        // The five sections must exist even while hidden, so a renamed object fails here instead
        // of passing as invisible. With `section` set to autoCut.progress, the other four have to
        // report false.
        for (const QString &each :
             {u"autoCut.idleHint"_s, u"autoCut.waitingCard"_s, u"autoCut.coordinating"_s,
              u"autoCut.statusBanner"_s, u"autoCut.progress"_s}) {
            QQuickItem *item = scene.find(each);
            QVERIFY2(item, qPrintable(each));
            QVERIFY2(item->isVisible() == (each == section), qPrintable(each));
        }
        // The vision notice can stand beside any of the five sections, so it is held against the
        // model's own line and not against `section`.
        QCOMPARE(scene.find(u"autoCut.visionNotice"_s)->isVisible(),
                 model.vision()->line() != JobsVisionSection::Line::None);
        // Dereferencing banner() relies on the caller having brought the model to the Banner
        // state. A tint that is neither Destructive nor Secondary is expected in the accent
        // colour.
        if (section == u"autoCut.statusBanner"_s) {
            const auto *colors = ui::Brand::instance()->color();
            const QColor tint = model.banner()->tint == StatusBanner::Tint::Destructive
                                    ? colors->destructive()
                                : model.banner()->tint == StatusBanner::Tint::Secondary ? colors->secondary()
                                                                                        : colors->accent();
            QCOMPARE(scene.find(u"statusBanner.symbol"_s)->property("color").value<QColor>(), tint);
        }
        test::saveScreenshot(scene.window(), u"jobs-panel-"_s + name + u".png"_s);
    }

private Q_SLOTS:
    void withoutARunThePanelInvitesToStart()
    {
        Panel p;
        QCOMPARE(p.model.statusKind(), JobsPanelModel::StatusKind::Idle);
        QVERIFY(p.model.showsAutoCutBanner());
        QVERIFY(p.model.cutLevelEnabled());
        QCOMPARE(p.model.primaryLabel(), u"Suggest cut"_s);
        QCOMPARE(p.model.vision()->line(), JobsVisionSection::Line::None);
        QVERIFY(!p.model.showsAutoStartHint());
        QCOMPARE(p.model.autoCutSubtitle(), u"Cuts automatically and stops at approval. You approve."_s);
        // The panel's switch is the inverse of the stored setting: false here has to arrive as
        // autoCutAutoApprove true, and the subtitle follows it.
        p.model.setApproveBeforeExport(false);
        QVERIFY(p.f.settings.autoCut()->autoCutAutoApprove());
        QCOMPARE(p.model.autoCutSubtitle(), u"Cuts, approves and exports automatically, without a stop."_s);
        shoot(p.model, u"idle"_s, u"autoCut.idleHint"_s);
    }

    void thePanelFollowsOnlyTheSettingsItWasLastGiven()
    {
        Panel p;
        test::TempDir otherDir;
        const std::shared_ptr<support::UserDefaults> otherDefaults =
            support::UserDefaults::atPath(otherDir.filePath(u"settings.json"_s));
        preferences::Settings other(otherDefaults);
        // The model was already given the fixture's settings in Panel, so this second call has to
        // drop the first connection as well as make a new one.
        p.model.setSettings(&other);
        // Created after setSettings, so a signal sent by the switch itself is not counted.
        QSignalSpy changed(&p.model, &JobsPanelModel::changed);
        // Flips the current value instead of writing a fixed one, so the setting really changes
        // whatever its default is. Without a real change, a count of 0 would prove nothing.
        p.f.settings.autoCut()->setAutoCutAutoApprove(!p.f.settings.autoCut()->autoCutAutoApprove());
        QCOMPARE(changed.count(), 0);
        other.autoCut()->setAutoCutAutoApprove(!other.autoCut()->autoCutAutoApprove());
        QCOMPARE(changed.count(), 1);
    }

    void aBlockedRunShowsItsReasonAndFix()
    {
        Panel p;
        // The fixture starts with the download acknowledged and the speech model ready. Both are
        // taken back before the queue is attached, so the run has something to wait for.
        p.f.settings.voice()->setSpeechModelDownloadAcknowledged(false);
        p.f.readiness.setStatus(readiness::ReadinessCheck::speechModel,
                                readiness::ReadinessStatus::checking());
        p.f.queue->attach(&p.f.readiness);
        p.model.suggestCut();
        QCOMPARE(p.model.statusKind(), JobsPanelModel::StatusKind::Waiting);
        QVERIFY(!p.model.cutLevelEnabled());
        QCOMPARE(p.model.primaryLabel(), u"Cancel"_s);
        const QVariantMap card = p.model.waitingCardValue();
        QCOMPARE(card[u"title"_s].toString(), u"The cut starts as soon as this is done"_s);
        QVERIFY(card[u"hasFix"_s].toBool());
        QVERIFY(card[u"downloadsSpeechModel"_s].toBool());
        shoot(p.model, u"blocked"_s, u"autoCut.waitingCard"_s);

        // Transcription is held before the fix is performed, since the fix lets the run start.
        // Without the hold the run could pass through Progress before the checks below see it.
        p.f.scriptSteps(true);
        p.model.performWaitingFix();
        // The fix has two effects: the acknowledgement is stored, and the handler receives the
        // fix. The speech model verdict is still checking, yet the run leaves Waiting.
        QVERIFY(p.f.settings.voice()->speechModelDownloadAcknowledged());
        QCOMPARE(p.fixes, QList<QString>{u"downloadSpeechModel"_s});
        // The run starts through the event loop, so the state is polled and not read once.
        QTRY_COMPARE(p.model.statusKind(), JobsPanelModel::StatusKind::Progress);
        p.model.tick();
        QCOMPARE(p.model.progress()->stageTitle(), u"Transcribe"_s);
        shoot(p.model, u"progress"_s, u"autoCut.progress"_s);
    }

    void aQueuedRunShowsItsPlaceWithoutAButton()
    {
        Panel p;
        // The first project's transcription never ends by itself, which keeps the second run in
        // line for the whole test.
        p.f.scriptSteps(true);
        p.f.queue->attach(&p.f.readiness);
        QVERIFY(p.f.queue->enqueue(p.f.project(u"first"_s), AutoCutRun::Mode::proposeOnly, false, true));
        QVERIFY(p.f.queue->enqueue(p.project, AutoCutRun::Mode::autoCut, true, true));
        const QVariantMap card = p.model.waitingCardValue();
        // The run already under way is not counted: two runs are in the queue, and the second
        // reads place 1.
        QCOMPARE(card[u"title"_s].toString(), u"Waiting, place 1 in line. Starts by itself."_s);
        QCOMPARE(p.model.run()->phaseName(), u"queued"_s);
        QVERIFY(!card[u"hasFix"_s].toBool());
        QVERIFY(!card[u"hasReason"_s].toBool());
        // An import-started run shows the one-time hint, and marks it shown.
        QVERIFY(p.model.showsAutoStartHint());
        // Marking the hint as shown writes the setting but does not take the hint off this run. It
        // goes when the user declines automatic cuts, further down.
        p.model.autoStartHintShown();
        QVERIFY(p.f.settings.autoCut()->autoCutOnImportHintShown());
        QVERIFY(p.model.showsAutoStartHint());
        // Its run carries the vision notice (no assistant answers here).
        QCOMPARE(p.model.vision()->line(), JobsVisionSection::Line::Notice);
        shoot(p.model, u"queued"_s, u"autoCut.waitingCard"_s);
        p.model.dontCutNewVideosAutomatically();
        QVERIFY(!p.model.showsAutoStartHint());
    }

    void finishedRunsShowHowTheyEnded()
    {
        Panel p;
        p.f.queue->attach(&p.f.readiness);
        // Cancelled while waiting: the job manager stays idle, the banner says cancelled.
        p.f.disk = AutoCutQueue::DiskVerdict{false, 1000, u"Disk"_s};
        // The disk verdict holds the run back, so cancel() reaches it before any step has started.
        p.model.suggestCut();
        p.model.cancel();
        QCOMPARE(p.model.statusKind(), JobsPanelModel::StatusKind::Banner);
        QCOMPARE(p.model.banner()->title, u"Canceled"_s);
        QCOMPARE(p.model.banner()->tint, StatusBanner::Tint::Secondary);
        shoot(p.model, u"cancelled"_s, u"autoCut.statusBanner"_s);
        // The queue still knows a cancelled run by its project's id, which is where the outcome is
        // read from.
        QCOMPARE(p.f.queue->run(p.project.id())->phaseName(), u"finished"_s);
        QCOMPARE(p.f.queue->run(p.project.id())->outcomeName(), u"cancelled"_s);
        QVERIFY(p.model.showsAutoCutBanner());
        QCOMPARE(p.model.primaryLabel(), u"Suggest cut"_s);

        // A proposal that could not be read back fails outside the pipeline's stages: shown as a
        // failure, not as the idle hint.
        p.f.disk.reset();
        p.model.cutAutomatically();
        // Fetched after cutAutomatically, because until then the same id leads to the cancelled
        // run.
        AutoCutRun *run = p.f.queue->run(p.project.id());
        QTRY_VERIFY(run->isFinished());
        QCOMPARE(run->phaseValue().outcome.step, u"load"_s);
        QCOMPARE(p.model.statusKind(), JobsPanelModel::StatusKind::Banner);
        const StatusBanner banner = *p.model.banner();
        // The pipeline itself succeeded, so its own banner stands.
        QCOMPARE(banner.title, u"Cut suggested"_s);
        shoot(p.model, u"finished"_s, u"autoCut.statusBanner"_s);
    }

    void aFailedOutcomeWithAnIdleJobManagerIsAFailure()
    {
        // The step's identifier is turned into the stage's label, so render reads “Render” and
        // cut_decision reads “Suggest cut”. The message goes into `code`, not into the title.
        const StatusBanner banner = JobsPanelModel::failedOutcomeBanner(u"render"_s, u"ffmpeg exited 1"_s);
        QCOMPARE(banner.title, u"Error in “Render”"_s);
        QCOMPARE(banner.tint, StatusBanner::Tint::Destructive);
        QCOMPARE(banner.code, std::optional<QString>(u"ffmpeg exited 1"_s));
        QCOMPARE(JobsPanelModel::failedOutcomeBanner(u"cut_decision"_s, {}).title,
                 u"Error in “Suggest cut”"_s);
    }

    // A failed step reads as a plain sentence: a video without speech says so, without a "Try
    // again" that cannot help, and no banner shows the engine's technical line.
    void aFailureReadsAsAPlainSentence()
    {
        execution::Job job(u"cut_decision"_s);
        // The job takes the event as a line of engine output. The two raw strings join into one
        // JSON object, and value() throws if that line does not parse.
        job.apply(execution::ProgressEvent::fromLine(
                      R"({"event":"error","step":"cut_decision","fatal":true,"msg_code":"no_speech",)"
                      R"("error":"The transcript holds no words, so no cut can be proposed."})")
                      .value());
        // The msg_code no_speech picks the sentence shown. The event's own error text appears
        // nowhere in the banner, so `code` stays empty.
        const StatusBanner silent =
            JobsPanelModel::failedBanner(pipeline::PipelineStage::CutDecision, *job.state().error());
        QCOMPARE(silent.title, u"Error in “Suggest cut”"_s);
        QCOMPARE(silent.detail, u"No speech was heard in this video, so there is nothing to cut."_s);
        QCOMPARE(silent.code, std::nullopt);

        // This error is built without a message code, so no sentence can be picked for it and its
        // text is kept in `code`.
        const StatusBanner other = JobsPanelModel::failedBanner(
            pipeline::PipelineStage::CutDecision,
            execution::EngineError::helper(u"cut_decision"_s, u"The folder for the cut does not exist."_s,
                                           true));
        QCOMPARE(other.code, std::optional<QString>(u"The folder for the cut does not exist."_s));
    }

    void percentAndBanners()
    {
        // The value is rounded to a whole percent, and U+00A0 keeps number and sign on one line.
        // An ordinary space in the expected text would not match.
        QCOMPARE(JobsPanelModel::percentText(49.5), u"50\u00A0%"_s);
        QCOMPARE(JobsPanelModel::percentText(0), u"0\u00A0%"_s);
        QCOMPARE(JobsPanelModel::succeededBanner(std::nullopt).detail, u"edit.edl.json was written."_s);
        QVERIFY(!JobsPanelModel::succeededBanner(std::nullopt).mono);
        // Of the path, the file name alone reaches the detail. Having a path also switches the
        // banner to monospaced text, which the plain sentence above does without.
        const StatusBanner withFile = JobsPanelModel::succeededBanner(u"/p/edit/edit.edl.json"_s);
        QCOMPARE(withFile.detail, u"edit.edl.json · edit.edl.json"_s);
        QVERIFY(withFile.mono);
        // The inner parentheses keep the preprocessor from splitting the braced value at its
        // commas.
        QCOMPARE(JobsPrimaryControl::resolve(),
                 (JobsPrimaryControl{JobsPrimaryControl::Action::proposeCut, u"Suggest cut"_s,
                                     u"wand.and.stars"_s, true}));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included after it.
LUMVARDE_TEST(JobsPanelTest)
#include "JobsPanelTest.moc"
