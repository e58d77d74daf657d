/*
 * Tests the settings views one at a time: the info row, the sidebar button, the watch folder
 * switch and strip, the client secret panel and the General tab. Most tests load a short QML
 * snippet into a ViewScene, click it or change its model, and compare the item's properties with
 * the model or the stored preferences. Tests that need settings use a store of their own in a
 * temporary folder, so nothing carries over between them. Such a store must have finished writing
 * before its folder is deleted, and both ViewsFixture and the client secret test take care of that
 * order.
 */
#include "TestMain.h"
#include "TestSupport.h"
#include "ViewScene.h"

#include "preferences/Settings.h"
#include "projects/FolderWatcher.h"
#include "settings/ClientSecretPicker.h"
#include "settings/GeneralSettings.h"
#include "settings/WatchFolderModel.h"
#include "support/UserDefaults.h"
#include "ui/Brand.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

using namespace Qt::StringLiterals;
using lumvarde::preferences::Settings;
using lumvarde::projects::FolderWatcher;
using lumvarde::settings::ClientSecretPicker;
using lumvarde::settings::GeneralSettingsModel;
using lumvarde::settings::WatchFolderModel;
using lumvarde::support::UserDefaults;
using lumvarde::test::TempDir;
using lumvarde::test::ViewScene;

namespace {

const QByteArray kImports =
    "import QtQuick\nimport QtQuick.Controls\nimport Lumvarde.Ui\nimport Lumvarde.Settings\n";

// Builds the models behind the watch folder and General views on a private settings file. Each
// object is given raw pointers to those made before it, so they are created from settings up to
// general and must be destroyed the other way round.
struct ViewsFixture
{
    TempDir dir;
    // Initialised from dir, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    const QString home = dir.filePath(u"home"_s);
    std::unique_ptr<lumvarde::preferences::Settings> settings;
    std::unique_ptr<FolderWatcher> watcher;
    std::unique_ptr<WatchFolderModel> watchFolder;
    std::unique_ptr<GeneralSettingsModel> general;

    ViewsFixture()
    {
        QDir().mkpath(home);
        const QString store = dir.filePath(u"settings.json"_s);
        // Starts from an empty JSON object, so no preference is stored yet.
        lumvarde::test::writeFile(store, "{}");
        settings = std::make_unique<lumvarde::preferences::Settings>(UserDefaults::atPath(store),
                                                                     [] { return false; });
        watcher = std::make_unique<FolderWatcher>(settings.get());
        watchFolder = std::make_unique<WatchFolderModel>(watcher.get(), settings.get(), home);
        general = std::make_unique<GeneralSettingsModel>(settings.get(), watchFolder.get());
    }
    ~ViewsFixture()
    {
        // Reset by hand, last user first, because the wait below must come after the settings are
        // gone but before dir is destroyed. Leaving this to the members' own destruction would
        // give no place for the wait.
        general.reset();
        watchFolder.reset();
        watcher.reset();
        settings.reset();
        // The folder goes only after the settings' last write.
        UserDefaults::waitForPendingWrites();
    }
};

// Clicks the centre of an item that has already been looked up: 40 by 20 with its corner at (300,
// 10) is clicked at (320, 20). On null the test fails, but only this helper returns, and the
// caller carries on.
void click(ViewScene &scene, QQuickItem *item)
{
    QVERIFY(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, centre.toPoint());
}

} // namespace

class SettingsViewsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows pin down two rules. The info button depends on there being lines, whatever the
    // titles say, and the popover uses infoTitle, or the row's own title when that is not set.
    void aSettingsRowExplainsItselfOnlyWithLines_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<bool>("hasButton");
        QTest::addColumn<QString>("popoverTitle");
        QTest::newRow("lines, no info title")
            << QByteArray(R"(SettingsRow { title: "Autonomy level"; infoLines: [{ lead: "A", text: "B" }] })")
            << true << u"Autonomy level"_s;
        QTest::newRow("lines and info title")
            << QByteArray(
                   R"(SettingsRow { title: "Row"; infoTitle: "About it"; infoLines: [{ lead: "", text: "B" }] })")
            << true << u"About it"_s;
        QTest::newRow("info title, no lines")
            << QByteArray(R"(SettingsRow { title: "Row"; infoTitle: "About it"; infoLines: [] })") << false
            << u"About it"_s;
    }
    void aSettingsRowExplainsItselfOnlyWithLines()
    {
        QFETCH(QByteArray, row);
        QFETCH(bool, hasButton);
        QFETCH(QString, popoverTitle);
        ViewScene scene(kImports, row, {}, {.windowSize = {400, 80}, .width = 360});
        QVERIFY(scene.root());
        QQuickItem *info = scene.find(u"settingsRowInfo"_s);
        QVERIFY(info);
        // The button exists in every case and is merely hidden when there are no lines, so it can
        // be looked up before this check.
        QCOMPARE(info->isVisible(), hasButton);
        // The row without lines ends here, so its popoverTitle is never compared.
        if (!hasButton)
            return;
        QCOMPARE(info->property("title").toString(), popoverTitle);
        QCOMPARE(info->property("tooltip").toString(), popoverTitle);
        click(scene, info);
        QTRY_VERIFY(info->property("popoverShown").toBool());
    }

    // All four combinations of the two flags. Selection wins over hover, so a row that is both
    // gets the selection fill.
    void aSidebarRowFillsBySelectionThenHover_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("hovering");
        QTest::addColumn<QString>("fill");
        QTest::newRow("selected and hovered") << true << true << u"selection"_s;
        QTest::newRow("selected") << true << false << u"selection"_s;
        QTest::newRow("hovered") << false << true << u"hover"_s;
        QTest::newRow("neither") << false << false << u"none"_s;
    }
    void aSidebarRowFillsBySelectionThenHover()
    {
        QFETCH(bool, selected);
        QFETCH(bool, hovering);
        QFETCH(QString, fill);
        // Both states are passed in as values, so the hover cases need no real pointer movement.
        ViewScene scene(kImports,
                        R"(SidebarRowButton { label: "General"; systemImage: "gearshape"; width: 180 })",
                        {{u"isSelected"_s, selected}, {u"hovering"_s, hovering}});
        QVERIFY(scene.root());
        const auto *colors = lumvarde::ui::Brand::instance()->color();
        // The expected colours come from Brand itself, so a change of palette does not break the
        // test. "none" maps to transparent.
        const QColor expected = fill == u"selection"_s ? colors->selection()
                                : fill == u"hover"_s   ? colors->hover()
                                                       : QColor(Qt::transparent);
        QCOMPARE(scene.root()->property("fill").value<QColor>(), expected);
        // The tint follows the selection alone: hovering leaves it at the ink colour.
        QCOMPARE(scene.root()->property("tint").value<QColor>(),
                 selected ? colors->onSelection() : colors->ink());
        // A click reports itself and selects nothing by itself.
        QSignalSpy clicked(scene.root(), SIGNAL(clicked()));
        click(scene, scene.root());
        QCOMPARE(clicked.count(), 1);
        // The flag must be as it was before the click, whether it started as true or false.
        // Changing the selection is left to whoever handles clicked().
        QCOMPARE(scene.root()->property("isSelected").toBool(), selected);
    }

    // Takes the switch through three states: no folder, folder chosen and on, then off with the
    // folder remembered.
    void theWatchSwitchAsksForAFolderFirstAndStaysOff()
    {
        ViewsFixture f;
        ViewScene scene(kImports, "WatchFolderSettingsRow { width: 520 }",
                        {{u"model"_s, QVariant::fromValue(f.watchFolder.get())}}, {.windowSize = {560, 160}});
        QVERIFY(scene.root());
        // The signal is looked up by its text signature, as the root is held as a QQuickItem,
        // which has no such member in C++.
        QSignalSpy panel(scene.root(), SIGNAL(folderPanelRequested()));
        QQuickItem *toggle = scene.find(u"watchFolderSwitch"_s);
        click(scene, toggle);
        // With no folder to watch, the click only asks for the panel. The switch and the stored
        // preference both stay off.
        QCOMPARE(panel.count(), 1);
        QVERIFY(!toggle->property("checked").toBool());
        QVERIFY(!f.settings->watchFolder()->watchFolderEnabled());
        QCOMPARE(scene.find(u"watchFolderStatusLine"_s)->property("text").toString(),
                 u"No folder chosen yet."_s);

        // A folder picked in the panel turns the switch on; off again keeps the folder.
        const QString folder = f.home + u"/a/b"_s;
        QDir().mkpath(folder);
        // Stands in for the panel's answer. The switch and status line are checked straight away,
        // so the model has to update them within this call.
        f.watchFolder->choose(QUrl::fromLocalFile(folder));
        QVERIFY(toggle->property("checked").toBool());
        QCOMPARE(scene.find(u"watchFolderStatusLine"_s)->property("text").toString(), u"Watching: …/a/b"_s);
        scene.save(u"settings-watch-folder.png"_s);
        click(scene, toggle);
        // The count is still 1, because switching off does not ask for a folder again.
        QCOMPARE(panel.count(), 1);
        QVERIFY(!toggle->property("checked").toBool());
        QCOMPARE(scene.find(u"watchFolderStatusLine"_s)->property("text").toString(),
                 u"Not watching: …/a/b"_s);
    }

    void theSidebarStripShowsOnlyWhileWatching()
    {
        ViewsFixture f;
        ViewScene scene(kImports, "WatchFolderSidebarStatus { width: 260 }",
                        {{u"model"_s, QVariant::fromValue(f.watchFolder.get())}}, {.windowSize = {280, 60}});
        QVERIFY(scene.root());
        // The strip is loaded but hidden as long as no folder has been chosen.
        QVERIFY(!scene.root()->isVisible());
        const QString folder = f.home + u"/Videos/Inbox"_s;
        QDir().mkpath(folder);
        f.watchFolder->choose(QUrl::fromLocalFile(folder));
        QVERIFY(scene.root()->isVisible());
        QCOMPARE(scene.root()->property("objectName").toString(), u"library.watchFolderStatus"_s);
        QCOMPARE(scene.find(u"watchFolderSymbol"_s)->property("name").toString(), u"eye"_s);
        scene.save(u"sidebar-watch-folder.png"_s);
        // Switching off hides the strip even though a folder has been chosen, so visibility
        // follows the watching and not the folder.
        f.watchFolder->flipSwitch(false);
        QVERIFY(!scene.root()->isVisible());
    }

    // The panel offers JSON files only and hands the choice, or the cancel, to the picker.
    void theClientSecretPanelTakesJsonFilesAndReportsBack()
    {
        TempDir dir;
        const QString store = dir.filePath(u"settings.json"_s);
        lumvarde::test::writeFile(store, "{}");
        auto settings = std::make_unique<lumvarde::preferences::Settings>(UserDefaults::atPath(store),
                                                                          [] { return false; });
        // Locals are destroyed in reverse order, so the panel, engine and picker are already gone
        // when this runs, while dir still exists. The settings are dropped first, then their
        // writes are awaited.
        const auto cleanup = qScopeGuard([&] {
            settings.reset();
            UserDefaults::waitForPendingWrites();
        });
        // The picker gets no destination for the file, which leads to the "not reachable" message
        // checked below.
        ClientSecretPicker picker(settings.get(), std::nullopt);
        lumvarde::test::failOnQmlWarnings();
        QQmlEngine engine;
        // The modules are linked into the executable as resources, and this path lets the bare
        // engine find them.
        engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&engine);
        // The source comes from the string. The URL only gives it a name and a base, and no such
        // file is read.
        component.setData("import Lumvarde.Settings\nClientSecretPanel {}", QUrl(u"file:///panel.qml"_s));
        std::unique_ptr<QObject> panel(
            component.createWithInitialProperties({{u"picker"_s, QVariant::fromValue(&picker)}}));
        QVERIFY2(panel, qPrintable(component.errorString()));
        QCOMPARE(panel->property("acceptLabel").toString(), u"Use"_s);
        QCOMPARE(panel->property("nameFilters").toStringList(), QStringList{u"JSON files (*.json)"_s});

        QVERIFY(lumvarde::test::writeFile(dir.filePath(u"client_secret.json"_s), "{}"));
        panel->setProperty("selectedFile", QUrl::fromLocalFile(dir.filePath(u"client_secret.json"_s)));
        // Signals can be invoked by name through the meta-object, so the panel's handlers run
        // without a dialog ever being opened.
        QVERIFY(QMetaObject::invokeMethod(panel.get(), "accepted"));
        QCOMPARE(picker.message(), u"Lumvarde's data folder is not reachable."_s);
        // Cancelling clears the message that the failed choice left behind.
        QVERIFY(QMetaObject::invokeMethod(panel.get(), "rejected"));
        QVERIFY(picker.message().isEmpty());
    }

    // Clicks one segment of each picker and checks the matching preference, then tries both states
    // of the updates row.
    void theGeneralTabBindsItsPickersAndOffersUpdatesWhenThereAreAny()
    {
        ViewsFixture f;
        // The tab is made tall enough to be clicked without scrolling. The checks property counts
        // the tab's checkForUpdates signals, so the test can read them from the root.
        ViewScene scene(kImports, R"(GeneralSettingsTab {
                width: 640; height: 1400
                property int checks: 0
                updatesAvailable: true
                onCheckForUpdates: checks += 1
            })",
                        {{u"model"_s, QVariant::fromValue(f.general.get())}}, {.windowSize = {660, 1420}});
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QVERIFY(scene.find(u"versionRow"_s)->isVisible());

        click(scene, scene.find(u"segment.Autonomous (with undo)"_s));
        QCOMPARE(f.settings->autoCut()->autonomyLevel(), lumvarde::preferences::AutonomyLevel::automatic);
        // Compares with the model's own text function, so the wording can change freely while the
        // label still has to follow the new level.
        QCOMPARE(scene.find(u"autonomyBlurb"_s)->property("text").toString(),
                 GeneralSettingsModel::autonomyBlurb(lumvarde::preferences::AutonomyLevel::automatic));
        click(scene, scene.find(u"segment.In the background (automatic)"_s));
        QCOMPARE(f.settings->publishing()->publishPhaseMode(),
                 lumvarde::preferences::PublishPhaseMode::automatic);
        click(scene, scene.find(u"segment.Light"_s));
        QCOMPARE(f.settings->ui()->appearance(), lumvarde::preferences::Appearance::light);

        QQuickItem *check = scene.find(u"checkForUpdates"_s);
        QVERIFY(check->isVisible());
        QVERIFY(!scene.find(u"updatesPlaceholder"_s)->isVisible());
        click(scene, check);
        click(scene, check);
        // Two clicks give two signals: the first does not disable the button.
        QCOMPARE(scene.root()->property("checks").toInt(), 2);
        scene.save(u"settings-general.png"_s);

        // Changes the property on the live tab, so the bindings must swap button and placeholder.
        // The button is only hidden, which keeps the check pointer valid for the next line.
        scene.root()->setProperty("updatesAvailable", false);
        QVERIFY(!check->isVisible());
        QVERIFY(scene.find(u"updatesPlaceholder"_s)->isVisible());
    }
};

LUMVARDE_TEST(SettingsViewsTest)
#include "SettingsViewsTest.moc"
