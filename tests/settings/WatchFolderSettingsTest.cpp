/*
 * Checks the watch folder settings from the text helpers up to the model. The first two tests feed
 * paths and statuses to the pure functions of WatchFolderStatusText. The others drive a
 * WatchFolderModel through choose() and flipSwitch(), then compare three views of the same state:
 * the stored preferences, the watcher's status and the model's own text and flags. Those checks
 * follow each call directly, without waiting on the event loop, so a change has to reach all three
 * before the call returns.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "preferences/Settings.h"
#include "projects/FolderWatcher.h"
#include "settings/WatchFolderModel.h"
#include "settings/WatchFolderStatusText.h"
#include "support/UserDefaults.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <QCoroTask>

using namespace Qt::StringLiterals;
using lumvarde::preferences::Settings;
using lumvarde::projects::FolderWatcher;
using lumvarde::settings::WatchFolderModel;
using lumvarde::settings::WatchFolderStatusText;
using lumvarde::support::UserDefaults;
using lumvarde::test::TempDir;
using Status = FolderWatcher::Status;

namespace {

// A watcher over settings of its own, with a home folder inside the temporary folder.
struct Fixture
{
    // Declared first because home is built from it, and so destroyed last: the temporary folder is
    // still there while the destructor body runs.
    TempDir dir;
    const QString home = dir.filePath(u"home"_s);
    std::unique_ptr<lumvarde::preferences::Settings> settings;
    std::unique_ptr<FolderWatcher> watcher;
    std::unique_ptr<WatchFolderModel> model;

    Fixture()
    {
        QDir().mkpath(home);
        const QString store = dir.filePath(u"settings.json"_s);
        // The store starts as an empty JSON object, so no folder is chosen and no start time is
        // stored when a test begins.
        lumvarde::test::writeFile(store, "{}");
        settings = std::make_unique<lumvarde::preferences::Settings>(UserDefaults::atPath(store),
                                                                     [] { return false; });
        // The watcher is handed a raw pointer to the settings, and the model raw pointers to both.
        // The fixture owns all three and builds them in that order.
        watcher = std::make_unique<FolderWatcher>(settings.get());
        model = std::make_unique<WatchFolderModel>(watcher.get(), settings.get(), home);
    }
    ~Fixture()
    {
        // Tears down in the reverse order of construction, so that nothing outlives what it points
        // to. Leaving this to the members' own destructors would place the settings' destruction
        // after the wait below, and a write made then could meet a folder that is being removed.
        model.reset();
        watcher.reset();
        settings.reset();
        // The folder goes only after the settings' last write.
        UserDefaults::waitForPendingWrites();
    }

    [[nodiscard]] QString folder(const QString &relative) const
    {
        // Creates the folder as well as naming it, parents included, since the tests expect a
        // chosen folder to be reported as watched and not as unreachable.
        const QString path = home + u'/' + relative;
        QDir().mkpath(path);
        return path;
    }
    [[nodiscard]] lumvarde::preferences::WatchFolderPreferences *prefs() const
    {
        return settings->watchFolder();
    }
};

} // namespace

class WatchFolderSettingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shortPathKeepsTheLastTwoComponents_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("shortened");
        QTest::addColumn<QString>("whole");
        // The tilde counts as a component: "~" and "Movies" make two, so nothing is cut.
        QTest::newRow("home-relative, two components")
            << u"~/Movies"_s << u"/home/u"_s << u"~/Movies"_s << u"~/Movies"_s;
        // Home is replaced first, giving "~", "Videos" and "Inbox". That is three components, so
        // the short form keeps the last two behind an ellipsis and loses the tilde.
        QTest::newRow("inside home") << u"/home/u/Videos/Inbox"_s << u"/home/u"_s << u"…/Videos/Inbox"_s
                                     << u"~/Videos/Inbox"_s;
        // Exactly two components below the root stay whole, with their leading slash and no
        // ellipsis.
        QTest::newRow("two outside home") << u"/srv/in"_s << u"/home/u"_s << u"/srv/in"_s << u"/srv/in"_s;
        QTest::newRow("deep outside home") << u"/media/disk/Media/Inbox"_s << u"/home/u"_s
                                           << u"…/Media/Inbox"_s << u"/media/disk/Media/Inbox"_s;
        QTest::newRow("home itself") << u"/home/u"_s << u"/home/u"_s << u"~"_s << u"~"_s;
        // A slash at the end of the home path must not hinder the match or leave a doubled slash
        // after the tilde.
        QTest::newRow("home with a trailing slash")
            << u"/home/u/Movies"_s << u"/home/u/"_s << u"~/Movies"_s << u"~/Movies"_s;
        // A sibling whose name begins with the home folder's is not inside it.
        QTest::newRow("sibling of home") << u"/home/ux/a"_s << u"/home/u"_s << u"…/ux/a"_s << u"/home/ux/a"_s;
        // With the root as home, every absolute path would lie inside it. The expected texts show
        // that no tilde is used in that case.
        QTest::newRow("root as home") << u"/srv/a/b"_s << u"/"_s << u"…/a/b"_s << u"/srv/a/b"_s;
    }
    void shortPathKeepsTheLastTwoComponents()
    {
        QFETCH(QString, path);
        QFETCH(QString, home);
        QFETCH(QString, shortened);
        QFETCH(QString, whole);
        QCOMPARE(WatchFolderStatusText::shortPath(path, home), shortened);
        QCOMPARE(WatchFolderStatusText::tildePath(path, home), whole);
    }

    void theLineNamesTheWatchersFolderOrTheChosenOne_data()
    {
        // The status kind travels through the table as an int and is cast back to the enum in the
        // test function.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("line");
        const QString watched = u"/home/u/Videos/Inbox"_s;
        // The chosen folder differs from the watched one on purpose: while watching, the line has
        // to name the watcher's folder and ignore the choice.
        QTest::newRow("watching") << int(FolderWatcher::StatusKind::watching) << u"/other/x/y"_s
                                  << u"Watching: …/Videos/Inbox"_s;
        QTest::newRow("unreachable")
            << int(FolderWatcher::StatusKind::unreachable) << QString()
            << u"…/Videos/Inbox is not reachable. Watching resumes when it is back."_s;
        QTest::newRow("off, chosen") << int(FolderWatcher::StatusKind::off) << u"/home/u/a/b"_s
                                     << u"Not watching: …/a/b"_s;
        QTest::newRow("off, nothing chosen")
            << int(FolderWatcher::StatusKind::off) << QString() << u"No folder chosen yet."_s;
    }
    void theLineNamesTheWatchersFolderOrTheChosenOne()
    {
        QFETCH(int, kind);
        QFETCH(QString, chosen);
        QFETCH(QString, line);
        const auto statusKind = FolderWatcher::StatusKind(kind);
        // An off status carries no folder, so in that case the line can only take its name from
        // the chosen path.
        const Status status{
            statusKind, statusKind == FolderWatcher::StatusKind::off ? QString() : u"/home/u/Videos/Inbox"_s};
        // The line gets the path formatter as a callback. The same wording can thus be filled with
        // a short path or a whole one, as the model's status line and tool tip show further down.
        QCOMPARE(WatchFolderStatusText::line(status, chosen,
                                             [](const QString &path) {
                                                 return WatchFolderStatusText::shortPath(path, u"/home/u"_s);
                                             }),
                 line);
    }

    void turningOnWithoutAFolderAsksForOneAndChangesNothing()
    {
        Fixture f;
        QCOMPARE(f.model->statusLine(), u"No folder chosen yet."_s);
        // A true result means that a folder has to be asked for first. The switch stays off and no
        // start time is stored.
        QVERIFY(f.model->flipSwitch(true));
        QVERIFY(!f.model->enabled());
        QVERIFY(!f.prefs()->watchFolderEnabledSince());
        QCOMPARE(f.watcher->status(), Status::off());
        QVERIFY(!f.model->stripShown());

        // The panel's choice turns watching on.
        const QString folder = f.folder(u"a/b"_s);
        // One call stores the path, turns the switch on and starts the watcher, with no second
        // flip of the switch.
        f.model->choose(QUrl::fromLocalFile(folder));
        QVERIFY(f.model->enabled());
        QCOMPARE(f.prefs()->watchFolderPath(), folder);
        QCOMPARE(f.watcher->status(), Status::watching(folder));
        // The folder is "~/a/b" to the user, three components, so the line shortens it to the last
        // two while the tool tip keeps the whole path.
        QCOMPARE(f.model->statusLine(), u"Watching: …/a/b"_s);
        QCOMPARE(f.model->statusToolTip(), u"Watching: ~/a/b"_s);
        QVERIFY(f.model->stripShown());
    }

    void offKeepsTheFolderAndOnAgainStampsANewStart()
    {
        Fixture f;
        const QString folder = f.folder(u"a/b"_s);
        f.model->choose(QUrl::fromLocalFile(folder));
        // Moves the stored start back by a day. The new stamp can then be told from the old one
        // even if the whole test runs within one tick of the clock.
        const QDateTime earlier = QDateTime::currentDateTimeUtc().addDays(-1);
        f.prefs()->setWatchFolderEnabledSince(earlier);

        // Created after the folder was chosen, so the signals it counts come from the flips and
        // not from the setup.
        QSignalSpy changed(f.model.get(), &WatchFolderModel::changed);
        // False means there is nothing to ask for, and this holds for turning off as well as for
        // turning on with a folder already stored.
        QVERIFY(!f.model->flipSwitch(false));
        QVERIFY(!changed.isEmpty());
        QVERIFY(!f.model->enabled());
        QCOMPARE(f.watcher->status(), Status::off());
        QCOMPARE(f.model->statusLine(), u"Not watching: …/a/b"_s);
        QVERIFY(!f.model->stripShown());
        QCOMPARE(f.prefs()->watchFolderPath(), folder);
        // Turning off leaves the old start time in place. It is turning on again that replaces it,
        // as checked below.
        QCOMPARE(f.prefs()->watchFolderEnabledSince(), earlier);

        QVERIFY(!f.model->flipSwitch(true));
        QVERIFY(f.model->enabled());
        QVERIFY(*f.prefs()->watchFolderEnabledSince() > earlier);
        QCOMPARE(f.watcher->status(), Status::watching(folder));
        QVERIFY(f.model->stripShown());
    }

    void chooseWhileWatchingSwitchesFolders()
    {
        Fixture f;
        f.model->choose(QUrl::fromLocalFile(f.folder(u"one"_s)));
        const QString second = f.folder(u"two"_s);
        // The switch is already on, so the watcher has to move to the new folder without being
        // turned off in between.
        f.model->choose(QUrl::fromLocalFile(second));
        QCOMPARE(f.watcher->status(), Status::watching(second));
        QCOMPARE(f.model->statusLine(), u"Watching: ~/two"_s);
        // A URL that is no local folder is not a choice.
        f.model->choose(QUrl(u"https://example.org/x"_s));
        // The web address is dropped without clearing or replacing the folder stored before it.
        QCOMPARE(f.prefs()->watchFolderPath(), second);
    }

    void anUnreachableFolderKeepsTheSwitchOnAndShowsTheStrip()
    {
        Fixture f;
        const QString folder = f.folder(u"gone/away"_s);
        f.model->choose(QUrl::fromLocalFile(folder));
        // Removes the folder behind the watcher's back and calls start() again, so the new status
        // is there at once and the test need not wait for a file system event.
        QVERIFY(QDir(folder).removeRecursively());
        f.watcher->start();
        QCOMPARE(f.watcher->status(), Status::unreachable(folder));
        // The switch shows the user's stored wish and not the state of the folder, so a drive that
        // goes away does not turn watching off.
        QVERIFY(f.model->enabled());
        QVERIFY(f.model->unreachable());
        QVERIFY(f.model->stripShown());
        QCOMPARE(f.model->statusLine(), u"…/gone/away is not reachable. Watching resumes when it is back."_s);
    }
};

LUMVARDE_TEST(WatchFolderSettingsTest)
#include "WatchFolderSettingsTest.moc"
