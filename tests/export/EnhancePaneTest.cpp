/*
 * Checks the enhance pane at two levels: EnhancePanePresenter on its own, driven through its
 * setters, and the QML EnhancePane loaded in a ViewScene and worked by invoking signals on its
 * named items. Each test creates an ExportFixture first, then the model that borrows from it, then
 * the presenter or scene that shows the model, so destruction runs in the safe reverse order.
 * Where the step runs, a shell script given to the fixture can decide what it prints and writes,
 * and the test waits on the model's state or a visible item before it reads the texts.
 */
#include "ExportFixture.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "ViewScene.h"

#include "export/EnhancePanePresenter.h"

#include <QQmlExtensionPlugin>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace Qt::StringLiterals;

// Qt Test runs each private slot as a test and takes its rows from the slot of the same name
// ending in _data. The helper model() stands outside the slots section so that it is not run as a
// test.
class EnhancePaneTest : public QObject
{
    Q_OBJECT

private:
    // The returned model keeps pointers to the fixture's store and registry, and both lambdas
    // capture the fixture by reference, so f must outlive it. Approval is read from f.approved at
    // the moment the model asks, not copied when the model is built.
    std::unique_ptr<EnhanceModel> model(test::ExportFixture &f)
    {
        EnhanceModel::Setup setup;
        setup.source = u"/videos/as-built.mov"_s;
        setup.folder = support::EditFolder(f.edit());
        setup.isApproved = [&f] { return f.approved; };
        setup.projectStore = &f.store;
        setup.registry = &f.registry;
        setup.currentIdentity = [&f](const QString &) { return f.identity; };
        return std::make_unique<EnhanceModel>(f.client(), setup);
    }

private Q_SLOTS:
    // The rows fix which reason wins when several apply. Approval outranks a blocked source and so
    // does the switch: the first and third rows both pass the card text, yet it is not what the
    // callout shows. Only with approval given and the timelapse on does the source's own text
    // appear.
    void gateCallout_data()
    {
        QTest::addColumn<bool>("approved");
        QTest::addColumn<bool>("timelapse");
        QTest::addColumn<QString>("blockReason");
        QTest::addColumn<bool>("canJump");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("lineLimit");
        QTest::addColumn<bool>("startEnabled");
        const QString card = u"Insert the original card."_s;
        QTest::newRow("not approved")
            << false << true << card << true << u"Approve first"_s << u"Go to approval"_s << 2 << false;
        // Without a place to jump to, the reason stays and only the action disappears, so the pane
        // never offers a button that leads nowhere.
        QTest::newRow("not approved, nowhere to jump")
            << false << true << QString() << false << u"Approve first"_s << QString() << 2 << false;
        // The switch that opens the gate is in the pane itself, not in the settings.
        QTest::newRow("timelapse off")
            << true << false << card << true << u"Turn on \"Timelapse instead of cut\" above"_s << QString()
            << 2 << false;
        // The block reason is passed through word for word. Its line limit is 0 where the two
        // built-in reasons have 2.
        QTest::newRow("source blocked") << true << true << card << true << card << QString() << 0 << false;
        QTest::newRow("open") << true << true << QString() << true << QString() << QString() << 0 << true;
    }
    void gateCallout()
    {
        QFETCH(bool, approved);
        QFETCH(bool, timelapse);
        QFETCH(QString, blockReason);
        QFETCH(bool, canJump);
        test::ExportFixture f;
        auto m = model(f);
        // The switch is set before the presenter receives the model, so the presenter has to read
        // the model's present state and cannot rely on a later change signal.
        m->setTimelapseEnabled(timelapse);
        EnhancePanePresenter pane;
        pane.setModel(m.get());
        pane.setApproved(approved);
        pane.setSourceBlockReason(blockReason);
        pane.setCanJumpToApprove(canJump);
        QTEST(pane.calloutReason(), "reason");
        QTEST(pane.calloutAction(), "action");
        QTEST(pane.calloutLineLimit(), "lineLimit");
        QTEST(pane.startEnabled(), "startEnabled");
        // Hint and action must come and go together: both are filled in the row that can jump to
        // approval, and both are empty in the other rows.
        QCOMPARE(pane.calloutHint().isEmpty(), pane.calloutAction().isEmpty());
    }

    // The 10× on display is only a default of the pane. The model keeps an empty speed until the
    // user picks one, so "not chosen" stays distinct from a chosen 10.
    void speedShowsTenUntilChosen()
    {
        test::ExportFixture f;
        auto m = model(f);
        EnhancePanePresenter pane;
        pane.setModel(m.get());
        QCOMPARE(pane.speedText(), u"10×"_s);
        QCOMPARE(m->timelapseSpeed(), std::nullopt);
        pane.setSpeed(11);
        QCOMPARE(pane.speedText(), u"11×"_s);
        QCOMPARE(m->timelapseSpeed(), std::optional(11.0));
        // Values above the range are clamped, not refused: 99 becomes 40 in the model.
        pane.setSpeed(99);
        QCOMPARE(m->timelapseSpeed(), std::optional(40.0));
    }

    void musicFileTexts()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        auto m = model(f);
        EnhancePanePresenter pane;
        pane.setModel(m.get());
        QCOMPARE(pane.musicCaption(), u"Choose a music file first to enable the music bed."_s);
        QCOMPARE(pane.musicButtonTitle(), u"Choose music file…"_s);
        QCOMPARE(pane.musicFileText(), u"No music file selected"_s);
        QCOMPARE(pane.volumeText(), u"0.25"_s);
        // The pane takes a URL but the model stores a plain local path, spaces included, and the
        // label shows just the last path component.
        pane.chooseBedFile(QUrl::fromLocalFile(u"/music/a calm bed.mp3"_s));
        QCOMPARE(m->bedPath(), std::optional(u"/music/a calm bed.mp3"_s));
        QCOMPARE(pane.musicCaption(), u"Ducked music bed under the speech."_s);
        QCOMPARE(pane.musicButtonTitle(), u"Change music file…"_s);
        QCOMPARE(pane.musicFileText(), u"a calm bed.mp3"_s);
        // Choosing a file also sets off a write of the bed settings. Waiting for it here keeps the
        // write from still being under way when the model and fixture are destroyed.
        test::await(m->bedSettingsWritten());
    }

    void aRunFromThePaneReportsItsFileOnce()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        auto m = model(f);
        test::ViewScene scene("import QtQuick\nimport Lumvarde.Export\n", "EnhancePane { width: 480 }",
                              {{u"model"_s, QVariant::fromValue(m.get())},
                               {u"isApproved"_s, true},
                               {u"canJumpToApprove"_s, true}},
                              {{504, 620}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        auto *pane = scene.root()->findChild<EnhancePanePresenter *>();
        QVERIFY(pane);
        QQuickItem *button = scene.find(u"enhanceButton"_s);
        QVERIFY(button);
        // Approval is already given here, so the button is off purely because the timelapse switch
        // is off.
        QVERIFY(!button->isEnabled());
        QVERIFY(!scene.find(u"speedRow"_s)->isVisible());
        QVERIFY(!scene.find(u"cardsSwitch"_s)->isEnabled());
        // The music file is chosen for the timelapse: its button is off, and looks it, with the switch.
        QQuickItem *musicFile = scene.find(u"musicFileButton"_s);
        QVERIFY(!musicFile->isEnabled());
        QVERIFY(musicFile->opacity() < 0.5);
        QCOMPARE(scene.find(u"calloutReason"_s)->property("text").toString(),
                 u"Turn on \"Timelapse instead of cut\" above"_s);
        QTRY_VERIFY(scene.find(u"cards"_s)->height() < 80);
        scene.save(u"enhance-pane-off.png"_s);

        // Qt Quick Controls emit toggled() for a user's interaction, not for a call to toggle().
        // The first call therefore flips the switch and the second delivers the signal a real
        // click would send.
        QMetaObject::invokeMethod(scene.find(u"timelapseSwitch"_s), "toggle");
        QMetaObject::invokeMethod(scene.find(u"timelapseSwitch"_s), "toggled");
        QVERIFY(m->timelapseEnabled());
        QVERIFY(button->isEnabled());
        QVERIFY(musicFile->isEnabled());
        QCOMPARE(musicFile->opacity(), 1.0);
        QVERIFY(scene.find(u"speedRow"_s)->isVisible());
        QVERIFY(!scene.find(u"gateCallout"_s)->isVisible());

        // The signal is named by string because the root is reached here without a C++ type that
        // declares it. The spy must exist before the click, or a quick run could be missed.
        QSignalSpy produced(scene.root(), SIGNAL(produced()));
        QMetaObject::invokeMethod(button, "clicked");
        QTRY_COMPARE(m->stateKind(), EnhanceModel::StateKind::Done);
        QCOMPARE(produced.count(), 1);
        QTRY_VERIFY(scene.find(u"resultRow"_s)->isVisible());
        QCOMPARE(scene.find(u"producedName"_s)->property("text").toString(), u"enhanced.mp4"_s);
        QCOMPARE(button->property("text").toString(), u"Create again"_s);
        scene.save(u"enhance-pane-done.png"_s);
    }

    // While the step runs the pane shows its run's percent and message, and its cancel leaves
    // the model idle with the step stopped.
    void aRunningStepShowsItsProgressAndCancels()
    {
        test::ExportFixture f;
        QVERIFY(f.writeSidecar());
        // The script reports progress once and then loops for good, so the step cannot end by
        // itself and the cancel below is what stops it.
        f.setStep(
            u"helpers.enhance"_s,
            "echo '{\"event\":\"progress\",\"step\":\"enhance\",\"pct\":37.4,\"msg\":\"Speeding up\"}'\n"
            "while :; do sleep 0.05; done\n");
        auto m = model(f);
        m->setTimelapseEnabled(true);
        test::ViewScene scene("import QtQuick\nimport Lumvarde.Export\n", "EnhancePane { width: 480 }",
                              {{u"model"_s, QVariant::fromValue(m.get())}, {u"isApproved"_s, true}},
                              {{504, 620}});
        QVERIFY(scene.root());
        QMetaObject::invokeMethod(scene.find(u"enhanceButton"_s), "clicked");
        QTRY_VERIFY(scene.find(u"progressRow"_s)->isVisible());
        QTRY_COMPARE(scene.find(u"progressMessage"_s)->property("text").toString(), u"Speeding up"_s);
        // The fraction is dropped for display: 37.4 is shown as 37%.
        QCOMPARE(scene.find(u"percentText"_s)->property("text").toString(), u"37%"_s);
        QVERIFY(m->run()->isRunning());

        QMetaObject::invokeMethod(scene.find(u"cancelButton"_s), "clicked");
        // Checked without waiting: the model turns idle within the cancel itself, while the
        // process may take longer to die.
        QCOMPARE(m->stateKind(), EnhanceModel::StateKind::Idle);
        QVERIFY(m->run()->cancelled());
        QTRY_VERIFY(!scene.find(u"progressRow"_s)->isVisible());
        // Holding the shared job keeps it available for the wait on isAlive(), whatever the run
        // does with its own reference.
        const std::shared_ptr<execution::Job> stopped = m->run()->sharedJob();
        QVERIFY(stopped);
        QTRY_VERIFY(!stopped->isAlive());
    }

    void aTimelapseThatFoundNothingToSpeedUpSaysSo()
    {
        test::ExportFixture f;
        // The script's error event is marked non-fatal and is followed by done, so the run still
        // counts as a success and its message code turns into the note under the result.
        QVERIFY(f.writeSidecar());
        // The step finds no pause long enough: it says so and still writes its video.
        f.setStep(
            u"helpers.enhance"_s,
            "printf 'video' > \"$out\"\n"
            "echo '{\"event\":\"error\",\"step\":\"enhance\",\"fatal\":false,\"error\":\"nothing sped up\","
            "\"msg_code\":\"timelapse_nothing_to_speed_up\"}'\n"
            "echo '{\"event\":\"done\",\"step\":\"enhance\"}'\n");
        auto m = model(f);
        m->setTimelapseEnabled(true);
        test::ViewScene scene("import QtQuick\nimport Lumvarde.Export\n", "EnhancePane { width: 480 }",
                              {{u"model"_s, QVariant::fromValue(m.get())},
                               {u"isApproved"_s, true},
                               {u"canJumpToApprove"_s, true}},
                              {{504, 620}});
        QVERIFY(scene.root());
        QMetaObject::invokeMethod(scene.find(u"enhanceButton"_s), "clicked");
        QTRY_COMPARE(m->stateKind(), EnhanceModel::StateKind::Done);
        QQuickItem *note = scene.find(u"enhanceResultNote"_s);
        QTRY_VERIFY(note->isVisible());
        QCOMPARE(
            note->property("text").toString(),
            u"No pause in the cut was long enough (8 seconds or more) to speed up, so the timelapse changed "
            u"nothing: the enhanced video runs as the cut does."_s);
        scene.save(u"enhance-pane-nothing-sped-up.png"_s);

        // A run that sped something up says nothing more.
        f.setStep(u"helpers.enhance"_s,
                  "printf 'video 2' > \"$out\"\necho '{\"event\":\"done\",\"step\":\"enhance\"}'\n");
        // The model is still Done from the first run, so waiting for Done alone would pass before
        // the second run had begun. At least two state changes are needed to leave Done and come
        // back to it.
        QSignalSpy changes(m.get(), &EnhanceModel::stateChanged);
        QMetaObject::invokeMethod(scene.find(u"enhanceButton"_s), "clicked");
        QTRY_VERIFY(changes.size() >= 2 && m->stateKind() == EnhanceModel::StateKind::Done);
        QVERIFY(m->resultNote().isEmpty());
        QVERIFY(!note->isVisible());
    }

    // The model is refused before the scene exists, so the pane has to show the notice from the
    // state it finds on loading and not from a change it witnesses.
    void aNotApprovedRunShowsTheLockAndTheJump()
    {
        test::ExportFixture f;
        f.approved = false;
        auto m = model(f);
        m->setTimelapseEnabled(true);
        test::await(m->enhance());
        QCOMPARE(m->stateKind(), EnhanceModel::StateKind::NotApproved);
        test::ViewScene scene("import QtQuick\nimport Lumvarde.Export\n", "EnhancePane { width: 480 }",
                              {{u"model"_s, QVariant::fromValue(m.get())},
                               {u"isApproved"_s, false},
                               {u"canJumpToApprove"_s, true}},
                              {{504, 620}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QVERIFY(scene.find(u"notApprovedNotice"_s)->isVisible());
        QSignalSpy jump(scene.root(), SIGNAL(jumpToApprove()));
        QQuickItem *action = scene.find(u"calloutAction"_s);
        QVERIFY(action && action->isVisible());
        QMetaObject::invokeMethod(action, "clicked");
        QCOMPARE(jump.count(), 1);
        scene.save(u"enhance-pane-not-approved.png"_s);
    }
};

LUMVARDE_TEST(EnhancePaneTest)
#include "EnhancePaneTest.moc"
