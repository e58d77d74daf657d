/*
 * Opens the application's real main window and settings window, acts on them with clicks, keys,
 * drops and menu triggers, and checks both what is shown and what the store, the settings and the
 * readiness model hold. A test builds a TestApp, with plain options for a first start at the gate
 * or with TestApp::configured() for a user past set-up, calls showMainWindow() and finds items by
 * object name. FirstFrameWatch and HeldLibrary pin down the order of a start: one tells when a
 * frame was drawn, the other holds back the library's first read. Environment, palette and
 * keychain backend belong to the whole process, so scope guards put them back.
 */
#include "AppTestSupport.h"
#include "TestMain.h"
#include "app/AppQmlPlugins.h"

#include "CutFixtures.h"
#include "FakeKeychain.h"
#include "app/MainShellModel.h"
#include "preferences/AutoCutPreferences.h"
#include "preferences/PublishingPreferences.h"
#include "preferences/YouTubeAccounts.h"
#include "readiness/ReadinessModel.h"
#include "support/KeychainHelper.h"
#include "tour/TourController.h"
#include "ui/Brand.h"
#include "voice/VoiceKey.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPalette>
#include <QPointer>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <functional>
#include <optional>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using lumvarde::execution::PreflightResult;
using lumvarde::readiness::ReadinessCheck;
using lumvarde::readiness::ReadinessStatus;
using lumvarde::test::awaitSettingsWindow;
using lumvarde::test::click;
using lumvarde::test::findItem;
using lumvarde::test::findObject;
using lumvarde::test::findShownItem;
using lumvarde::test::isShown;
using lumvarde::test::preflightResult;
using lumvarde::test::saveScreenshot;
using lumvarde::test::scrollGateToEnd;
using lumvarde::test::TestApp;
using lumvarde::test::visibleTexts;

// Notes the first frame any window draws: it hooks each Quick window as it is first exposed,
// before that window renders, and hands it to `exposed` then.
class FirstFrameWatch : public QObject
{
public:
    // The flag is borrowed and must outlive the watch, so the tests declare it first. The callback
    // may be left out; an empty one is skipped.
    explicit FirstFrameWatch(std::atomic<bool> *drawn, std::function<void(QQuickWindow *)> exposed = {})
        : m_drawn(drawn), m_exposed(std::move(exposed))
    {
    }

protected:
    // Installed on the application, the filter sees the events of all its objects and picks out
    // the expose events of Quick windows. A window can be exposed more than once, and the list of
    // hooked windows keeps it to one connection. The event is then passed on to the base class, so
    // the window still gets it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose) {
            if (auto *window = qobject_cast<QQuickWindow *>(watched); window && !m_hooked.contains(window)) {
                m_hooked.append(window);
                // The direct connection sets the flag on the emitting thread at the moment of the
                // frame. A queued one would wait for the event loop, and a check that ran in
                // between would see false although the frame was drawn. The signal can come from a
                // render thread, which is why the flag is atomic.
                connect(
                    window, &QQuickWindow::frameSwapped, this, [drawn = m_drawn] { *drawn = true; },
                    Qt::DirectConnection);
                // Called after the watch has made its own connection. Direct connections run in
                // the order they were made, so a callback that also connects to frameSwapped finds
                // the flag already set for that frame.
                if (m_exposed)
                    m_exposed(window);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::atomic<bool> *m_drawn;
    std::function<void(QQuickWindow *)> m_exposed;
    // The pointers are only compared with newly exposed windows and never followed, so an entry
    // for a window that is gone does no harm by itself.
    QList<QQuickWindow *> m_hooked;
};

// A returning user's index naming one project whose folder takes its time to load: the start-up
// read of it waits on the store's worker until open() is called, and stays open for every later
// read.
class HeldLibrary
{
public:
    HeldLibrary()
        : m_editDir(m_footage.filePath(u"edit/Talk"_s)),
          m_state(lumvarde::project::ProjectState::imported(u"Talk"_s, m_footage.filePath(u"Talk.mov"_s),
                                                            m_editDir, QDateTime::currentDateTimeUtc()))
    {
        // Only the folder is created. Talk.mov is never written, because the replaced start-up
        // read answers from m_state and does not look at the disk.
        QDir().mkpath(m_editDir);
    }

    // A configured application over that index.
    [[nodiscard]] TestApp::Options options()
    {
        TestApp::Options options = TestApp::configured();
        options.indexEntries = {lumvarde::projects::IndexEntry(m_state)};
        // The callback keeps a pointer to this object and runs on the store's worker. A
        // HeldLibrary must therefore outlive the application made from these options, and the
        // tests declare it before their TestApp.
        options.readAtStartUp =
            [this](const QString &) -> lumvarde::project::ProjectResult<lumvarde::project::ProjectSnapshot> {
            // Counted before the wait, so reads() includes a read that is still being held.
            ++m_reads;
            // Takes a permit and hands it straight back. The semaphore starts at 0, so the first
            // read blocks here; open() raises it to 1, and each read then goes from 1 to 0 to 1.
            // Without the release, one open() would let a single read through and a second would
            // block for good.
            m_goOn.acquire();
            m_goOn.release();
            return lumvarde::project::ProjectSnapshot{
                lumvarde::project::Project{m_state, std::nullopt, std::nullopt}, std::nullopt};
        };
        return options;
    }
    // May be called more than once: a further permit only raises the count. The tests rely on
    // this, as they call it in their body and again from a scope guard.
    void open() { m_goOn.release(); }
    [[nodiscard]] const QString &editDir() const { return m_editDir; }
    [[nodiscard]] int reads() const { return m_reads.load(); }

private:
    // The order of these members matters, since they are initialised in the order they are
    // declared: the temporary folder first, then the path built from it, then the state that names
    // both. Moving m_footage down would build the path from a folder that is not there yet.
    const lumvarde::test::TempDir m_footage;
    const QString m_editDir;
    const lumvarde::project::ProjectState m_state;
    QSemaphore m_goOn;
    // Raised on the store's worker and read on the test's thread, hence atomic.
    std::atomic<int> m_reads = 0;
};

// The waiting QTRY_ checks are for what a worker, an animation or a frame brings; the plain ones
// state that something is already so. Turning a plain check into a waiting one gives that claim
// away: `cancelled` is compared right after the click on "Cancel and quit" because the jobs must
// be cancelled within it.
class MainWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensTitledCentredAtItsDefaultSizeAndKeepsItsFloor()
    {
        TestApp app(TestApp::configured());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        QCOMPARE(window->title(), u"Lumvarde"_s);
        QCOMPARE(window->minimumSize(), QSize(880, 560));
        const QRect visible = window->screen()->availableGeometry();
        // The default of 1100 by 720 is cut down to the screen's free area but not below the
        // floor. A screen with 1000 free pixels across gives a width of 1000, and one with 800
        // gives 880.
        QCOMPARE(window->width(), std::max(880, std::min(1100, visible.width())));
        QCOMPARE(window->height(), std::max(560, std::min(720, visible.height())));
        // Within the frame the platform may draw around the window.
        QVERIFY2((window->geometry().center() - visible.center()).manhattanLength() <= 4,
                 qPrintable(QDebug::toString(window->geometry()) + QDebug::toString(visible)));

        // Both values lie under the floor. The window may take them for a moment before it is
        // brought back to 880 by 560, so the sizes are waited for.
        window->setWidth(600);
        window->setHeight(400);
        QTRY_COMPARE(window->width(), 880);
        QTRY_COMPARE(window->height(), 560);
    }

    // The readiness checks start their tools only once the window has drawn its first frame, so
    // they do not compete with it.
    void readinessIsCheckedAfterTheFirstFrame()
    {
        TestApp app(TestApp::configured());
        std::atomic<bool> drawn = false;
        FirstFrameWatch watch(&drawn);
        // The filter has to be in place before the window is shown, or the first expose event
        // would pass unseen. Qt takes it off the application when the watch is destroyed at the
        // end of the test.
        qApp->installEventFilter(&watch);
        std::optional<bool> drawnAtFirstCheck;
        // Only the first change is noted. The optional keeps "no check yet" apart from "checked
        // before the frame", which a plain bool starting at false would mix up.
        QObject::connect(app.app->readiness(), &lumvarde::readiness::ReadinessModel::changed, &watch, [&] {
            if (!drawnAtFirstCheck)
                drawnAtFirstCheck = drawn.load();
        });
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        QTRY_VERIFY(drawnAtFirstCheck.has_value());
        QVERIFY(*drawnAtFirstCheck);
    }

    // On a small machine the checks' tools would hold back the listing of a large library: with
    // the main shell shown they start once the library's first listing has ended.
    void readinessIsCheckedOnceTheLibraryIsListed()
    {
        // The read of the folder waits on the store's worker until the window has drawn.
        HeldLibrary held;
        TestApp app(held.options());
        // Runs on every way out, also when a failed check returns early; the store's worker would
        // otherwise stay blocked in the held read. Declared after the application, the guard runs
        // before the application is torn down.
        const auto letTheReadEnd = qScopeGuard([&] { held.open(); });
        std::optional<bool> listedAtFirstCheck;
        QObject::connect(app.app->readiness(), &lumvarde::readiness::ReadinessModel::changed, app.app.get(),
                         [&] {
                             if (!listedAtFirstCheck)
                                 listedAtFirstCheck = app.store()->state()->libraryLoaded();
                         });
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        // The window has drawn while the library is still held back. A check tied to the first
        // frame alone would find libraryLoaded() false at this point, and the last line of the
        // test would catch it. Only then is the read let go.
        QTRY_VERIFY(app.app->mainWindowDrawn());
        held.open();
        // A row's object name ends in the project's id, which is the path of its edit folder.
        QTRY_VERIFY(isShown(findItem(window, u"library.projectRow."_s + held.editDir())));
        QTRY_VERIFY(listedAtFirstCheck.has_value());
        QVERIFY(*listedAtFirstCheck);
    }

    // What the first frame does not show waits for it: the settings window is made only once the
    // main window has drawn, which the application then says.
    void theSettingsWindowIsMadeAfterTheFirstFrame()
    {
        TestApp app(TestApp::configured());
        std::atomic<bool> drawn = false;
        std::optional<bool> madeAtFirstFrame;
        // The callback runs for each Quick window as it is first exposed; one without a settings
        // loader is passed over. The loader is looked up here, on the thread that delivers the
        // event, and the frame handler only reads it.
        FirstFrameWatch watch(&drawn, [&](QQuickWindow *window) {
            QObject *loader = findObject(window, u"settingsLoader"_s);
            if (!loader)
                return;
            // The views' own render loop draws on this thread, so the loader may be read there.
            QObject::connect(
                window, &QQuickWindow::frameSwapped, &watch,
                [&, loader] {
                    // Only the first frame counts, as later ones may find the loader active. The
                    // property may be read only on the loader's own thread. If frames were drawn
                    // on another thread, the optional would stay empty and the comparison with
                    // false below would fail instead of passing by chance.
                    if (!madeAtFirstFrame && QThread::currentThread() == loader->thread())
                        madeAtFirstFrame = loader->property("active").toBool();
                },
                Qt::DirectConnection);
        });
        qApp->installEventFilter(&watch);
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        QTRY_VERIFY(app.app->mainWindowDrawn());
        QVERIFY(drawn);
        QCOMPARE(madeAtFirstFrame, std::optional<bool>(false));
        QVERIFY(awaitSettingsWindow(window));
    }

    void firstStartShowsTheGateAndFinishingSwitchesToTheShell()
    {
        // The options leave out TestApp::configured(), so no engine is set up yet and the window
        // opens on the gate instead of the shell.
        TestApp::Options options;
        options.preflight = preflightResult(true);
        TestApp app(options);
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);

        QQuickItem *gate = findItem(window, u"onboardingGate"_s);
        QVERIFY(isShown(gate));
        QVERIFY(!findItem(window, u"mainShell"_s));
        // The welcome lies over the gate until its button is pressed.
        QQuickItem *welcome = findItem(gate, u"onboarding.welcome.start"_s);
        // The gate counts as shown even while the welcome covers it, so the start button is
        // checked by itself and pressed before anything on the gate is clicked.
        QVERIFY(isShown(welcome));
        click(welcome);
        QTRY_VERIFY(!isShown(findItem(gate, u"welcomeOverlay"_s)));

        // The in-app engine was checked without a click; readiness took the self-test over.
        QTRY_COMPARE(findItem(gate, u"readySummary"_s)->property("text").toString(), u"All 2 tools ready"_s);
        // The stored value has fields parted by '|'. section(u'|', 1) drops the first and keeps
        // the rest, so "x|/tmp/engine" would give "/tmp/engine". As long as nothing is stored the
        // text is empty and the check goes on waiting.
        QTRY_COMPARE(app.settings()
                         ->defaults()
                         ->string(u"readiness.engineGreenVersion"_s)
                         .value_or(QString())
                         .section(u'|', 1),
                     app.path(u"engine"_s));
        saveScreenshot(window, u"gate.png"_s);

        // "Get started" when nothing is open, else "Set up later": either finishes set-up.
        QQuickItem *primary = findItem(gate, u"onboarding.gate.primary"_s);
        QQuickItem *later = findItem(gate, u"onboarding.gate.setUpLater"_s);
        // Which of the two buttons ends set-up depends on what the readiness checks found, so the
        // test waits until one of them can be pressed and then presses that one.
        QTRY_VERIFY((primary->isEnabled() && primary->property("text").toString() == u"Get started"_s) ||
                    isShown(later));
        // The buttons are at the end of a card that scrolls. They must be in view first, or the
        // click would land on whatever lies at that place.
        scrollGateToEnd(gate);
        click(isShown(later) ? later : primary);
        // The engine is stored within the click and is checked at once, while the change from gate
        // to shell may take a moment and is waited for.
        QVERIFY(app.settings()->engine()->isConfigured());
        QCOMPARE(app.settings()->engine()->repoPath(), app.path(u"engine"_s));
        QTRY_VERIFY(isShown(findItem(window, u"mainShell"_s)));
        // The gate is taken out of the window and not merely hidden: looking it up by name finds
        // nothing.
        QVERIFY(!findItem(window, u"onboardingGate"_s));
    }

    void firstRunOffersTheWayWithoutAnAssistantAndTheTourFollowsTheCard()
    {
        TestApp::Options options;
        options.preflight = preflightResult(true);
        TestApp app(options);
        // No assistant can answer here: the card's main button sets one up.
        app.settings()->assistant()->setBrainProvider(u"claude"_s);
        // Marks the welcome as seen, so that it does not lie over the gate and take the clicks
        // meant for the card.
        app.settings()->defaults()->setBool(u"onboarding.hasSeenWelcome"_s, true);
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        QQuickItem *gate = findItem(window, u"onboardingGate"_s);
        QQuickItem *primary = findItem(gate, u"onboarding.gate.primary"_s);
        QQuickItem *without = findItem(gate, u"onboarding.gate.setUpLater"_s);
        // The text and the visibility are waited for together, because the label of this button
        // changes with what the readiness checks report.
        QTRY_VERIFY(isShown(without) && without->property("text").toString() == u"Continue without AI"_s);
        QVERIFY(primary->property("text").toString() != u"Get started"_s);
        // As plain to see as the main button: as wide and as tall, and a button rather than a link.
        QCOMPARE(without->width(), primary->width());
        QCOMPARE(without->height(), primary->height());
        QVERIFY(!without->property("flat").toBool());

        // The tour starts from the end of the card, where its button is, and brings each place it
        // points at into view.
        scrollGateToEnd(gate);
        QQuickItem *scroll = findItem(gate, u"setupScroll"_s);
        // Kept to show later that the tour scrolled back up. If the card fitted without scrolling,
        // the position would be 0 and that comparison could not hold, so this is checked first.
        const qreal atEnd = scroll->property("contentY").toReal();
        QVERIFY(atEnd > 0);
        click(findItem(gate, u"quickTour"_s));
        QQuickItem *hero = findItem(window, u"tourHeroSteps"_s);
        QTRY_VERIFY(isShown(hero));
        QVERIFY(visibleTexts(hero).contains(u"Finish setup"_s));
        QQuickItem *bookend = findItem(window, u"tourBookend"_s);
        // The tour's card fades in through its parent's opacity. The wait keeps the picture from
        // being taken halfway.
        QTRY_COMPARE(bookend->parentItem()->opacity(), 1.0);
        saveScreenshot(window, u"tour-intro.png"_s);
        click(findItem(window, u"tourIntroNext"_s));
        // True when the ring is shown, has a height, and its centre lies inside the visible part
        // of the scrolled card, with both mapped to scene coordinates. The centre is enough, as
        // the edge may cut the ring: with a view from y 100 to 500, a ring from 450 to 530 has its
        // centre at 490 and counts. The ring is looked up anew on each try.
        const auto ringInView = [&] {
            QQuickItem *ring = findItem(window, u"tourRing"_s);
            const QRectF seen = scroll->mapRectToScene(QRectF(0, 0, scroll->width(), scroll->height()));
            const QRectF ringed = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
            return isShown(ring) && ringed.height() > 1 && seen.contains(ringed.center());
        };
        QTRY_VERIFY(ringInView());
        // The first place the tour points at lies above the end of the card, so the card must have
        // moved up from where the button was pressed.
        QVERIFY(scroll->property("contentY").toReal() < atEnd);
        click(findItem(window, u"tourNext"_s));
        QTRY_VERIFY(ringInView());
        click(findItem(window, u"tourNext"_s));
        QTRY_VERIFY(ringInView());
        // The finishing step names the buttons the card shows, not a "Get started" that is not there.
        QQuickItem *callout = findItem(window, u"tourCallout"_s);
        // The main button's current label is read and looked for in the callout between curly
        // quotes, so the check holds whatever the card offers on this machine.
        const QStringList texts = visibleTexts(callout);
        QVERIFY2(texts.join(u' ').contains(u"“"_s + primary->property("text").toString() + u"”"_s),
                 qPrintable(texts.join(u'|')));
        QVERIFY(texts.join(u' ').contains(u"“Continue without AI”"_s));
        saveScreenshot(window, u"tour-finish-setup.png"_s);
    }

    // The tour's closing card says the import comes next: "Let’s go" finishes set-up where the card
    // could and opens the import panel; where a required tool is missing, the card stays.
    void theTourClosingCardLeadsToTheImport_data()
    {
        QTest::addColumn<bool>("toolsReady");
        QTest::newRow("set-up can finish") << true;
        QTest::newRow("a tool is missing") << false;
    }
    void theTourClosingCardLeadsToTheImport()
    {
        QFETCH(bool, toolsReady);
        TestApp::Options options;
        options.preflight = preflightResult(toolsReady);
        TestApp app(options);
        app.settings()->defaults()->setBool(u"onboarding.hasSeenWelcome"_s, true);
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        // From here on a logged warning that mentions FileDialog fails the test, so trouble with
        // the import panel that shows up only in the log is not missed.
        QTest::failOnWarning(QRegularExpression(u"FileDialog"_s));
        QQuickItem *gate = findItem(window, u"onboardingGate"_s);
        // Each case has its own sign that the readiness checks are through: the main button
        // becomes enabled, or "continueAnyway" appears. Starting the tour earlier could let its
        // closing card act on a state that is not settled.
        if (toolsReady)
            QTRY_VERIFY(findItem(gate, u"onboarding.gate.primary"_s)->isEnabled());
        else
            QTRY_VERIFY(isShown(findItem(gate, u"onboarding.gate.continueAnyway"_s)));
        scrollGateToEnd(gate);
        click(findItem(gate, u"quickTour"_s));
        QTRY_VERIFY(isShown(findItem(window, u"tourIntroNext"_s)));
        click(findItem(window, u"tourIntroNext"_s));
        // On the gate the tour has three spotlights between its opening and its closing card. The
        // button is waited for before each click, as the step before may still be moving.
        for (int spotlight = 0; spotlight < 3; ++spotlight) {
            QTRY_VERIFY(isShown(findItem(window, u"tourNext"_s)));
            click(findItem(window, u"tourNext"_s));
        }
        QQuickItem *done = nullptr;
        QTRY_VERIFY(isShown(done = findItem(window, u"tourOutroDone"_s)));
        QCOMPARE(done->property("text").toString(), u"Let’s go"_s);
        click(done);
        QTRY_VERIFY(!isShown(findItem(window, u"tourOutroDone"_s)));

        // The tour is over in both cases. With a tool missing, set-up must not count as done: the
        // engine stays unconfigured, the gate stays up, and the test ends before the part about
        // the import panel.
        if (!toolsReady) {
            QVERIFY(!app.settings()->engine()->isConfigured());
            QVERIFY(isShown(findItem(window, u"onboardingGate"_s)));
            return;
        }
        QTRY_VERIFY(isShown(findItem(window, u"mainShell"_s)));
        QVERIFY(app.settings()->engine()->isConfigured());
        QObject *panel = nullptr;
        QTRY_VERIFY((panel = findObject(window, u"importPanel"_s)) && panel->property("visible").toBool());
        QCOMPARE(panel->property("acceptLabel").toString(), u"Import"_s);
        saveScreenshot(window, u"tour-lets-go-import.png"_s);
        // Closes the panel again, so that it is not left open when the application is torn down.
        QMetaObject::invokeMethod(panel, "reject");
    }

    void gateHoldsWhileARequiredCheckFails()
    {
        TestApp::Options options;
        options.preflight = preflightResult(false);
        TestApp app(options);
        app.settings()->defaults()->setBool(u"onboarding.hasSeenWelcome"_s, true);
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        QQuickItem *gate = findItem(window, u"onboardingGate"_s);
        // Waiting for the banner's text makes sure the failed check has arrived. Before that, a
        // disabled main button could also mean that nothing has been checked yet.
        QTRY_COMPARE(findItem(gate, u"bannerTitle"_s)->property("text").toString(),
                     u"These tools are missing: Video encoder (ffmpeg)"_s);
        QQuickItem *primary = findItem(gate, u"onboarding.gate.primary"_s);
        QVERIFY(!primary->isEnabled());
        scrollGateToEnd(gate);
        // The click goes to a disabled button and must have no effect, which the check of the
        // engine settings right after it confirms.
        click(primary);
        QVERIFY(!app.settings()->engine()->isConfigured());
        QVERIFY(isShown(findItem(gate, u"onboarding.gate.continueAnyway"_s)));
        saveScreenshot(window, u"gate-setup-required.png"_s);
        QTRY_VERIFY(app.app->readiness()
                        ->status(lumvarde::readiness::ReadinessCheck::engine)
                        .is(lumvarde::readiness::ReadinessStatus::Kind::needsAction));
    }

    void emptyLibraryShowsBothEmptyStatesAndNoVisualSearch()
    {
        TestApp app(TestApp::configured());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        QVERIFY(!findItem(window, u"onboardingGate"_s));

        QQuickItem *emptySidebar = findItem(window, u"library.emptyState"_s);
        // An empty library is known only once it has been listed, so this state is waited for. The
        // other checks can then be made at once.
        QTRY_VERIFY(isShown(emptySidebar));
        // Compared whole and in order, so an extra line in the sidebar would fail too. The detail
        // pane is tested with contains(), which lets it show further texts.
        QCOMPARE(visibleTexts(emptySidebar),
                 QStringList({u"No projects yet"_s, u"Import a video to create your first project."_s}));
        QVERIFY(!isShown(findItem(window, u"projectList"_s)));

        QQuickItem *detail = findItem(window, u"noProjectSelected"_s);
        QVERIFY(isShown(detail));
        const QStringList detailTexts = visibleTexts(detail);
        QVERIFY(detailTexts.contains(u"Start with your first cut"_s));
        QVERIFY(detailTexts.contains(u"Import a video or pick an existing project on the left."_s));
        QVERIFY(detailTexts.contains(u"Import video…"_s));
        QVERIFY(isShown(findItem(detail, u"library.import"_s)));

        QVERIFY(!findItem(window, u"visualSearchButton"_s)->isEnabled());
        QVERIFY(findItem(window, u"importButton"_s)->isEnabled());
        QVERIFY(!isShown(findItem(window, u"importBanner"_s)));
        saveScreenshot(window, u"shell-empty.png"_s);
    }

    void aRestartShowsLoadingUntilTheIndexIsRead()
    {
        // A returning user's index names a project whose folder takes its time to load: its read
        // waits on the store's worker until the test lets it go on.
        HeldLibrary held;
        TestApp app(held.options());
        const auto letTheReadEnd = qScopeGuard([&] { held.open(); });
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);

        QQuickItem *spinner = findItem(window, u"library.loading"_s);
        QTRY_VERIFY(isShown(spinner));
        QVERIFY(visibleTexts(spinner).contains(u"Loading your projects…"_s));
        // As long as the read is held, neither empty state may show: a returning user would be
        // told "No projects yet" about a library that has not been read.
        QVERIFY(!isShown(findItem(window, u"library.emptyState"_s)));
        QVERIFY(!isShown(findItem(window, u"noProjectSelected"_s)));
        saveScreenshot(window, u"shell-loading.png"_s);

        held.open();
        QTRY_VERIFY(isShown(findItem(window, u"library.projectRow."_s + held.editDir())));
        QVERIFY(!isShown(spinner));
        QVERIFY(!isShown(findItem(window, u"library.emptyState"_s)));
        // The library was read once: a second start of the shell would have queued its own read
        // on the same worker before the first one ended.
        QFuture<bool> afterQueuedReads =
            lumvarde::project::ProjectStore::shared().runInOrder([] { return true; });
        // runInOrder() puts a small task behind whatever the store's worker already has in line.
        // Once it has finished, an extra read queued before it has been counted; looking at
        // reads() straight away could miss one.
        QTRY_VERIFY(afterQueuedReads.isFinished());
        QCOMPARE(held.reads(), 1);
    }

    void anImportedProjectIsListedSelectedAndSearchable()
    {
        TestApp app(TestApp::configured());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        const QString clip = lumvarde::test::makeTestClip(app.path(QString()), u"Talk.mov"_s, 1);
        QVERIFY(!clip.isEmpty());
        // The jobs panel is not part of a window with no project: it is made when it first shows.
        QVERIFY(!findObject(window, u"projectSummary"_s));

        lumvarde::test::await(app.store()->importForCutting({clip}));
        const QString id = app.store()->state()->selectedProjectID().text();
        QVERIFY(!id.isEmpty());

        QQuickItem *row = nullptr;
        // The assignment inside the condition looks the row up again on each try, because the row
        // does not exist until the list has taken the project in.
        QTRY_VERIFY((row = findItem(window, u"library.projectRow."_s + id)) && isShown(row));
        QVERIFY(visibleTexts(row).contains(u"Talk"_s));
        QVERIFY(!isShown(findItem(window, u"library.emptyState"_s)));
        QVERIFY(!isShown(findItem(window, u"noProjectSelected"_s)));
        QVERIFY(findItem(window, u"visualSearchButton"_s)->isEnabled());
        QQuickItem *jobs = nullptr;
        QTRY_VERIFY((jobs = findItem(window, u"projectSummary"_s)) && isShown(jobs));
        saveScreenshot(window, u"shell-one-project.png"_s);

        // The row selects its project from the keyboard as by a tap; the jobs panel made for it
        // the first time is the one shown again.
        app.store()->state()->setSelectedProjectID({});
        // Clearing the selection hides the jobs panel but keeps it alive, so the pointer found
        // earlier can still be asked and is compared with the panel shown at the end.
        QTRY_VERIFY(isShown(findItem(window, u"noProjectSelected"_s)));
        QVERIFY(!isShown(jobs));
        // Tab must be able to stop at the row. Without this check the forced focus on the next
        // line would say nothing about use from the keyboard.
        QVERIFY(row->activeFocusOnTab());
        row->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(app.store()->state()->selectedProjectID().text(), id);
        QTRY_VERIFY(isShown(jobs));
        QCOMPARE(findItem(window, u"projectSummary"_s), jobs);
    }

    void visualSearchOpensANewSearchOverTheOneModelLoaderEachTime()
    {
        lumvarde::test::TempDir models;
        // The variable points at an empty folder before the application is made, so a search model
        // installed on the machine cannot change the outcome. Its old value is kept as bytes: a
        // null array means it was not set and has to be unset again, while an empty one was set to
        // nothing and is put back as such.
        const QByteArray previousModels = qgetenv("LUMVARDE_MODELS_DIR");
        qputenv("LUMVARDE_MODELS_DIR", models.path().toUtf8());
        const auto restore = qScopeGuard([&] {
            if (previousModels.isNull())
                qunsetenv("LUMVARDE_MODELS_DIR");
            else
                qputenv("LUMVARDE_MODELS_DIR", previousModels);
        });
        TestApp app(TestApp::configured());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        const QString clip = lumvarde::test::makeTestClip(app.path(QString()), u"Talk.mov"_s, 1);
        QVERIFY(!clip.isEmpty());
        lumvarde::test::await(app.store()->importForCutting({clip}));
        QQuickItem *button = findItem(window, u"visualSearchButton"_s);
        QTRY_VERIFY(button->isEnabled());

        // Emitting the button's signal runs its handler without a mouse event, so the test does
        // not depend on where the button lies in the toolbar.
        QMetaObject::invokeMethod(button, "clicked");
        QQuickItem *content = nullptr;
        QTRY_VERIFY((content = findItem(window, u"visualSearchSheetContent"_s)) && isShown(content));
        QVERIFY(content->width() >= 520);
        QVERIFY(content->height() >= 460);
        auto *first = content->property("sheet").value<QObject *>();
        QVERIFY(first);
        // The sheet probes the clip with the media tools, which give way on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(first->property("sourcesInstalled").toBool(), 120000);
        QCOMPARE(first->property("sourcePath").toString(),
                 app.store()->library()->projects().value(0).sourcePath());
        auto *model = first->property("searchModel").value<QObject *>();
        // Compared by address with the loader the composition owns. The second sheet is compared
        // with the same one, so the searches differ while the loader behind them stays.
        QCOMPARE(model->property("loader").value<QObject *>(), app.app->composition().visualModelLoader());

        QQuickItem *status = findItem(content, u"modelStatus"_s);
        QTRY_COMPARE(status->property("text").toString(), u"The search model isn’t installed yet."_s);
        QQuickItem *download = findItem(content, u"downloadButton"_s);
        QVERIFY(isShown(download));
        saveScreenshot(window, u"shell-visual-search.png"_s);

        // This build names no checksum: the press fails before anything is fetched.
        QMetaObject::invokeMethod(download, "clicked");
        QTRY_COMPARE(status->property("text").toString(),
                     u"This build names no checksum for the search model: nothing was downloaded."_s);
        // The message alone would not show how far the download came. A folder that is still
        // empty, hidden entries aside, shows that not even a partial file was started.
        QVERIFY(QDir(models.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        // The sheet says where a model installed by hand goes, and which files it needs.
        const QString folder = models.filePath(u"siglip2-base-patch16-256-v1"_s);
        QQuickItem *hint = findItem(content, u"modelInstallHint"_s);
        QVERIFY(isShown(hint));
        QCOMPARE(hint->property("text").toString(),
                 u"To install the model by hand, put these files in "_s + folder +
                     u":\n    image_encoder.onnx\n    text_encoder.onnx\n    tokenizer/spiece.model\n"
                     u"Then open Visual search again."_s);
        saveScreenshot(window, u"visual-search-install-hint.png"_s);

        // Closing drops this search; the next presentation has a new one over the same loader.
        const QPointer<QObject> firstSearch(first);
        // The guarded pointer turns null once the search object is destroyed, which is how the
        // test sees that closing drops it. The raw pointer `first` must not be used after this.
        QMetaObject::invokeMethod(findItem(content, u"closeVisualSearch"_s), "clicked");
        QTRY_VERIFY(!firstSearch);
        QMetaObject::invokeMethod(button, "clicked");
        QTRY_VERIFY((content = findItem(window, u"visualSearchSheetContent"_s)) && isShown(content));
        auto *second = content->property("sheet").value<QObject *>();
        QVERIFY(second);
        QCOMPARE(second->property("searchModel").value<QObject *>()->property("loader").value<QObject *>(),
                 app.app->composition().visualModelLoader());

        // A model put there by hand is looked at when the sheet opens again; one that does not load
        // is told once, in one sentence that names the file.
        QMetaObject::invokeMethod(findItem(content, u"closeVisualSearch"_s), "clicked");
        QTRY_VERIFY(!isShown(findItem(window, u"visualSearchSheetContent"_s)));
        // Files under all three names from the hint, with plain text inside: enough for the sheet
        // to take the model as present and try to load it, so the failure comes from loading and
        // not from a missing file.
        QVERIFY(QDir().mkpath(folder + u"/tokenizer"_s));
        for (const QString &name :
             {u"image_encoder.onnx"_s, u"text_encoder.onnx"_s, u"tokenizer/spiece.model"_s})
            QVERIFY(lumvarde::test::writeFile(folder + u'/' + name, "not a model"));
        QMetaObject::invokeMethod(button, "clicked");
        QTRY_VERIFY((content = findItem(window, u"visualSearchSheetContent"_s)) && isShown(content));
        status = findItem(content, u"modelStatus"_s);
        QTRY_VERIFY2(status->property("text").toString().startsWith(u"The search model file "_s),
                     qPrintable(status->property("text").toString()));
        const QString failure = status->property("text").toString();
        // Which of the files is tried first is left open, so either name will do, but the full
        // path has to be in the sentence for a user to find it.
        QVERIFY2(failure.contains(folder + u"/tokenizer/spiece.model"_s) ||
                     failure.contains(folder + u"/image_encoder.onnx"_s),
                 qPrintable(failure));
        // The name of the library that failed to load the file must not get through to the user's
        // sentence.
        QVERIFY(!failure.contains(u"OpenCV"_s));
        QVERIFY(!isShown(findItem(content, u"searchMessage"_s)));
        saveScreenshot(window, u"visual-search-load-failed.png"_s);
    }

    void aFailedImportShowsTheBannerUntilItIsClosed()
    {
        TestApp app(TestApp::configured());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        QVERIFY(lumvarde::test::writeFile(app.path(u"notes.txt"_s), "text"));
        // The import has ended when this returns, with the error stored in the application's
        // state. The banner follows that state and slides in afterwards.
        lumvarde::test::await(app.store()->importForCutting({app.path(u"notes.txt"_s)}));

        QQuickItem *banner = findItem(window, u"importBanner"_s);
        QTRY_VERIFY(isShown(banner) && banner->height() > 60);
        // The banner slides in; the close button is where it stays once it is in.
        QTRY_COMPARE(banner->height(), banner->implicitHeight());
        QCOMPARE(findItem(banner, u"importBannerTitle"_s)->property("text").toString(), u"Import failed"_s);
        QCOMPARE(findItem(banner, u"importBannerMessage"_s)->property("text").toString(),
                 u"The video could not be imported."_s);
        QVERIFY(
            findItem(banner, u"importBannerDetail"_s)->property("text").toString().contains(u"notes.txt"_s));
        saveScreenshot(window, u"shell-import-banner.png"_s);

        click(findItem(banner, u"importBannerClose"_s));
        // Closing the banner clears both error texts in the state within the click. The banner
        // itself slides out, so only its disappearance is waited for.
        QVERIFY(app.store()->state()->lastImportError().isEmpty());
        QVERIFY(app.store()->state()->lastImportErrorDetail().isEmpty());
        QTRY_VERIFY(!isShown(banner));
    }

    void aVideoWithoutSoundIsToldAtImportAndListsNothing()
    {
        TestApp app(TestApp::configured());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        const QString silent = app.path(u"Screen.mov"_s);
        // ffmpeg draws the picture itself and is given no audio input, so the clip has no sound
        // track. The "file:" prefix keeps a path with a colon from being read as another protocol,
        // and the exit code 0 makes sure the clip was really made.
        QCOMPARE(
            lumvarde::test::runTool(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s,
                                                  u"-i"_s, u"testsrc=size=320x240:rate=25:duration=1"_s,
                                                  u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s,
                                                  u"-pix_fmt"_s, u"yuv420p"_s, u"file:"_s + silent}),
            0);
        lumvarde::test::await(app.store()->importForCutting({silent}));

        QQuickItem *banner = findItem(window, u"importBanner"_s);
        QTRY_VERIFY(isShown(banner));
        QTRY_COMPARE(banner->height(), banner->implicitHeight());
        QCOMPARE(findItem(banner, u"importBannerMessage"_s)->property("text").toString(),
                 u"This video has no sound. Lumvarde cuts a recording by what is said in it, so a video "
                 u"without an audio track cannot be cut."_s);
        // Nothing is offered that would fail at its first step.
        QVERIFY(app.store()->library()->projects().isEmpty());
        QVERIFY(app.store()->autoCut()->order().isEmpty());
        QVERIFY(isShown(findItem(window, u"library.emptyState"_s)));
        saveScreenshot(window, u"import-no-sound.png"_s);
    }

    void quittingWithVideosInLineNamesThem()
    {
        // The engine is not ready, so the imported videos wait in line for their cut.
        TestApp::Options options = TestApp::configured();
        options.preflight = preflightResult(false);
        TestApp app(options);
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        const QString talk = lumvarde::test::makeTestClip(app.path(QString()), u"Talk.mov"_s, 1);
        const QString demo = lumvarde::test::makeTestClip(app.path(QString()), u"Demo.mov"_s, 1);
        QVERIFY(!talk.isEmpty() && !demo.isEmpty());
        lumvarde::test::await(app.store()->importForCutting({talk, demo}));
        // Talk comes before Demo, which is the order they were imported in and not the alphabet's.
        // The later questions add names behind these two.
        QTRY_COMPARE(app.store()->autoCut()->waitingDisplayNames(), (QStringList{u"Talk"_s, u"Demo"_s}));

        app.app->delegate()->requestQuit();
        QObject *dialog = findObject(window, u"quitQuestion"_s);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("title").toString(), u"Videos are waiting to be cut"_s);
        const QString text = findItem(window, u"quitQuestionText"_s)->property("text").toString();
        // The line breaks on both sides pin whole lines: Talk and Demo stand one below the other,
        // in the order of the line, with nothing between them. Demo before Talk, or both names on
        // one line, would not match.
        QVERIFY2(text.contains(u"\nTalk\nDemo\n"_s), qPrintable(text));
        saveScreenshot(window, u"quit-question-waiting.png"_s);

        click(findItem(window, u"keepRunning"_s));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // Keeping the application running must not end it later either, so the count of
        // terminations is looked at once the dialog has gone.
        QCOMPARE(app.terminated, 0);

        // A video handed over by a later start (`lumvarde Other.mov`) is in the line from the
        // moment it arrives: Quit pressed while it is still being imported names it too.
        const QString other = lumvarde::test::makeTestClip(app.path(QString()), u"Other.mov"_s, 1);
        QVERIFY(!other.isEmpty());
        // The name is relative and is read against the folder handed over with it, as for a second
        // launch from that folder. Quit is requested right after, with no wait for the import.
        app.app->openArguments({u"Other.mov"_s}, app.path(QString()));
        app.app->delegate()->requestQuit();
        QTRY_VERIFY(dialog->property("opened").toBool());
        const QString handedOver = findItem(window, u"quitQuestionText"_s)->property("text").toString();
        QVERIFY2(handedOver.contains(u"\nTalk\nDemo\nOther\n"_s), qPrintable(handedOver));
        saveScreenshot(window, u"quit-question-handed-over.png"_s);

        // One handed over while the question is open joins the line and the question names it.
        const QString late = lumvarde::test::makeTestClip(app.path(QString()), u"Late.mov"_s, 1);
        QVERIFY(!late.isEmpty());
        app.app->openArguments({u"Late.mov"_s}, app.path(QString()));
        QTRY_VERIFY2(findItem(window, u"quitQuestionText"_s)
                         ->property("text")
                         .toString()
                         .contains(u"\nTalk\nDemo\nOther\nLate\n"_s),
                     qPrintable(findItem(window, u"quitQuestionText"_s)->property("text").toString()));
        QVERIFY(dialog->property("opened").toBool());
        saveScreenshot(window, u"quit-question-follows-the-line.png"_s);
        click(findItem(window, u"cancelAndQuit"_s));
        // Nothing that waited starts on the way out.
        QVERIFY(app.store()->autoCut()->isHeldForQuit());
        // The hold on the queue is checked first and at once, as it must be in place before the
        // application goes. The end itself comes a little later.
        QTRY_COMPARE(app.terminated, 1);
    }

    void quittingWhileWorkRunsAsksAndKeepsRunningOnTheFirstButton()
    {
        int cancelled = 0;
        TestApp::Options options = TestApp::configured();
        // The hooks set the scene without a real job: hasActiveJobs answers true on each request,
        // so quitting has to ask, and cancelAll counts how often the work was told to stop.
        options.hasActiveJobs = [] { return true; };
        options.cancelAll = [&cancelled] { return ++cancelled; };
        TestApp app(options);
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);

        app.app->delegate()->requestQuit();
        QObject *dialog = findObject(window, u"quitQuestion"_s);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QQuickItem *keep = findItem(window, u"keepRunning"_s);
        QQuickItem *quit = findItem(window, u"cancelAndQuit"_s);
        QCOMPARE(keep->property("text").toString(), u"Keep running"_s);
        QCOMPARE(quit->property("text").toString(), u"Cancel and quit"_s);
        QCOMPARE(dialog->property("title").toString(), u"A step is still running"_s);
        saveScreenshot(window, u"quit-question.png"_s);

        click(keep);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(cancelled, 0);
        QCOMPARE(app.terminated, 0);

        // A second request must ask again. "Keep running" answers one question and is not
        // remembered for the next.
        app.app->delegate()->requestQuit();
        QTRY_VERIFY(dialog->property("opened").toBool());
        click(findItem(window, u"cancelAndQuit"_s));
        // Exactly one call, made within the click. The application ends afterwards, so the running
        // work has been told to stop before then.
        QCOMPARE(cancelled, 1);
        QTRY_COMPARE(app.terminated, 1);
    }

    void theWindowTakesDroppedMoviesAndRefusesDocuments()
    {
        TestApp app(TestApp::configured());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        const QString movie = lumvarde::test::makeTestClip(app.path(QString()), u"a.mov"_s, 1);
        QVERIFY(!movie.isEmpty());
        QVERIFY(lumvarde::test::writeFile(app.path(u"b.txt"_s), "notes"));
        const QPoint centre(window->width() / 2, window->height() / 2);
        QQuickItem *highlight = findItem(window, u"dropHighlight"_s);

        // Sends what one drag gives a window: enter, move and drop. sendEvent() delivers within
        // the call, so the data on the stack outlives the events that point to it. The highlight
        // is read between move and drop, while the drag is still over the window; the pair
        // returned is highlighted, then accepted.
        const auto drop = [&](const QList<QUrl> &urls) {
            QMimeData data;
            data.setUrls(urls);
            QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &enter);
            QDragMoveEvent move(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &move);
            const bool highlighted = isShown(highlight);
            QDropEvent dropped(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &dropped);
            return std::pair(highlighted, dropped.isAccepted());
        };

        // Set up before the first drop, so the count of zero at the end covers the refused
        // document as well as the mixed drop.
        QSignalSpy importErrors(app.store()->state(), &lumvarde::app::AppState::lastImportErrorChanged);
        // The document lights the window up and is then refused: the highlight answers to the
        // drag, while the choice by kind of file is made at the drop.
        const auto [highlightedForDocument, documentAccepted] =
            drop({QUrl::fromLocalFile(app.path(u"b.txt"_s))});
        QVERIFY(highlightedForDocument);
        QVERIFY(!documentAccepted);
        QVERIFY(!isShown(highlight));
        // A drop hands its videos to the import within its own event, so a refusal is final here.
        QVERIFY(app.store()->state()->selectedProjectID().isEmpty());

        const auto [highlighted, accepted] =
            drop({QUrl::fromLocalFile(movie), QUrl::fromLocalFile(app.path(u"b.txt"_s))});
        QVERIFY(highlighted);
        QVERIFY(accepted);
        QVERIFY(!isShown(highlight));
        // The import reads the clip with the media tools, which give way to everything else on a
        // busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(app.store()->state()->selectedProjectID().text().endsWith(u"/edit/a"_s),
                                 120000);
        // The document never went to import: no refusal was told on the way.
        QCOMPARE(importErrors.size(), 0);
    }

    // The column holds object names. "library.import" stands in the pane shown when no project is
    // selected, so the test needs a library without one.
    void bothImportButtonsOpenTheImportPanel_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("toolbar") << u"importButton"_s;
        QTest::newRow("empty detail") << u"library.import"_s;
    }

    void bothImportButtonsOpenTheImportPanel()
    {
        QFETCH(QString, button);
        TestApp app(TestApp::configured());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        QTest::failOnWarning(QRegularExpression(u"FileDialog"_s));
        QObject *panel = findObject(window, u"importPanel"_s);
        QVERIFY(panel);
        QQuickItem *opener = findItem(window, button);
        // The button in the empty pane shows only once the library has been listed, and a click
        // before that would reach nothing.
        QTRY_VERIFY(isShown(opener));
        click(opener);
        QTRY_VERIFY(panel->property("visible").toBool());
        QCOMPARE(panel->property("acceptLabel").toString(), u"Import"_s);
        QCOMPARE(panel->property("fileMode").toInt(), 0);
        saveScreenshot(window, u"import-panel.png"_s);
        QMetaObject::invokeMethod(panel, "reject");
    }

    void theMenusShowTheirShortcutsAndImport()
    {
        TestApp app(TestApp::configured());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        const QList<std::pair<QString, QString>> shortcuts{{u"settingsItem"_s, u"Ctrl+,"_s},
                                                           {u"quitItem"_s, u"Ctrl+Q"_s},
                                                           {u"importItem"_s, u"Ctrl+O"_s},
                                                           {u"closeWindowItem"_s, u"Ctrl+W"_s}};
        for (const auto &[name, shortcut] : shortcuts) {
            // The message carries the name, so a missing item is told apart from the others in the
            // loop, which share this line.
            QObject *item = findObject(window, name);
            QVERIFY2(item, qPrintable(name));
            QCOMPARE(item->property("shortcutText").toString(), shortcut);
        }
        QQuickItem *importItem = findItem(window, u"importItem"_s);
        QCOMPARE(importItem->property("text").toString(), u"Import…"_s);
        QTRY_VERIFY(importItem->isEnabled());

        // The disabled update item reads whole in its menu and looks disabled.
        QObject *appMenu = findObject(window, u"applicationMenu"_s);
        QVERIFY(appMenu);
        // The items of a closed menu are not visible and may not have their final size, so the
        // menu is opened before the update item is measured.
        QMetaObject::invokeMethod(appMenu, "open");
        QQuickItem *update = findItem(window, u"updateCheck"_s);
        QVERIFY(update);
        QVERIFY(!update->isEnabled());
        QTRY_VERIFY(update->isVisible());
        // implicitWidth is the room the item's text needs and width the room the menu gives it. An
        // item that needs 210 in a menu of 200 would have its text cut; the check would fail and
        // print "210 > 200".
        QTRY_VERIFY2(update->implicitWidth() <= update->width(),
                     qPrintable(u"%1 > %2"_s.arg(update->implicitWidth()).arg(update->width())));
        auto *content = update->property("contentItem").value<QQuickItem *>();
        QVERIFY(content);
        QVERIFY(content->opacity() < 1);
        saveScreenshot(window, u"menu-application.png"_s);
        QMetaObject::invokeMethod(appMenu, "close");

        // The File menu's "Import…" opens the import panel.
        QObject *panel = findObject(window, u"importPanel"_s);
        QVERIFY(panel);
        // The signal is emitted on the item itself, so the File menu need not be open for its
        // handler to run.
        QMetaObject::invokeMethod(importItem, "triggered");
        QTRY_VERIFY(panel->property("visible").toBool());
        QMetaObject::invokeMethod(panel, "reject");
    }

    void showQuickTourRingsImportAndEscapeEndsIt()
    {
        TestApp app(TestApp::configured());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        QQuickItem *overlay = findItem(window, u"tourOverlay"_s);
        // The overlay is part of the window from the start and only hidden, so the same pointer
        // serves through the whole tour.
        QVERIFY(overlay && !overlay->isVisible());

        QObject *item = findObject(window, u"showQuickTour"_s);
        QVERIFY(item);
        QCOMPARE(item->property("text").toString(), u"Show Quick Tour"_s);
        QMetaObject::invokeMethod(item, "triggered");
        auto *tour = app.app->tour();
        QCOMPARE(tour->stepCount(), 3); // no project with a cut: intro, import, outro
        QTRY_VERIFY(overlay->isVisible());
        // Leaves the opening card for the second of the three steps, the one that puts its ring
        // around the import button.
        tour->advance();

        QQuickItem *ring = findItem(window, u"tourRing"_s);
        QQuickItem *import = findItem(window, u"importButton"_s);
        QTRY_VERIFY(ring->isVisible());
        // The expected ring is the button grown by this amount on each side and then cut to the
        // overlay's area. With an outset of 6, a button from 100 to 140 gives a ring from 94 to
        // 146, unless the overlay ends earlier. All rectangles are mapped to the scene, since the
        // items have different parents.
        const qreal out = lumvarde::tour::TourPlacement::spotlightOutset;
        // Around the button, and kept within the window's content below the menu bar.
        QTRY_COMPARE(
            ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height())),
            import->mapRectToScene(QRectF(0, 0, import->width(), import->height()))
                .adjusted(-out, -out, out, out)
                .intersected(overlay->mapRectToScene(QRectF(0, 0, overlay->width(), overlay->height()))));
        // Opening and closing cards are not counted as steps here: of the three, only the import
        // spotlight is, which gives "1 of 1".
        QCOMPARE(findItem(window, u"tourProgress"_s)->property("text").toString(), u"Step 1 of 1"_s);
        QTRY_COMPARE(overlay->opacity(), 1.0);
        saveScreenshot(window, u"tour-import.png"_s);

        // A key press goes to the item that has the focus. Sent before the overlay has it, Escape
        // would not reach the tour.
        QTRY_VERIFY(overlay->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!tour->isActive());
        QTRY_VERIFY(!overlay->isVisible());
    }

    // The settings window is made hidden once the main window has drawn; its engine checks, which
    // start the engine and the media tools, wait until it is first opened.
    void theEngineChecksWaitForTheSettingsWindowToOpen()
    {
        TestApp::Options options = TestApp::configured();
        options.preflight = preflightResult(true);
        TestApp app(options);
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        QQuickWindow *settings = awaitSettingsWindow(window);
        QVERIFY(settings);
        QVERIFY(!settings->isVisible());
        QObject *tab = nullptr;
        // The Engine tab already exists in the hidden window, so the empty list checked below
        // means that the checks wait, not that their tab is missing.
        QTRY_VERIFY((tab = findObject(settings, u"engineTab"_s)));
        auto *model = qvariant_cast<QObject *>(tab->property("model"));
        QVERIFY(model);
        auto *checks = qvariant_cast<QAbstractItemModel *>(model->property("checks"));
        QVERIFY(checks);
        QCOMPARE(checks->rowCount(), 0);
        QVERIFY(!model->property("isProbing").toBool());

        // showTab is a function of the window's QML, so it is called by name and its argument has
        // to be packed as a QVariant.
        QMetaObject::invokeMethod(settings, "showTab", Q_ARG(QVariant, QVariant(QString())));
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QTRY_VERIFY(checks->rowCount() > 0);
        // The name of the first tool is read from the model and used to find its row, so the test
        // does not depend on the order the tools are listed in.
        const QString first =
            checks->index(0, 0).data(lumvarde::settings::ToolStatusListModel::NameRole).toString();
        QTRY_VERIFY(isShown(findItem(settings, u"tool-"_s + first)));
    }

    void theSettingsWindowOpensOnEngineAndFollowsTabRequests()
    {
        TestApp app(TestApp::configured());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        auto *settings = awaitSettingsWindow(window);
        QVERIFY(settings);
        QVERIFY(!settings->isVisible());
        QMetaObject::invokeMethod(settings, "showTab", Q_ARG(QVariant, QVariant(QString())));
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QTRY_VERIFY(findItem(settings, u"engineTab"_s));
        QVERIFY(settings->width() >= 720 && settings->height() >= 460);
        saveScreenshot(settings, u"settings-engine.png"_s);

        // A request while the window is open switches it at once and is cleared.
        app.store()->state()->setRequestedSettingsTab(u"general"_s);
        // The wait is for an item that stands on the General tab. Finding it shows that the window
        // really switched, not just that the request was taken.
        QTRY_VERIFY(findItem(settings, u"updatesPlaceholder"_s));
        QVERIFY(app.store()->state()->requestedSettingsTab().isEmpty());
        QCOMPARE(findItem(settings, u"updatesPlaceholder"_s)->property("text").toString(),
                 u"Automatic updates are not active yet."_s);
        // The autonomy picker reads the stored level, and its sentence follows a new choice.
        app.settings()->autoCut()->setAutonomyLevel(lumvarde::preferences::AutonomyLevel::aggressive);
        QTRY_COMPARE(findItem(settings, u"autonomyBlurb"_s)->property("text").toString(),
                     u"The AI moves quickly; you see the summary."_s);
        // The level was set in the stored settings and not through the picker. Its index and the
        // sentence beside it show that the tab follows a change made elsewhere.
        QCOMPARE(findItem(settings, u"autonomyPicker"_s)->property("currentIndex").toInt(), 2);
        saveScreenshot(settings, u"settings.png"_s);

        // The Assistant tab is asked for by its key, as the readiness fixes do.
        QMetaObject::invokeMethod(settings, "showTab", Q_ARG(QVariant, QVariant(u"brain"_s)));
        QTRY_VERIFY(findItem(settings, u"brainTab"_s));
        saveScreenshot(settings, u"settings-assistant.png"_s);
        // Closing hides the window and does not destroy it, so the same pointer is used for the
        // request that opens it again.
        settings->close();
        QVERIFY(!settings->isVisible());

        // A request while it is closed opens it there.
        app.store()->state()->setRequestedSettingsTab(u"accounts"_s);
        QTRY_VERIFY(settings->isVisible());
        QTRY_VERIFY(findItem(settings, u"accountsSettingsTab"_s));
        QVERIFY(app.store()->state()->requestedSettingsTab().isEmpty());
        saveScreenshot(settings, u"settings-youtube.png"_s);
        settings->close();
    }

    void aYouTubeChannelPastSevenDaysReadsExpiredOnlyAfterAFailedRefresh()
    {
        TestApp app(TestApp::configured());
        // Both channels carry the same date, thirty days back, and differ in the last field: false
        // for Working and true for Refused. "Connected" on one row and "Expired" on the other can
        // therefore not come from age alone.
        const QDateTime longAgo = QDateTime::currentDateTimeUtc().addDays(-30);
        lumvarde::preferences::YouTubeAccountDescriptor working{QUuid::createUuid(), u"Working"_s, u"a"_s,
                                                                longAgo, false};
        lumvarde::preferences::YouTubeAccountDescriptor refused{QUuid::createUuid(), u"Refused"_s, u"b"_s,
                                                                longAgo, true};
        // Stored before the window is made, so the accounts tab finds both channels when it is
        // first built.
        app.settings()->publishing()->setYoutubeAccounts({working, refused});
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        auto *settings = awaitSettingsWindow(window);
        app.store()->state()->setRequestedSettingsTab(u"accounts"_s);
        QTRY_VERIFY(settings->isVisible());
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = findItem(settings, u"accounts.row.Working"_s)) && isShown(row));
        QVERIFY2(visibleTexts(row).contains(u"Connected"_s), qPrintable(visibleTexts(row).join(u'|')));
        // The texts are joined because contains() on the list matches whole entries only. On the
        // joined text it also finds "Expired" inside a longer label such as the one on the other
        // row.
        QVERIFY(!visibleTexts(row).join(u'|').contains(u"Expired"_s));
        QQuickItem *refusedRow = findItem(settings, u"accounts.row.Refused"_s);
        QVERIFY2(visibleTexts(refusedRow).contains(u"⚠ Expired: reconnect"_s),
                 qPrintable(visibleTexts(refusedRow).join(u'|')));
        saveScreenshot(settings, u"settings-youtube-expiry.png"_s);
        settings->close();
    }

    void theReviewOpensAndClosesTheCopilotBesideItFromItsToolbar()
    {
        TestApp app(TestApp::configured());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        // Makes the window wider than its default, so that the review and the 320 wide panel have
        // room side by side.
        window->resize(1400, 900);
        // Looked up before the review's many items are there to search.
        auto *settings = awaitSettingsWindow(window);
        QVERIFY(settings);
        // The cut is the test's own: no automatic run replaces it.
        app.settings()->autoCut()->setAutoCutOnImport(false);
        const QString clip = lumvarde::test::makeTestClip(app.path(QString()), u"Talk.mov"_s, 1);
        lumvarde::test::await(app.store()->importForCutting({clip}));
        const QString id = app.store()->state()->selectedProjectID().text();
        QVERIFY(lumvarde::test::cuts::write(
            id + u"/edit.edl.json"_s, lumvarde::test::cuts::document(lumvarde::test::cuts::threeSegments())));
        // The cut was written behind the store's back. The reload reads it, and only then does the
        // workspace have a review to show.
        lumvarde::test::await(app.store()->reloadProject(lumvarde::project::ProjectId::fromText(id)));

        QTRY_VERIFY(isShown(findItem(window, u"workspace.review"_s)));
        QQuickItem *toggle = nullptr;
        QTRY_VERIFY((toggle = findShownItem(window, u"copilotToggle"_s)) && isShown(toggle));
        QCOMPARE(toggle->property("text").toString(), u"Copilot"_s);
        QCOMPARE(toggle->property("tooltip").toString(), u"Open Copilot"_s);
        // The panel must not be there before the toggle is pressed. Otherwise finding it after the
        // click would prove nothing.
        QVERIFY(!findShownItem(window, u"copilotPanel"_s));

        click(toggle);
        QQuickItem *panel = nullptr;
        QTRY_VERIFY((panel = findShownItem(window, u"copilotPanel"_s)));
        QVERIFY(isShown(findItem(window, u"review.copilotSide"_s)));
        QCOMPARE(panel->width(), 320.0);
        QTRY_COMPARE(toggle->property("text").toString(), u"Close Copilot"_s);
        saveScreenshot(window, u"review-copilot-open.png"_s);

        // "Assistant settings…" opens the settings window on the Assistant tab.
        auto *model = panel->property("panel").value<QObject *>();
        QVERIFY(model);
        // invokeMethod() returns false when the object has no such method, so a renamed one fails
        // here and not at the wait for the window.
        QVERIFY(QMetaObject::invokeMethod(model, "openAssistantSettings"));
        QTRY_VERIFY(settings->isVisible());
        QTRY_VERIFY(findItem(settings, u"brainTab"_s));
        settings->close();

        // The header's close button hides it and the toggle reads "Copilot" again.
        click(findItem(panel, u"closeCopilot"_s));
        QTRY_VERIFY(!findShownItem(window, u"copilotPanel"_s));
        QTRY_COMPARE(toggle->property("text").toString(), u"Copilot"_s);
    }

    // A youtube.md that is a pipe nobody writes to would hold the window in open() for ever: the
    // publish step opens and says which file it refused.
    void thePublishStepNamesAYoutubeMdItRefused()
    {
        TestApp app(TestApp::configured());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        window->resize(1400, 900);
        const QString clip = lumvarde::test::makeTestClip(app.path(QString()), u"Talk.mov"_s, 1);
        lumvarde::test::await(app.store()->importForCutting({clip}));
        const QString id = app.store()->state()->selectedProjectID().text();
        // An approved cut at its level, rendered: the publish step is open.
        auto cut = lumvarde::test::cuts::document(lumvarde::test::cuts::threeSegments());
        // The audit fields mark the cut as graded, approved and tied to a source. The
        // fingerprint's numbers are made up for the test: 64 times the letter a has the length of
        // a SHA-256 in hex but is not the clip's hash.
        cut["audit"]["cut_grade"] = "standard";
        cut["audit"]["approved_by"] = "ann";
        cut["audit"]["source_fingerprint"] =
            lumvarde::test::cuts::Json::array({{{"role", "source"},
                                                {"name", "Talk.mov"},
                                                {"size_bytes", 11},
                                                {"duration_s", 12.0},
                                                {"algorithm", "sha256"},
                                                {"sha256", std::string(64, 'a')}}});
        QVERIFY(lumvarde::test::cuts::write(id + u"/edit.edl.json"_s, cut));
        // The content is no video, only a few bytes. The step needs a render that is there and is
        // later than the cut.
        QVERIFY(lumvarde::test::writeFile(id + u"/render.mp4"_s, "rendered"));
        {
            // Later than the cut, as a render of it is.
            QFile render(id + u"/render.mp4"_s);
            QVERIFY(render.open(QIODevice::ReadWrite));
            // Qt sets a file's time only while the file is open, and ReadWrite opens it without
            // emptying it. Sixty seconds ahead keeps the render later than the cut even where file
            // times are coarse.
            QVERIFY(render.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60),
                                       QFileDevice::FileModificationTime));
        }
        // The pipe is made before the reload, so it is in the folder when the review is built.
        // mkfifo returns 0 on success, and the mode 0600 gives access to the owner alone.
        QCOMPARE(::mkfifo(QFile::encodeName(id + u"/youtube.md"_s).constData(), 0600), 0);
        lumvarde::test::await(app.store()->reloadProject(lumvarde::project::ProjectId::fromText(id)));

        QTRY_VERIFY(isShown(findItem(window, u"workspace.review"_s)));
        // The publish step's "Adjust" opens its sheet, as a person does it.
        // The automatic cut of the import holds the steps while it runs.
        QQuickItem *adjust = nullptr;
        // The row is looked up again on each try and must be enabled as well as shown: its signal
        // is emitted directly on the next line, which a disabled button would not prevent.
        QTRY_VERIFY_WITH_TIMEOUT((adjust = findShownItem(window, u"adjustRow.7"_s)) && adjust->isEnabled(),
                                 60000);
        QMetaObject::invokeMethod(adjust, "clicked");
        QQuickItem *warnings = nullptr;
        QTRY_VERIFY((warnings = findShownItem(window, u"copyWarnings"_s)));
        QTRY_VERIFY2(visibleTexts(warnings).contains(u"youtube.md was not read: it is not a regular file."_s),
                     qPrintable(visibleTexts(warnings).join(u" | "_s)));
        saveScreenshot(window, u"publish-refused-youtube-md.png"_s);
    }

    // A new appearance reaches the open main window at once, both ways.
    void theMainWindowFollowsANewAppearanceAtOnce()
    {
        // Palette and brand colours belong to the process, so a test run later would inherit them.
        // Putting the palette back is not enough, as the brand has to be told to follow it again.
        const QPalette original = QGuiApplication::palette();
        const auto restore = qScopeGuard([&] {
            QGuiApplication::setPalette(original);
            lumvarde::ui::Brand::instance()->followPalette();
        });
        TestApp app(TestApp::configured());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        // Light stands at both ends so that each change is really made: the first entry may change
        // nothing if the window is light already, and the last shows the way back from dark.
        for (const auto appearance :
             {lumvarde::preferences::Appearance::light, lumvarde::preferences::Appearance::dark,
              lumvarde::preferences::Appearance::light}) {
            app.settings()->ui()->setAppearance(appearance);
            const bool dark = appearance == lumvarde::preferences::Appearance::dark;
            // The expected colour comes from BrandColors built here and not from the shared Brand
            // object, which would agree with the window even if it had not changed.
            QTRY_COMPARE(window->color(), lumvarde::ui::BrandColors(dark).background());
        }
    }

    // As a new user would: no microphone, a test keyring; the General tab saves and removes the
    // voice key and walks the cloud disclaimer.
    void theGeneralTabHoldsTheVoiceSettings()
    {
        // The test keeps its share of the keychain after handing it over, because it makes a write
        // fail further down. The backend is in place before the application is made, so the
        // desktop's own keyring is not asked.
        auto keychain = std::make_shared<lumvarde::test::FakeKeychain>();
        lumvarde::support::KeychainHelper::setBackend(keychain);
        const auto restore = qScopeGuard([] { lumvarde::support::KeychainHelper::setBackend(nullptr); });
        TestApp app(TestApp::configured());
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);
        auto *settings = awaitSettingsWindow(window);
        QVERIFY(settings);
        QMetaObject::invokeMethod(settings, "showTab", Q_ARG(QVariant, QVariant(u"general"_s)));
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QQuickItem *voice = nullptr;
        QTRY_VERIFY((voice = findItem(settings, u"voiceSettings"_s)));
        QObject *section = voice->property("section").value<QObject *>();
        QVERIFY(section);

        QQuickItem *toggle = findItem(settings, u"voiceModeSwitch"_s);
        // Called from code, toggle() changes the switch without the signal that a person's click
        // would send, so the signal is emitted by hand for the handler to run.
        QMetaObject::invokeMethod(toggle, "toggle");
        QMetaObject::invokeMethod(toggle, "toggled");
        QTRY_VERIFY(section->property("showingDisclaimer").toBool());
        QObject *dialog = findObject(settings, u"voiceDisclaimer"_s);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        saveScreenshot(settings, u"settings-voice-disclaimer.png"_s);
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_VERIFY(!section->property("showingDisclaimer").toBool());
        // Turning the disclaimer down must put the switch back, or it would show a mode the user
        // did not agree to.
        QVERIFY(!toggle->property("checked").toBool());

        QQuickItem *field = findItem(settings, u"apiKeyField"_s);
        // The blanks around the key are there on purpose: both the stored key and the field must
        // read "sk-new-user" without them afterwards.
        field->setProperty("text", u" sk-new-user "_s);
        // Text set from code does not count as typed, so the section is given the same text itself
        // before the save button is pressed.
        section->setProperty("apiKey", field->property("text"));
        QVERIFY(findItem(settings, u"removeKeyButton"_s)->isVisible());
        QMetaObject::invokeMethod(findItem(settings, u"saveKeyButton"_s), "clicked");
        // The keyring's own thread saves it, which a busy machine slows.
        QTRY_COMPARE_WITH_TIMEOUT(
            lumvarde::support::KeychainHelper::get(lumvarde::voice::VoiceKey::account()),
            std::optional<QString>(u"sk-new-user"_s), 60000);
        // The key can be in the keyring before the section has heard of it. Once the section is no
        // longer busy, the answer has arrived and the field shows the stored text.
        QTRY_VERIFY_WITH_TIMEOUT(!section->property("keychainBusy").toBool(), 60000);
        QCOMPARE(field->property("text").toString(), u"sk-new-user"_s);
        saveScreenshot(settings, u"settings-voice.png"_s);
        QMetaObject::invokeMethod(findItem(settings, u"removeKeyButton"_s), "clicked");
        // An empty optional means that the keyring holds no key. The button goes only after the
        // section has learned of it, hence the second wait.
        QTRY_VERIFY(!lumvarde::support::KeychainHelper::get(lumvarde::voice::VoiceKey::account()));
        QTRY_VERIFY(!findItem(settings, u"removeKeyButton"_s)->isVisible());

        // Without a Secret Service the pane says so in plain words, and how to start one.
        keychain->failNextWrite = lumvarde::support::KeychainStatus::notAvailable;
        field->setProperty("text", u"sk-again"_s);
        section->setProperty("apiKey", field->property("text"));
        QMetaObject::invokeMethod(findItem(settings, u"saveKeyButton"_s), "clicked");
        QQuickItem *error = findItem(settings, u"keychainError"_s);
        QTRY_VERIFY(isShown(error));
        // The text is kept once the error is shown, so the checks after it look at one and the
        // same message.
        const QString said = error->property("text").toString();
        QVERIFY2(said.startsWith(u"The key was not saved. No desktop keyring is running"_s),
                 qPrintable(said));
        QVERIFY(said.contains(u"gnome-keyring-daemon --start --components=secrets"_s));
        // Nothing was stored: the field shows what the keyring holds, no key, and no "Remove".
        QCOMPARE(field->property("text").toString(), QString());
        QVERIFY(!findItem(settings, u"removeKeyButton"_s)->isVisible());
        saveScreenshot(settings, u"settings-voice-keyring-error.png"_s);
        settings->close();
    }

    void sampleProjectImportsAndSelectsTheSample()
    {
        lumvarde::test::TempDir resources;
        // The clip has the name under which the application looks for its sample, in the folder
        // given as resourcesDir. That folder is declared ahead of the application, so it is
        // removed only after the application has gone.
        QVERIFY(!lumvarde::test::makeTestClip(resources.path(), u"sample-clip.mp4"_s, 1).isEmpty());
        TestApp::Options options = TestApp::configured();
        options.resourcesDir = resources.path();
        TestApp app(options);
        QQuickWindow *window = app.showMainWindow();
        QVERIFY(window);

        app.app->openSampleProject();
        // The import reads the clip with the media tools, which give way on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(!app.store()->state()->selectedProjectID().isEmpty(), 120000);
        const QString id = app.store()->state()->selectedProjectID().text();
        // The project lies under Lumvarde/SampleProject and not in the resources folder the clip
        // came from. The last part is the clip's name without ".mp4".
        QVERIFY(id.endsWith(u"/Lumvarde/SampleProject/edit/sample-clip"_s));
        QTRY_VERIFY(isShown(findItem(window, u"library.projectRow."_s + id)));
    }
};

LUMVARDE_TEST(MainWindowTest)
#include "MainWindowTest.moc"
