/*
 * Checks how an update that is ready to install waits for running work, first in UpdateReadyModel
 * alone and then in the QML banner drawn from it. The model learns of running work through a probe
 * that the tests steer by changing a captured variable or a fake job in the registry. An announced
 * update brings a version and an install action; the actions here only count their calls, which
 * shows whether an install was refused or let through. Separate tests cover when a check for
 * updates is offered at all.
 */
#include "TestMain.h"
#include "ViewScene.h"

#include "app/UpdateReadyModel.h"
#include "support/ActiveJobRegistry.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "app/AppQmlPlugins.h"

using namespace Qt::StringLiterals;
using lumvarde::app::ActiveWork;
using lumvarde::app::NullUpdater;
using lumvarde::app::UpdateCheckAction;
using lumvarde::app::UpdateCheckModel;
using lumvarde::app::UpdateReadyModel;

namespace {

// A job whose state the test sets by hand. The registry holds a pointer to it, so it is declared
// before the registry and outlives it.
class FakeJobModel : public QObject, public lumvarde::support::JobBearingSurfaceModel
{
public:
    bool running = false;
    bool hasRunningJob() const override { return running; }
    void cancelRunningJobs() override { running = false; }
};

// Shared by the model's test and the banner's, so both are held to the same sentence.
const QString kRenderRunning = u"A render is running: please finish or cancel it first."_s;

// The banner in a window the width of the main window, with the model handed in.
class BannerScene : public lumvarde::test::ViewScene
{
public:
    // The scene gets a bare pointer, so the model must be declared before it and live longer.
    explicit BannerScene(UpdateReadyModel *model)
        : ViewScene(QUrl(u"qrc:/qt/qml/Lumvarde/App/UpdateReadyBanner.qml"_s),
                    {{u"model"_s, QVariant::fromValue(model)}}, {{1100, 60}, {0, 0}, 1100})
    {
    }
};

} // namespace

class UpdateReadyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void installIsRefusedWhileJobsRun_data()
    {
        // The enum travels through the table as an int and is cast back in the test.
        QTest::addColumn<int>("work");
        QTest::addColumn<QString>("reason");
        QTest::newRow("render") << int(ActiveWork::render) << kRenderRunning;
        QTest::newRow("other work")
            << int(ActiveWork::other)
            << u"An engine or assistant job is running: please finish or cancel it first."_s;
    }

    void installIsRefusedWhileJobsRun()
    {
        QFETCH(int, work);
        QFETCH(QString, reason);
        // The probe reads this variable by reference, so a later assignment changes what the model
        // sees without a new probe.
        ActiveWork running = ActiveWork(work);
        UpdateReadyModel model([&running] { return running; });
        int installs = 0;
        QVERIFY(model.updateWillInstallOnQuit(u"2.1"_s, [&installs] { ++installs; }));
        QCOMPARE(model.title(), u"Update to 2.1 is ready"_s);

        // As drawn: blocked, with the reason the running work gets.
        QVERIFY(model.isInstallBlocked());
        QCOMPARE(model.reasonLine(), reason);
        QCOMPARE(model.installHelp(), reason);
        QCOMPARE(model.accessibilityLabel(),
                 u"Update to 2.1 is ready. %1 Installing is disabled."_s.arg(reason));

        // A refused install keeps the version and the action: the same call further down runs the
        // action once the work has ended.
        model.installAndRelaunch();
        QCOMPARE(installs, 0);
        QCOMPARE(model.installBlockedReason(), std::optional<QString>(reason));
        QCOMPARE(model.pendingVersion(), std::optional<QString>(u"2.1"_s));

        running = ActiveWork::none;
        model.refreshActiveWork();
        QVERIFY(!model.isInstallBlocked());
        QCOMPARE(model.reasonLine(), QString());
        QCOMPARE(model.accessibilityLabel(),
                 u"Update to 2.1 is ready. Restart and install, or get reminded later."_s);
        model.installAndRelaunch();
        QCOMPARE(installs, 1);
        // An install that went through also clears the reason left by the refusal before it.
        QCOMPARE(model.installBlockedReason(), std::nullopt);

        // The relaunch drops the version and the action together, whereas dismiss() drops only the
        // version.
        model.willRelaunch();
        QVERIFY(!model.hasPendingUpdate());
        QVERIFY(!model.hasInstallAction());
    }

    void jobsProbeThatKnowsNoRenderSpeaksNeutrally()
    {
        bool jobs = true;
        // This probe answers only yes or no, so the model cannot name a render and falls back to
        // the general message.
        auto model = UpdateReadyModel::withJobsProbe([&jobs] { return jobs; });
        model->updateWillInstallOnQuit(u"2.1"_s, [] {});
        QVERIFY(model->isInstallBlocked());
        QCOMPARE(model->reasonLine(), UpdateReadyModel::activeWorkBlockedMessage());
        jobs = false;
        // No refreshActiveWork() comes in between: isInstallBlocked() has to ask the probe again
        // by itself.
        QVERIFY(!model->isInstallBlocked());
    }

    void runningJobOfTheRegistryBlocksInstall()
    {
        FakeJobModel job;
        lumvarde::support::ActiveJobRegistry registry;
        registry.registerModel(&job);
        auto model = UpdateReadyModel::overJobRegistry(registry);
        int installs = 0;
        model->updateWillInstallOnQuit(u"2.1"_s, [&installs] { ++installs; });
        // The job starts after the update was announced, so the block cannot come from a state
        // noted at that time.
        job.running = true;
        QVERIFY(model->isInstallBlocked());
        QCOMPARE(model->reasonLine(), UpdateReadyModel::activeWorkBlockedMessage());
        model->installAndRelaunch();
        QCOMPARE(installs, 0);
        job.running = false;
        // The job's end is not announced either; the install asks the registry afresh and goes
        // through, taking the count from 0 to 1.
        model->installAndRelaunch();
        QCOMPARE(installs, 1);
    }

    void laterHidesTheBannerButKeepsTheInstallOnQuit()
    {
        UpdateReadyModel model([] { return ActiveWork::none; });
        QSignalSpy versionChanged(&model, &UpdateReadyModel::pendingVersionChanged);
        int firstInstalls = 0;
        int secondInstalls = 0;
        model.updateWillInstallOnQuit(u"2.1"_s, [&firstInstalls] { ++firstInstalls; });
        // A second announcement replaces the version and the action.
        model.updateWillInstallOnQuit(u"2.2"_s, [&secondInstalls] { ++secondInstalls; });
        QCOMPARE(model.pendingVersion(), std::optional<QString>(u"2.2"_s));
        // Each announcement signals its version, the replacing one too.
        QCOMPARE(versionChanged.size(), 2);

        // After this no update is pending, so the banner has nothing to show, but the action stays
        // and can still run.
        model.dismiss();
        QVERIFY(!model.hasPendingUpdate());
        QVERIFY(model.hasInstallAction());
        model.installAndRelaunch();
        // The first action was replaced, not queued: only the second one runs.
        QCOMPARE(firstInstalls, 0);
        QCOMPARE(secondInstalls, 1);
    }

    void placeholderFeedOffersNoCheck_data()
    {
        QTest::addColumn<std::optional<QString>>("feed");
        QTest::addColumn<bool>("placeholder");
        // A missing feed and an empty one are separate rows, since an empty optional and an
        // optional with an empty string are different values.
        QTest::newRow("missing") << std::optional<QString>() << true;
        QTest::newRow("empty") << std::optional<QString>(u""_s) << true;
        // The top-level name "invalid" is reserved and never resolves, so such an address counts
        // as no feed.
        QTest::newRow("invalid host")
            << std::optional<QString>(u"https://updates.lumvarde.invalid/feed.xml"_s) << true;
        QTest::newRow("real feed") << std::optional<QString>(u"https://updates.example.org/feed.xml"_s)
                                   << false;
    }

    void placeholderFeedOffersNoCheck()
    {
        QFETCH(std::optional<QString>, feed);
        QFETCH(bool, placeholder);
        QCOMPARE(UpdateCheckAction::isPlaceholderFeed(feed), placeholder);
    }

    void thisBuildShowsTheNotActiveLines()
    {
        QVERIFY(UpdateCheckAction::isPlaceholderFeed());
        UpdateReadyModel model([] { return ActiveWork::none; });
        NullUpdater updater(&model);
        // With a NullUpdater behind it the check is unavailable, and the menu and the settings
        // both say so.
        UpdateCheckModel check(updater.checkAction());
        QVERIFY(!check.available());
        QCOMPARE(check.menuTitle(), u"Automatic updates not active yet"_s);
        QCOMPARE(check.settingsLine(), u"Automatic updates are not active yet."_s);
        check.check(); // does nothing

        // A callable action is enough to offer the check: the menu title changes and the settings
        // line goes empty.
        UpdateCheckModel offered(UpdateCheckAction{[] {}});
        QCOMPARE(offered.menuTitle(), u"Check for Updates…"_s);
        QCOMPARE(offered.settingsLine(), QString());
    }

    void bannerShowsTheRefusalAndDisablesInstall()
    {
        ActiveWork running = ActiveWork::render;
        UpdateReadyModel model([&running] { return running; });
        BannerScene scene(&model);
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        // With no update announced the banner is hidden and has no height, so it takes no room in
        // the window.
        QVERIFY(!scene.root()->isVisible());
        QCOMPARE(scene.root()->implicitHeight(), 0.0);

        int installs = 0;
        model.updateWillInstallOnQuit(u"2.1"_s, [&installs] { ++installs; });
        // From here on the checks retry while the event loop runs, as the banner need not reach
        // its final look at once.
        QTRY_VERIFY(scene.root()->isVisible());
        auto *row = scene.child(u"updateBannerRow"_s);
        // The banner is 16 taller than its row: a row of 40 would make it 56.
        QTRY_COMPARE(scene.root()->implicitHeight(), row->implicitHeight() + 16);
        QTRY_COMPARE(scene.root()->opacity(), 1.0);
        QCOMPARE(scene.child(u"updateBannerTitle"_s)->property("text").toString(),
                 u"Update to 2.1 is ready"_s);
        auto *reason = scene.child(u"updateBannerReason"_s);
        QVERIFY(reason->isVisible());
        QCOMPARE(reason->property("text").toString(), kRenderRunning);
        auto *install = scene.child(u"updateBannerInstall"_s);
        QVERIFY(!install->isEnabled());
        scene.save(u"update-banner-blocked.png"_s);

        // The job ends; the banner finds out by itself.
        running = ActiveWork::none;
        // The test does not call refreshActiveWork(); the retry only keeps the event loop turning
        // until the banner has noticed.
        QTRY_VERIFY(install->isEnabled());
        QVERIFY(!reason->isVisible());
        scene.save(u"update-banner-ready.png"_s);
        // This emits the button's signal directly, with no mouse involved, so it would get through
        // to a disabled button too. That is why the enabled state is checked on its own before.
        QMetaObject::invokeMethod(install, "clicked");
        QCOMPARE(installs, 1);

        // "Later" folds the banner back to no height, as it was before the announcement.
        QMetaObject::invokeMethod(scene.child(u"updateBannerLater"_s), "clicked");
        QTRY_COMPARE(scene.root()->implicitHeight(), 0.0);
    }
};

LUMVARDE_TEST(UpdateReadyTest)
#include "UpdateReadyTest.moc"
