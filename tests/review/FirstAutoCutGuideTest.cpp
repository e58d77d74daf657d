/*
 * Runs the first-cut guide's model and its QML view against temporary settings, and checks the
 * sentences it shows, its auto-approve checkbox and the rule for when the guide counts as seen.
 * The model starts its wait through an injected scheduler, so a test reports how much of the
 * checkbox is visible, ends the wait with timePasses() and then reads the stores: one keeps the
 * auto-approve choice, the other whether the guide was shown. Most tests hand the model its
 * visibility directly. The last two load the view, first to let it report from a real scroll
 * position, then to delete the model under it.
 */
#include "TestMain.h"
#include "ViewScene.h"

#include "review/FirstAutoCutGuide.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::review;
using namespace Qt::StringLiterals;

namespace {

// Settings and guide defaults in a folder of their own, and a scheduler whose time the test ends.
struct Guide
{
    explicit Guide(std::optional<bool> storedAutoApprove = std::nullopt, bool claudeCode = false,
                   double source = 125, double remaining = 61.5)
    {
        // Written before the settings and the model are built, so both start from the stored
        // choice. With nullopt the key stays absent, which firstSighting tells apart from a stored
        // false.
        if (storedAutoApprove)
            defaults->setBool(FirstAutoCutGuide::autoApproveKey, *storedAutoApprove);
        settings = std::make_unique<preferences::Settings>(defaults);
        FirstAutoCutGuideModel::Inputs in;
        in.sourceDurationS = source;
        in.remainingDurationS = remaining;
        // The folder lies under the home directory so that exportLine can shorten that part to ~.
        // The slash at its end is not in the expected text.
        in.editFolder = u"/home/ann/Videos/Talk.lumvarde/"_s;
        in.homeDirectory = u"/home/ann"_s;
        in.settings = settings.get();
        in.shownDefaults = shown;
        in.claudeCodeConnected = [claudeCode] { return claudeCode; };
        // Keeps the callback and ignores the context object, so a wait the model has given up
        // still fires in timePasses(). The capture of this means a Guide must stay where it was
        // built.
        in.scheduler = [this](QObject *, std::function<void()> fire) { pending.push_back(std::move(fire)); };
        model = std::make_unique<FirstAutoCutGuideModel>(std::move(in));
    }
    // The 1.5 seconds pass for every wait started so far.
    void timePasses()
    {
        // The list is taken out before the callbacks run: one that starts a new wait then adds to
        // pending, not to the vector being walked, and that wait is left for the next call.
        auto due = std::move(pending);
        pending.clear();
        for (auto &fire : due)
            fire();
    }
    [[nodiscard]] bool autoApprove() const { return settings->autoCut()->autoCutAutoApprove(); }
    [[nodiscard]] bool seen() const { return FirstAutoCutGuide::wasShown(*shown); }

    // Order matters here: the store paths come from dir, and members are destroyed from the bottom
    // up, so the model goes before the settings it holds by raw pointer.
    QTemporaryDir dir;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::atPath(dir.filePath(u"settings.json"_s));
    std::shared_ptr<UserDefaults> shown = UserDefaults::atPath(dir.filePath(u"guide.json"_s));
    std::unique_ptr<preferences::Settings> settings;
    std::vector<std::function<void()>> pending;
    std::unique_ptr<FirstAutoCutGuideModel> model;
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name.
class FirstAutoCutGuideTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts()
    {
        Guide guide;
        // 125 s is 2 minutes 5 seconds; 61.5 s is rounded up to 62, which gives 1:02.
        QCOMPARE(guide.model->durationLine(), u"Cut from 2:05 to 1:02."_s);
        QCOMPARE(guide.model->exportLine(),
                 u"After you approve, Export saves the video as render.mp4 in ~/Videos/Talk.lumvarde."_s);
        // 3725 s is 3600 + 120 + 5, so an hour field appears and the minutes are padded; 3000 s
        // stays below an hour and reads 50:00.
        Guide long_(std::nullopt, false, 3725, 3000);
        QCOMPARE(long_.model->durationLine(), u"Cut from 1:02:05 to 50:00."_s);
    }

    // A pause kept after the landing lengthens the cut: the line follows and says so.
    void theDurationLineFollowsTheCut()
    {
        Guide guide;
        QSignalSpy changed(guide.model.get(), &FirstAutoCutGuideModel::changed);
        // 84.3 s goes down to 1:24 where 61.5 went up to 1:02, so the line rounds to the nearest
        // second.
        guide.model->setDurations(125, 84.3);
        QCOMPARE(guide.model->durationLine(), u"Cut from 2:05 to 1:24."_s);
        QVERIFY(!changed.isEmpty());
    }

    void theClaudeCodeExceptionNeedsTheConnector_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::newRow("installed") << true;
        QTest::newRow("not installed") << false;
    }

    void theClaudeCodeExceptionNeedsTheConnector()
    {
        QFETCH(bool, connected);
        Guide guide(std::nullopt, connected);
        // The tick does not depend on the connector; only the explanation's mention of it does.
        QVERIFY(guide.model->showsExportWithoutStopping());
        QCOMPARE(guide.model->explanation().contains(u"Claude Code"_s), connected);
    }

    void firstSighting_data()
    {
        QTest::addColumn<int>("stored");    // -1: never chosen
        QTest::addColumn<int>("clickedTo"); // -1: untouched
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("autoApproveAfter");
        // With nothing stored the box starts ticked, and the sighting turns that default into a
        // stored choice.
        QTest::newRow("never chosen") << -1 << -1 << true << true;
        QTest::newRow("stored false") << 0 << -1 << false << false;
        QTest::newRow("stored true") << 1 << -1 << true << true;
        QTest::newRow("unticked at once") << -1 << 0 << true << false;
    }

    void firstSighting()
    {
        QFETCH(int, stored);
        QFETCH(int, clickedTo);
        QFETCH(bool, ticked);
        QFETCH(bool, autoApproveAfter);
        Guide guide(stored < 0 ? std::nullopt : std::optional<bool>(stored == 1));
        QCOMPARE(guide.model->showsExportWithoutStopping(), ticked);
        guide.model->checkboxVisibility(1.0);
        // Full visibility only starts the wait; nothing is recorded until the scheduler's callback
        // fires.
        QVERIFY(!guide.seen());
        // The click lands while the wait is running, so the value kept is the one at its end: for
        // "unticked at once" the box starts ticked, is cleared here, and auto-approve ends up
        // false.
        if (clickedTo >= 0)
            guide.model->setExportWithoutStopping(clickedTo == 1);
        guide.timePasses();
        QVERIFY(guide.seen());
        QCOMPARE(guide.autoApprove(), autoApproveAfter);
    }

    void onlyAFullSightingCounts()
    {
        Guide guide;
        guide.model->checkboxVisibility(0.59); // under the threshold: no wait starts
        QVERIFY(!guide.model->seenTimerRunning());
        guide.model->checkboxVisibility(0.8);
        guide.model->checkboxVisibility(0.3); // scrolled away before the time was up
        // The abandoned callback is still in pending and fires here, so the model itself has to
        // disregard it.
        guide.timePasses();
        QVERIFY(!guide.seen());
        QVERIFY(!guide.autoApprove());

        guide.model->checkboxVisibility(0.7);
        guide.model->hidden(); // the review was left
        guide.timePasses();
        QVERIFY(!guide.seen());

        // Exactly 0.6 is enough, while 0.59 above was not.
        guide.model->checkboxVisibility(0.6);
        guide.timePasses();
        QVERIFY(guide.seen());
    }

    void visibleFraction_data()
    {
        QTest::addColumn<QRectF>("row");
        QTest::addColumn<double>("fraction");
        QTest::newRow("inside") << QRectF(0, 50, 200, 20) << 1.0;
        // The row spans 190 to 210 and the viewport ends at 200, so 10 of its 20 units show: 0.5.
        QTest::newRow("half out below") << QRectF(0, 190, 200, 20) << 0.5;
        QTest::newRow("above") << QRectF(0, -40, 200, 20) << 0.0;
    }

    void visibleFraction()
    {
        QFETCH(QRectF, row);
        QTEST(FirstAutoCutGuide::visibleFraction(row, QRectF(0, 0, 300, 200)), "fraction");
    }

    void theViewReportsItsRowFromTheScrollPosition()
    {
        Guide guide;
        test::ViewScene scene("import QtQuick\nimport Lumvarde.Review\n", R"(
Flickable {
    id: flick
    width: 360; height: 160
    contentHeight: column.height
    required property var guide
    Column {
        id: column
        width: flick.width
        Item { width: 1; height: 400 }
        FirstAutoCutGuideView { objectName: "guideView"; width: parent.width; guide: flick.guide; flickable: flick }
    }
})",
                              {{u"guide"_s, QVariant::fromValue(guide.model.get())}}, {{360, 160}, {0, 0}});
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        // Waiting for the row first makes the next check mean something: the timer is idle because
        // the row is out of sight, not because the view has yet to load.
        QTRY_VERIFY(scene.find(u"guideCheckboxRow"_s));
        QVERIFY(!guide.model->seenTimerRunning()); // below the fold
        QQuickItem *flick = scene.root();
        // Content height less viewport height is the furthest scroll position, which brings the
        // guide at the bottom of the column into view.
        flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
        QTRY_VERIFY(guide.model->seenTimerRunning());
        guide.timePasses();
        QVERIFY(guide.seen());
        QCOMPARE(scene.find(u"guideDuration"_s)->property("text").toString(), u"Cut from 2:05 to 1:02."_s);
        scene.save(u"first-auto-cut-guide.png"_s);
    }

    // Selecting another project deletes the guide's model before the loader takes its view away:
    // the view then reads nothing from it, and going says nothing either.
    void theViewOutlivesItsGuideQuietly()
    {
        Guide guide;
        test::ViewScene scene("import QtQuick\nimport Lumvarde.Review\n", R"(
Item {
    id: box
    width: 360; height: 200
    required property var guide
    property bool shown: true
    Loader {
        width: parent.width
        active: box.shown
        sourceComponent: FirstAutoCutGuideView { objectName: "guideView"; guide: box.guide }
    }
})",
                              {{u"guide"_s, QVariant::fromValue(guide.model.get())}}, {{360, 200}, {0, 0}});
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QTRY_VERIFY(scene.find(u"guideCheckboxRow"_s));
        // The view still stands here with its guide gone; the event loop then gets a turn so its
        // bindings can react before the loader drops it.
        guide.model.reset();
        QCoreApplication::processEvents();
        scene.root()->setProperty("shown", false);
        QTRY_VERIFY(!scene.find(u"guideView"_s));
    }
};

LUMVARDE_TEST(FirstAutoCutGuideTest)
#include "FirstAutoCutGuideTest.moc"
