/*
 * Tests the export pane at two levels: ExportPanePresenter alone for texts and gates, and the
 * ExportPane QML item in a real window for whole exports. The window tests pass a model into the
 * scene, trigger controls by their object names and compare the texts shown with the model's
 * state. Approval exists twice, as the fixture's flag that the model asks and as the pane's
 * isApproved property, and several tests set them apart on purpose. Model and fixture are declared
 * before the scene, so the QML is torn down first.
 */
#include "ExportFixture.h"
#include "TestMain.h"
#include "ViewScene.h"

#include "export/ExportPanePresenter.h"
#include "support/UserDefaults.h"

#include <QQmlExtensionPlugin>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::assistant;
using namespace Qt::StringLiterals;

namespace {

// The one destination used for the selection, the route and the live destination, so the three
// always agree.
const AssistantDestination paneClaude{u"claude"_s, u"claude"_s};

// An assistant whose destination is not allowed until the test says so.
class ConsentlessAssistant : public EnglishSubtitleAssistant
{
public:
    bool allowed = false;
    // Public so that a test can swap the route before it hands the assistant to a model.
    SubtitleRoute route{SubtitleRoute::Kind::AppGenerated, paneClaude, false, {}, {}};

    AssistantDestination selectedDestination() const override { return paneClaude; }
    bool selectedIsOnDevice() const override { return false; }
    QString displayLabel(const AssistantDestination &destination) const override
    {
        return destination.provider;
    }
    SubtitleRoute selectedRoute() const override { return route; }
    bool hasFallbackChooser() const override { return false; }
    // No fallback is ever offered, in line with hasFallbackChooser().
    QCoro::Task<std::optional<SubtitleFallback>> resolveFallback() override { co_return std::nullopt; }
    std::optional<AssistantDestination>
    liveDestination(const std::optional<SubtitleFallback> &) const override
    {
        return paneClaude;
    }
    // A destination that is not on the device passes only once allowed is set.
    bool permits(const AssistantDestination &, bool onDevice) const override { return onDevice || allowed; }
    void checkBeforeSend(const AssistantDestination &, bool) override {}
    void checkAfterAnswer(const AssistantDestination &, bool) override {}
    // Answers with an empty string without contacting anything, so no test needs a network.
    QCoro::Task<QString> completeJSON(const SubtitleRoute &, QString, QString, CancellationToken) override
    {
        co_return QString();
    }
};

// A render that shows its progress, then waits until the test writes "release" beside the engine.
const QByteArray heldRender =
    "echo '{\"event\":\"progress\",\"step\":\"render\",\"pct\":41.6,\"msg\":\"Encoding\"}'\n"
    "while [ ! -f \"$ROOT/release\" ]; do sleep 0.02; done\n"
    "printf 'video' > \"$out\"\n"
    "echo '{\"event\":\"done\",\"step\":\"render\"}'\n";

} // namespace

class ExportPaneTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void percentText_data()
    {
        QTest::addColumn<double>("pct");
        QTest::addColumn<QString>("expected");
        QTest::newRow("rounded up") << 41.6 << u"42%"_s;
        // 12.5 is exact in binary, so this is a true tie; rounding half to even would give 12%.
        QTest::newRow("half away from zero") << 12.5 << u"13%"_s;
        QTest::newRow("start") << 0.0 << u"0%"_s;
        QTest::newRow("done") << 100.0 << u"100%"_s;
    }
    void percentText()
    {
        QFETCH(double, pct);
        // QTEST compares with the named column of the current row.
        QTEST(ExportPanePresenter::percentText(pct), "expected");
    }

    void stepLabel_data()
    {
        QTest::addColumn<ExportModel::StateKind>("state");
        QTest::addColumn<QString>("label");
        QTest::newRow("mp4") << ExportModel::StateKind::RenderingMP4 << u"Rendering MP4…"_s;
        QTest::newRow("music") << ExportModel::StateKind::MixingMusic << u"Mixing background music…"_s;
        QTest::newRow("master") << ExportModel::StateKind::RenderingMaster << u"Rendering ProRes master…"_s;
        QTest::newRow("captions") << ExportModel::StateKind::ExportingCaptions << u"Exporting subtitles…"_s;
        QTest::newRow("english") << ExportModel::StateKind::TranslatingCaptions
                                 << u"Translating subtitles (EN)…"_s;
        // Idle is no export step, so it gets the general text.
        QTest::newRow("other") << ExportModel::StateKind::Idle << u"Export running…"_s;
    }
    void stepLabel()
    {
        QFETCH(ExportModel::StateKind, state);
        QTEST(ExportPanePresenter::stepLabel(state), "label");
    }

    // The approval gate comes first and offers the way there; the source gate has no action.
    void gates_data()
    {
        QTest::addColumn<bool>("approved");
        QTest::addColumn<QString>("sourceBlock");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("action");
        QTest::addColumn<int>("lineLimit");
        QTest::addColumn<bool>("enabled");
        const QString missing = u"The source video is missing."_s;
        QTest::newRow("open") << true << QString() << QString() << false << 0 << true;
        QTest::newRow("not approved") << false << QString() << u"Approve first"_s << true << 2 << false;
        // With both gates closed the expected reason is the approval one, which fixes their order.
        QTest::newRow("not approved, source missing")
            << false << missing << u"Approve first"_s << true << 2 << false;
        QTest::newRow("source missing") << true << missing << missing << false << 0 << false;
    }
    void gates()
    {
        QFETCH(bool, approved);
        QFETCH(QString, sourceBlock);
        test::ExportFixture f;
        auto model = f.model();
        ExportPanePresenter pane;
        pane.setModel(model.get());
        // Only the pane's copy of the approval changes; f.approved stays true. So the refused
        // start below tests the pane's own gate and not the model's.
        pane.setApproved(approved);
        pane.setSourceBlockReason(sourceBlock);
        QTEST(pane.calloutReason(), "reason");
        QTEST(pane.calloutHasAction(), "action");
        QTEST(pane.calloutLineLimit(), "lineLimit");
        QTEST(pane.exportEnabled(), "enabled");
        QCOMPARE(pane.exportButtonTitle(), u"Export"_s);
        QFETCH(bool, enabled);
        if (!enabled) {
            // Called directly, as a shortcut or another caller might, because a disabled button
            // alone would not prove that the presenter refuses.
            pane.startExport(false);
            QVERIFY(!model->isRunning());
        }
    }

    // What one finished export delivered, in its order, with the host told once.
    void deliveredFiles()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        // The B-roll counts travel in the "done" event. A replaced step prints that event itself,
        // so the numbers 3 and 1 come back in the pane's text.
        f.setStep(
            u"helpers.render"_s,
            "printf 'video' > \"$out\"\n"
            "echo '{\"event\":\"done\",\"step\":\"render\",\"broll_applied\":3,\"broll_dropped\":1}'\n");
        // A fatal error and exit code 1 from the music step do not fail the export: it still ends
        // in Done, delivers render.mp4 and keeps the error as a warning.
        f.setStep(u"helpers.music_bed"_s, "echo '{\"event\":\"error\",\"step\":\"music_bed\",\"error\":\"no "
                                          "bed\",\"fatal\":true}'\nexit 1\n");
        // Two errors that are not fatal, followed by "done": the step succeeds and each message
        // becomes one warning.
        f.setStep(u"helpers.export_captions"_s,
                  "printf 'x' > \"$out.srt\"; printf 'x' > \"$out.vtt\"\n"
                  "echo '{\"event\":\"error\",\"step\":\"export_captions\",\"error\":\"glossary "
                  "thin\",\"fatal\":false}'\n"
                  "echo '{\"event\":\"error\",\"step\":\"export_captions\",\"error\":\"long "
                  "cue\",\"fatal\":false}'\n"
                  "echo '{\"event\":\"done\",\"step\":\"export_captions\"}'\n");
        // Built by hand instead of with f.model(), because the assistant has to be in the setup
        // before the model is constructed. The fixture's reload and stage recorders are therefore
        // not attached.
        ExportModel::Setup setup = f.setup();
        auto assistant = std::make_shared<ConsentlessAssistant>();
        // An engine route, marked as allowed. The assistant's own completeJSON gives only an empty
        // string; the final.en.srt expected below is what the fixture's default translation step
        // writes.
        assistant->route = {
            SubtitleRoute::Kind::EngineEndpoint, paneClaude, true, u"http://127.0.0.1:1234/v1"_s, {}};
        setup.subtitles = assistant;
        ExportModel model(f.client(), setup);
        model.setMusicBed(true);
        model.setTranslateEnglish(true);

        test::ViewScene scene("import QtQuick\nimport Lumvarde.Export\n", "ExportPane { width: 480 }",
                              {{u"model"_s, QVariant::fromValue(&model)}, {u"isApproved"_s, true}},
                              {{504, 760}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        auto *pane = scene.root()->findChild<ExportPanePresenter *>();
        QVERIFY(pane);
        QStringList revealed;
        // Collects the paths instead of opening a file manager, so the test can compare them.
        pane->delivered()->setReveal([&revealed](const QString &path) { revealed << path; });
        QVERIFY(!shown(scene, u"deliveredFiles"_s));
        QSignalSpy produced(scene.root(), SIGNAL(produced()));

        // Invoking the signal by name runs the QML handler without depending on where the button
        // is laid out.
        QMetaObject::invokeMethod(scene.find(u"exportButton"_s), "clicked");
        // Several engine processes run one after another, so the wait is longer than QTRY's usual
        // five seconds.
        QTRY_COMPARE_WITH_TIMEOUT(model.stateKind(), ExportModel::StateKind::Done, 30000);
        QCOMPARE(produced.size(), 1);
        QVERIFY(shown(scene, u"deliveredFiles"_s));
        QCOMPARE(itemText(scene, u"renderedName"_s), u"render.mp4"_s);
        QCOMPARE(itemText(scene, u"englishSubtitlesName"_s), u"final.en.srt"_s);
        QCOMPARE(itemText(scene, u"brollText"_s), u"B-roll: 3 inserted, 1 dropped"_s);
        // One dropped clip is enough to turn the line into a warning.
        QVERIFY(pane->delivered()->brollIsWarning());
        QCOMPARE(scene.find(u"brollIcon"_s)->property("name").toString(), u"exclamationmark.triangle"_s);
        QVERIFY(!shown(scene, u"runNote"_s));
        const QStringList warnings = pane->delivered()->warningList();
        // One from the music step and two from the captions, with the music warning first.
        QCOMPARE(warnings.size(), 3);
        QCOMPARE(warnings.first(), *model.musicWarning());
        QCOMPARE(warnings.mid(1), model.warnings());
        QCOMPARE(itemText(scene, u"exportButton"_s), u"Export again"_s);
        QVERIFY(!shown(scene, u"failureNote"_s));
        QVERIFY(!shown(scene, u"gateCallout"_s));
        scene.save(u"export-pane-delivered.png"_s);

        QMetaObject::invokeMethod(scene.find(u"revealRendered"_s), "clicked");
        QMetaObject::invokeMethod(scene.find(u"revealEnglishSubtitles"_s), "clicked");
        QCOMPARE(revealed, (QStringList{f.file(u"render.mp4"_s), f.file(u"final.en.srt"_s)}));

        // A second finished export tells the host again.
        pane->startExport(false);
        // Waits for the signal count, since a state of Done could still be that of the first run.
        QTRY_VERIFY_WITH_TIMEOUT(produced.size() == 2, 30000);
    }

    void runningExportShowsItsStepAndCanAlwaysBeCancelled()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        // The render holds at 41.6% until the release file appears, so the running pane can be
        // examined without a race.
        f.setStep(u"helpers.render"_s, heldRender);
        auto model = f.model();
        // Leaves out the mixing step, which this test has no use for.
        model->setMusicBed(false);
        test::ViewScene scene("import QtQuick\nimport Lumvarde.Export\n", "ExportPane { width: 480 }",
                              {{u"model"_s, QVariant::fromValue(model.get())}, {u"isApproved"_s, false}},
                              {{504, 640}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QCOMPARE(itemText(scene, u"calloutReason"_s), u"Approve first"_s);
        QVERIFY(shown(scene, u"calloutAction"_s));
        QVERIFY(!scene.find(u"exportButton"_s)->isEnabled());
        QSignalSpy jumps(scene.root(), SIGNAL(jumpToApprove()));
        QMetaObject::invokeMethod(scene.find(u"calloutAction"_s), "clicked");
        QCOMPARE(jumps.size(), 1);

        // Started elsewhere (the automatic cut): the pane still follows it and may cancel it.
        model->startExport(false);
        // The 41.6 from the event, rounded as in percentText().
        QTRY_COMPARE(itemText(scene, u"percentText"_s), u"42%"_s);
        QCOMPARE(itemText(scene, u"stepLabel"_s), u"Rendering MP4…"_s);
        QTRY_COMPARE(itemText(scene, u"engineLine"_s), u"Encoding"_s);
        QVERIFY(!shown(scene, u"stallWarning"_s));
        // Cancel stays usable although the pane's approval gate is closed; the gate only holds
        // back starting.
        QVERIFY(shown(scene, u"cancelButton"_s) && scene.find(u"cancelButton"_s)->isEnabled());
        QVERIFY(!shown(scene, u"exportButton"_s));
        scene.save(u"export-pane-running.png"_s);

        // Long after the last sign of life the step reads as stalled at the next redraw.
        auto *pane = scene.root()->findChild<ExportPanePresenter *>();
        // Three hours are 10,800 s of silence. Only the pane's clock moves; the model goes on
        // using the current time.
        const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(3 * 3600);
        pane->setClock([later] { return later; });
        // Redraws at once with the new clock, with no wait for the next regular update.
        pane->tick();
        QVERIFY(itemText(scene, u"engineLine"_s).startsWith(u"Last message from the engine: "_s));
        QVERIFY(shown(scene, u"stallWarning"_s));
        QVERIFY(!itemText(scene, u"trailingText"_s).isEmpty());

        QMetaObject::invokeMethod(scene.find(u"cancelButton"_s), "clicked");
        // Ends the loop in heldRender if its shell is still waiting, so the run cannot hang on it.
        QVERIFY(test::writeFile(f.root() + u"/release"_s, ""));
        QTRY_COMPARE(model->stateKind(), ExportModel::StateKind::Idle);
        QVERIFY(!shown(scene, u"progressRow"_s));
        QCOMPARE(itemText(scene, u"exportButton"_s), u"Export"_s);
        // The state turns Idle before the job has necessarily ended. Waiting for the job keeps the
        // fixture alive until nothing uses it any more.
        QTRY_VERIFY(!model->hasRunningJob());
    }

    void refusedExportSaysWhy()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        f.approved = false;
        auto model = f.model();
        // Awaited to its end before the scene exists, so the pane has to show a refusal it did not
        // see happen.
        test::await(model->exportCut(false));
        QCOMPARE(model->stateKind(), ExportModel::StateKind::NotApproved);
        test::ViewScene scene("import QtQuick\nimport Lumvarde.Export\n", "ExportPane { width: 480 }",
                              {{u"model"_s, QVariant::fromValue(model.get())}, {u"isApproved"_s, false}},
                              {{504, 600}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        // The lock notice and the approval callout show together.
        QVERIFY(shown(scene, u"notApprovedNotice"_s));
        QVERIFY(shown(scene, u"gateCallout"_s));
        QVERIFY(!shown(scene, u"failureNote"_s));
        QVERIFY(!shown(scene, u"deliveredFiles"_s));
        scene.save(u"export-pane-not-approved.png"_s);

        // Opens the model's gate only; the pane still has isApproved false, so the export is
        // started on the model and not with the button.
        f.approved = true;
        // The same kind of fatal error that the music step survives ends the export when it comes
        // from the render.
        f.setStep(u"helpers.render"_s, "echo '{\"event\":\"error\",\"step\":\"render\",\"error\":\"disk "
                                       "full\",\"fatal\":true}'\nexit 1\n");
        test::await(model->exportCut(false));
        QCOMPARE(model->stateKind(), ExportModel::StateKind::Failed);
        QVERIFY(shown(scene, u"failureNote"_s));
        QVERIFY(!shown(scene, u"notApprovedNotice"_s));
        auto *pane = scene.root()->findChild<ExportPanePresenter *>();
        // Compares with the text built from the model's own error, so a change of wording does not
        // break the test.
        QCOMPARE(pane->failure().headline(),
                 model->state().error()->presentation(EngineFailureContext::Export, true).headline);
        // Still "Export" and not "Export again", because no export has finished.
        QCOMPARE(itemText(scene, u"exportButton"_s), u"Export"_s);
        scene.save(u"export-pane-failed.png"_s);
    }

    void cancelledConsentTurnsTheSwitchOffAndRemembersIt()
    {
        test::ExportFixture f;
        // Kept in the fixture's folder, so the user's own settings are not touched.
        preferences::Settings settings(UserDefaults::atPath(f.root() + u"/settings.json"_s));
        ExportModel::Setup setup = f.setup();
        setup.subtitles = std::make_shared<ConsentlessAssistant>();
        ExportModel model(f.client(), setup);
        // Makes the starting point explicit, so the toggle below can only turn the switch on.
        model.setTranslateEnglish(false);

        test::ViewScene scene("import QtQuick\nimport Lumvarde.Export\n", "ExportPane { width: 480 }",
                              {{u"model"_s, QVariant::fromValue(&model)},
                               {u"settings"_s, QVariant::fromValue(&settings)},
                               {u"isApproved"_s, true}},
                              {{504, 560}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QVERIFY(scene.find(u"exportButton"_s)->isEnabled());
        scene.save(u"export-pane.png"_s);

        // Turning the switch on for a destination that is not allowed asks first.
        QMetaObject::invokeMethod(scene.find(u"translateToggle"_s), "toggle");
        QMetaObject::invokeMethod(scene.find(u"translateToggle"_s), "toggled");
        // The switch and the stored setting go on at once, before the question is answered, so a
        // refusal has to undo both.
        QVERIFY(model.translateEnglish());
        QVERIFY(settings.publishing()->autoExportTranslateEnglish());
        auto *pane = scene.root()->findChild<ExportPanePresenter *>();
        QVERIFY(pane);
        QVERIFY(pane->alert()->presented());
        QCOMPARE(pane->alert()->title(), u"Allow requests to %1?"_s.arg(paneClaude.displayLabel()));
        QObject *dialog = scene.root()->findChild<QObject *>(u"consentAlert"_s);
        QVERIFY(dialog);
        // Opening may take a few frames, so this is polled, whereas presented() is already true.
        QTRY_VERIFY(dialog->property("opened").toBool());
        scene.save(u"export-pane-consent.png"_s);

        // Refuses through the presenter; the dialog has to follow its state.
        pane->alert()->cancel();
        QVERIFY(!model.translateEnglish());
        QVERIFY(!settings.publishing()->autoExportTranslateEnglish());
        QVERIFY(!pane->alert()->presented());
        // The alert's state changes at once, but the dialog may still be closing.
        QTRY_VERIFY(!dialog->property("visible").toBool());

        // Turning it off never asks.
        pane->setTranslateEnglish(false);
        // The switch was already off after the refusal, so this also covers turning it off twice.
        QVERIFY(!pane->alert()->presented());
    }
};

LUMVARDE_TEST(ExportPaneTest)
#include "ExportPaneTest.moc"
