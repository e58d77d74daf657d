/*
 * Drives the ThumbnailPickView QML component in a real scene and checks which named parts of it
 * are on screen. Most tests put files and outcomes into a fixture, hand its model to the view and
 * compare visible sections by object name; the final one runs the bundled engine from portrait to
 * finished overlay. The view has two layouts, one for picking and one for a chosen picture, and it
 * is the model's thumbnail URL that moves it from one to the other. Bindings and pictures settle
 * asynchronously, so positive checks poll first and negative checks follow once the layout is
 * known to be up.
 */
#include "PickFixture.h"
#include "TestMain.h"
#include "ViewScene.h"

#include "execution/PathResolver.h"
#include "thumbnails/ThumbnailPublishGate.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlExtensionPlugin>
#include <QQuickItem>

#include <algorithm>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace lumvarde::publish;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
using Kind = PublishModel::ThumbnailStepKind;

namespace {

// Every scene here uses this one layout, so the saved screenshots share the same geometry and can
// be compared with each other.
constexpr SceneLayout kPickLayout{QSize(900, 1000), QPointF(12, 12), 860};

// The model travels to QML as a bare QObject pointer, so the caller keeps ownership and must
// destroy the scene before the model. The tests get this from declaration order: the fixture comes
// first and the scene after it.
std::unique_ptr<ViewScene> showView(PublishModel *model)
{
    return std::make_unique<ViewScene>(
        "import QtQuick\nimport Lumvarde.Publish\n", "ThumbnailPickView {}",
        QVariantMap{{u"model"_s, QVariant::fromValue(static_cast<QObject *>(model))}}, kPickLayout);
}

// The named sections of a layout that are on screen, top to bottom.
QStringList shownSections(const ViewScene &scene, const QString &layout)
{
    // An absent or hidden layout, or a loader that has no item yet, gives an empty list. That lets
    // callers poll with QTRY_COMPARE while the view is still loading, instead of dereferencing a
    // null item.
    auto *loader = qobject_cast<QQuickItem *>(scene.find(layout));
    if (!loader || !loader->isVisible() || loader->childItems().isEmpty())
        return {};
    // The loader's first child is the loaded layout itself; the sections are that item's direct
    // children, so named items nested deeper are not listed.
    QList<QQuickItem *> items = loader->childItems().first()->childItems();
    // isVisible() is the effective visibility, which also takes the parents into account. Items
    // without an object name, such as spacers or repeaters, drop out, so a new section must be
    // named to appear in the expected lists.
    items.removeIf([](QQuickItem *item) { return !item->isVisible() || item->objectName().isEmpty(); });
    // Child order follows creation, not position, so the list is sorted by y. Before the layout
    // has placed its items the order can be wrong, which is another reason to poll the result.
    std::sort(items.begin(), items.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
    QStringList names;
    for (QQuickItem *item : items)
        names.append(item->objectName());
    return names;
}

void collectPictures(QQuickItem *item, QList<QQuickItem *> &found)
{
    // A hidden item ends the walk for its whole subtree. Pictures in the layout that is not
    // showing are therefore not waited for, and a null root simply adds nothing.
    if (!item || !item->isVisible())
        return;
    if (item->objectName() == u"picture"_s)
        found.append(item);
    for (QQuickItem *child : item->childItems())
        collectPictures(child, found);
}

// Pictures load off the window's thread; a screenshot waits until each has loaded or failed.
bool picturesSettled(const ViewScene &scene)
{
    // The tree is walked anew on each call, because delegates may appear or vanish between two
    // polls. With no visible picture the answer is true at once, so callers first wait for the
    // section they care about. An item named "picture" that has neither property would count as
    // unsettled forever.
    QList<QQuickItem *> pictures;
    collectPictures(scene.root(), pictures);
    return std::all_of(pictures.cbegin(), pictures.cend(), [](QQuickItem *picture) {
        return picture->property("loaded").toBool() || picture->property("broken").toBool();
    });
}

} // namespace

// QtTest runs each private slot as a test, with init() and cleanup() around every data row. The
// slots ending in _data only supply rows to the test of the same name.
class PickViewSceneTest : public QObject
{
    Q_OBJECT

    TempDir m_config;
    // Both overrides are rebuilt for every row, while the directory behind m_config lives as long
    // as the test object, so rows share one configuration directory.
    std::unique_ptr<EnvironmentOverride> m_configHome;
    std::unique_ptr<EnvironmentOverride> m_series;

private Q_SLOTS:
    void init()
    {
        m_configHome = std::make_unique<EnvironmentOverride>("XDG_CONFIG_HOME", m_config.path().toUtf8());
        m_series = std::make_unique<EnvironmentOverride>("LUMVARDE_SERIES", QByteArray());
    }
    void cleanup()
    {
        // Released in the reverse order of init(). The override that chosen() makes for the same
        // series variable is local to that test, so it is already gone by the time this runs.
        m_series.reset();
        m_configHome.reset();
    }

    void picking_data()
    {
        // Column names and types must match the QFETCH lines in picking(). The sections column is
        // ordered, as shownSections() sorts from top to bottom.
        QTest::addColumn<Kind>("state");
        QTest::addColumn<bool>("candidates");
        QTest::addColumn<bool>("safeMode");
        QTest::addColumn<QStringList>("sections");
        const QString head = u"intro"_s;
        QTest::newRow("idle, empty pool") << Kind::Idle << false << false
                                          << QStringList{head, u"portraitPickerSection"_s, u"divider"_s,
                                                         u"episodeNumberSection"_s, u"actionButtons"_s};
        QTest::newRow("ready without candidates shows no run row")
            << Kind::Ready << false << false
            << QStringList{head, u"portraitPickerSection"_s, u"divider"_s, u"episodeNumberSection"_s,
                           u"actionButtons"_s};
        // The only row with candidates, and so the only one for which picking() sets a warning;
        // that is why warningsSection is expected here and nowhere else.
        QTest::newRow("ready with scored candidates")
            << Kind::Ready << true << false
            << QStringList{
                   head,         u"portraitPickerSection"_s, u"resultsSection"_s, u"warningsSection"_s,
                   u"divider"_s, u"episodeNumberSection"_s,  u"actionButtons"_s};
        // Skipped and failed expect the results section even without candidates, and picking()
        // also requires the emergency fallback to be showing for these two states.
        QTest::newRow("skipped") << Kind::Skipped << false << false
                                 << QStringList{head,         u"portraitPickerSection"_s, u"resultsSection"_s,
                                                u"divider"_s, u"episodeNumberSection"_s,  u"actionButtons"_s};
        QTest::newRow("failed") << Kind::Failed << false << false
                                << QStringList{head,         u"portraitPickerSection"_s, u"resultsSection"_s,
                                               u"divider"_s, u"episodeNumberSection"_s,  u"actionButtons"_s};
        // An earlier picture must stay visible during a new run, so this row expects the running
        // row and the safe-mode result together.
        QTest::newRow("running with an earlier safe-mode picture")
            << Kind::Running << false << true
            << QStringList{head,         u"portraitPickerSection"_s, u"resultsSection"_s,
                           u"divider"_s, u"episodeNumberSection"_s,  u"actionButtons"_s};
    }
    void picking()
    {
        QFETCH(Kind, state);
        QFETCH(bool, candidates);
        QFETCH(bool, safeMode);
        QFETCH(QStringList, sections);
        PickFixture f;
        // Three candidates get only two scores, which leaves the last one unscored on purpose. The
        // second file holds a different picture from the other two, so the cells can be told apart
        // in the screenshot.
        if (candidates) {
            QStringList files;
            for (const QString &name : {u"candidate_1.png"_s, u"candidate_2.png"_s, u"candidate_3.png"_s}) {
                QVERIFY(f.fixture.put(name, readFile(name.endsWith(u"2.png"_s) ? chelsea : astronaut)));
                files.append(f.fixture.file(name));
            }
            f.model->thumbnails()->setCandidates(files);
            f.model->thumbnails()->setScores({0.6, 0.125});
            f.model->thumbnails()->setWarnings({u"One candidate shows no face."_s});
            f.model->thumbnails()->setQuality(thumbnails::ThumbnailQuality::series);
        }
        if (safeMode) {
            QVERIFY(f.fixture.put(u"thumbnail.png"_s, readFile(astronaut)));
            f.model->thumbnails()->setSafeModeThumbnail(f.fixture.file(u"thumbnail.png"_s));
        }
        // A failure carries an error, so it is built through failed(); the other states need only
        // their kind. The state is settled before the scene exists, so the view opens in it and no
        // engine process is involved.
        f.model->thumbnails()->settle(state == Kind::Failed
                                          ? PublishModel::ThumbnailState::failed(
                                                EngineError::appRefusal(u"thumbnail"_s, u"No picture."_s))
                                          : PublishModel::ThumbnailState(state));
        auto scene = showView(f.model.get());
        QVERIFY(scene->root());
        // This wait covers the loading of the layout. Once the list matches, the checks below can
        // look at the scene directly without polling.
        QTRY_COMPARE(shownSections(*scene, u"pickingLayout"_s), sections);
        QVERIFY(!shown(*scene, u"chosenLayout"_s));
        QCOMPARE(shown(*scene, u"candidateGrid"_s), candidates);
        QCOMPARE(shown(*scene, u"runningRow"_s), state == Kind::Running);
        QCOMPARE(shown(*scene, u"safeModeResult"_s), safeMode);
        QCOMPARE(shown(*scene, u"thumbnail-emergency-fallback"_s),
                 state == Kind::Failed || state == Kind::Skipped);
        // Without a portrait only the AI button is on, and the hint says why.
        QVERIFY(shown(*scene, u"portraitHint"_s));
        QCOMPARE(scene->find(u"realPortraitButton"_s)->isEnabled(), false);
        // The running row is the exception to the note above: there the AI button is off too, so
        // both generate buttons are disabled.
        QCOMPARE(scene->find(u"aiGenerateButton"_s)->isEnabled(), state != Kind::Running);
        QVERIFY(shown(*scene, u"addToPoolButton"_s));
        if (candidates) {
            // 0.6 is no weak match, 0.125 is, and the third cell has no score.
            const auto cell = [&scene](const QString &name, const QString &part) {
                // Every cell has parts with the same names, such as "caption", so the cell is
                // found first by its file name and the part is then searched for inside it only.
                return ViewScene::findItem(scene->find(u"candidate:"_s + name), part);
            };
            QCOMPARE(cell(u"candidate_1.png"_s, u"caption"_s)->property("text").toString(),
                     u"Similarity 60%"_s);
            QVERIFY(!cell(u"candidate_1.png"_s, u"weakMatch"_s)->isVisible());
            // 0.125 is 12.5 percent, so this also pins the rounding: the half goes up to 13
            // instead of being cut to 12.
            QCOMPARE(cell(u"candidate_2.png"_s, u"caption"_s)->property("text").toString(),
                     u"Similarity 13%"_s);
            QVERIFY(cell(u"candidate_2.png"_s, u"weakMatch"_s)->isVisible());
            // Without a score the caption falls back to the file name.
            QCOMPARE(cell(u"candidate_3.png"_s, u"caption"_s)->property("text").toString(),
                     u"candidate_3.png"_s);
            // No percentage for a candidate the face check gave no answer on.
            QVERIFY(cell(u"candidate_3.png"_s, u"faceNotChecked"_s)->isVisible());
            QCOMPARE(cell(u"candidate_3.png"_s, u"faceNotChecked"_s)->property("text").toString(),
                     u"Face not checked"_s);
            QVERIFY(!cell(u"candidate_1.png"_s, u"faceNotChecked"_s)->isVisible());
        }
        QTRY_VERIFY(picturesSettled(*scene));
        // The row's name becomes part of the file name with spaces turned into dashes: "failed"
        // gives thumbnail-pick-failed.png. Row names must stay distinct, or one screenshot would
        // overwrite another.
        scene->save(
            u"thumbnail-pick-%1.png"_s.arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
    }

    void chosen()
    {
        PickFixture f;
        const QString series = f.scratch.filePath(u"series.json"_s);
        // The episodes end at 41, so the view should suggest 42. The suggestion is only the
        // placeholder; the field's text must stay empty until the user types.
        QVERIFY(
            writeFile(series, R"({"episodes": [{"nr": 40, "video_id": "a"}, {"nr": 41, "video_id": "b"}]})"));
        EnvironmentOverride seriesFile("LUMVARDE_SERIES", series.toUtf8());
        QVERIFY(f.fixture.put(u"thumbnail.png"_s, readFile(astronaut)));
        // The JSON beside the picture names it and gives it the emergency tier, and this is what
        // should bring up emergencySection at the top of the chosen layout.
        QVERIFY(
            f.fixture.put(u"thumbnail.json"_s, R"({"file": "thumbnail.png", "quality_tier": "emergency"})"));
        f.model->setThumbnailURL(f.fixture.file(u"thumbnail.png"_s));
        auto scene = showView(f.model.get());
        QVERIFY(scene->root());
        QTRY_COMPARE(shownSections(*scene, u"chosenLayout"_s),
                     (QStringList{u"emergencySection"_s, u"referenceStrip"_s, u"episodeNumberSection"_s,
                                  u"composeSection"_s}));
        QVERIFY(!shown(*scene, u"pickingLayout"_s));
        auto *episode = scene->find(u"thumbnail-episode-number"_s);
        QCOMPARE(episode->property("placeholderText").toString(), u"Suggestion: 42"_s);
        QCOMPARE(episode->property("text").toString(), QString());
        QTRY_VERIFY(shown(*scene, u"loadReferencesButton"_s));
        QTRY_VERIFY(picturesSettled(*scene));
        scene->save(u"thumbnail-pick-chosen-emergency.png"_s);

        // Confirming must remove just the emergency section; the picture stays chosen and the
        // other three sections keep their order.
        click(*scene, u"thumbnail-emergency-confirm"_s);
        QTRY_COMPARE(shownSections(*scene, u"chosenLayout"_s),
                     (QStringList{u"referenceStrip"_s, u"episodeNumberSection"_s, u"composeSection"_s}));
        // The confirmation is withdrawn through a static call that takes the edit, not through the
        // model, so the click above is undone here explicitly.
        thumbnails::ThumbnailPublishGate::withdrawConfirmation(f.fixture.edit());
    }

    // A refused or failed overlay shows why under the form.
    void composeFailureShowsItsNote()
    {
        PickFixture f;
        QVERIFY(f.fixture.put(u"thumbnail.png"_s, readFile(astronaut)));
        f.model->setThumbnailURL(f.fixture.file(u"thumbnail.png"_s));
        auto scene = showView(f.model.get());
        QVERIFY(scene->root());
        QTRY_VERIFY(shown(*scene, u"composeSection"_s));
        // Checked once the compose section is up, so that the note's later appearance can only
        // come from the failure settled next.
        QVERIFY(!shown(*scene, u"composeFailure"_s));
        f.model->overlay()->settle(PublishModel::ComposeState::failed(
            EngineError::appRefusal(u"thumbnail_compose"_s, u"The headline is too long."_s)));
        QTRY_VERIFY(shown(*scene, u"composeFailure"_s));
        // Only the presence of a headline is required, so its wording can change without touching
        // this test.
        QVERIFY(!ViewScene::findItem(scene->find(u"composeFailure"_s), u"headline"_s)
                     ->property("text")
                     .toString()
                     .isEmpty());
        QTRY_VERIFY(picturesSettled(*scene));
        scene->save(u"thumbnail-pick-compose-failed.png"_s);
    }

    // "Text overlay applied" speaks of the picture the text went on: another picture picked, it
    // goes, and so does a refusal about the earlier one.
    void theOverlayOutcomeGoesWithItsPicture_data()
    {
        QTest::addColumn<bool>("applied");
        QTest::newRow("applied") << true;
        QTest::newRow("refused") << false;
    }
    void theOverlayOutcomeGoesWithItsPicture()
    {
        QFETCH(bool, applied);
        PickFixture f;
        QVERIFY(f.fixture.put(u"thumbnail_composed.png"_s, readFile(astronaut)));
        QVERIFY(f.fixture.put(u"other.png"_s, readFile(chelsea)));
        f.model->setThumbnailURL(f.fixture.file(u"thumbnail_composed.png"_s));
        auto scene = showView(f.model.get());
        QVERIFY(scene->root());
        QTRY_VERIFY(shown(*scene, u"composeSection"_s));
        const QString outcome = applied ? u"composeDone"_s : u"composeFailure"_s;
        f.model->overlay()->settle(applied ? PublishModel::ComposeState(PublishModel::StepKind::Done)
                                           : PublishModel::ComposeState::failed(EngineError::appRefusal(
                                                 u"thumbnail_compose"_s, u"The headline is too long."_s)));
        // The outcome must be seen before the picture changes. Otherwise the check that it has
        // gone would also pass if it had never appeared.
        QTRY_VERIFY(shown(*scene, outcome));

        // The pick view's own way to take a picture.
        f.pick->pickPicture(f.fixture.file(u"other.png"_s));
        // The scene was given f.model alone, not f.pick, so the change of picture reaches the view
        // through the model's URL.
        QCOMPARE(f.model->thumbnailURLText(), f.fixture.file(u"other.png"_s));
        QTRY_VERIFY(shown(*scene, u"composeSection"_s));
        QVERIFY(!shown(*scene, outcome));
        QTRY_VERIFY(picturesSettled(*scene));
    }

    void composeRunning()
    {
        PickFixture f("echo '{\"event\":\"start\",\"step\":\"thumbnail_compose\"}'\nexec sleep 60\n");
        QVERIFY(f.fixture.putCut(PublishFixture::t()));
        QVERIFY(f.fixture.put(u"thumbnail.png"_s, readFile(astronaut), PublishFixture::t(5)));
        f.model->setThumbnailURL(f.fixture.file(u"thumbnail.png"_s));
        auto scene = showView(f.model.get());
        QVERIFY(scene->root());
        QTRY_VERIFY(shown(*scene, u"applyOverlayButton"_s));
        // With an empty headline there is nothing to apply, so the button starts disabled and
        // turns on only after the text is set below.
        QCOMPARE(scene->find(u"applyOverlayButton"_s)->isEnabled(), false);
        QVERIFY(scene->find(u"side:left"_s)->property("checked").toBool());
        scene->find(u"overlayHeadline"_s)->setProperty("text", u"BIG\nNEWS"_s);
        QTRY_VERIFY(scene->find(u"applyOverlayButton"_s)->isEnabled());
        click(*scene, u"applyOverlayButton"_s);
        // A real child process has to start and report first, so this wait is longer than QtTest's
        // default of five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(shown(*scene, u"composeRunning"_s), 30000);
        QVERIFY(!shown(*scene, u"applyOverlayButton"_s));
        // The inputs are locked while the step runs. The right side is the one tested because the
        // left is checked from the start, so this covers an option the user could still switch to.
        for (const QString &editor :
             {u"overlayHeadline"_s, u"overlayAccent"_s, u"overlayBadge"_s, u"side:right"_s})
            QVERIFY2(!scene->find(editor)->isEnabled(), qPrintable(editor));
        QTRY_VERIFY(picturesSettled(*scene));
        scene->save(u"thumbnail-pick-composing.png"_s);
        // Cancelling must lead back to an editable form, with the apply button in place of the
        // running row.
        click(*scene, u"cancelComposeButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(shown(*scene, u"applyOverlayButton"_s), 60000);
        QVERIFY(scene->find(u"overlayHeadline"_s)->isEnabled());
    }

    // As a new user: an approved, exported clip; the astronaut portrait into the pool, the real
    // portrait on a frame of the clip, that picture picked, a headline, applied.
    void newUserRoad()
    {
        // A missing engine fails the test instead of skipping it, so a run without the resources
        // cannot pass unnoticed.
        if (!PathResolver::standard({}).bundledEngineRoot())
            QFAIL("the engine is not laid out in the resources (LUMVARDE_RESOURCES)");
        PickFixture f;
        // The fixture's setup is reused with its settings object, which the fixture still owns.
        // The model is declared after the fixture and is therefore destroyed before it.
        PublishModel::Setup setup = f.fixture.setup();
        setup.settings = f.settings.get();
        PublishModel model(
            EngineClient(std::make_shared<ProcessRunner>(u"uv"_s, 3, 2, PathResolver::standard({})),
                         QString()),
            setup);
        // The view below creates its own pick view model for the new model, so the fixture's one
        // is detached and takes no part in this test.
        f.pick->setModel(nullptr);
        QVERIFY(f.fixture.putCut(PublishFixture::t()));
        QVERIFY(!makeTestClip(f.fixture.edit(), u"render.mp4"_s, 4.0).isEmpty());
        const QString pool = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(u"Lumvarde/portraits"_s);
        // Cleared first, so that a portrait left by an earlier run cannot satisfy the checks for
        // the tile and the file.
        QDir(pool).removeRecursively();

        // The publishing panel's thumbnail section: a preview of the chosen picture above the view.
        auto scene = std::make_unique<ViewScene>(
            "import QtQuick\nimport QtQuick.Layouts\nimport Lumvarde.Publish\n",
            R"(ColumnLayout {
                id: panel
                required property QtObject model
                readonly property var pick: view.pick
                Image {
                    objectName: "chosenPreview"
                    visible: panel.model.thumbnailURL.length > 0
                    source: visible ? view.pick.fileUrl(panel.model.thumbnailURL) : ""
                    Layout.preferredWidth: 320
                    Layout.preferredHeight: 180
                    fillMode: Image.PreserveAspectFit
                    cache: false
                }
                ThumbnailPickView { id: view; model: panel.model; Layout.fillWidth: true }
            })",
            QVariantMap{{u"model"_s, QVariant::fromValue(static_cast<QObject *>(&model))}}, kPickLayout);
        QVERIFY(scene->root());
        // The panel exposes the view's own pick view model through its root property. The
        // conversion gives null if the property is missing or of another type, hence the check
        // that follows.
        auto *pick = scene->root()->property("pick").value<ThumbnailPickViewModel *>();
        QVERIFY(pick);
        QTRY_VERIFY(shown(*scene, u"addToPoolButton"_s));
        QTRY_VERIFY(picturesSettled(*scene));
        scene->save(u"thumbnail-road-1-open.png"_s);

        // What the pool's open panel hands over.
        pick->addToPortraitPool({QUrl::fromLocalFile(astronaut)});
        QTRY_VERIFY_WITH_TIMEOUT(shown(*scene, u"poolPortrait:astronaut.png"_s), 30000);
        QVERIFY(QFileInfo::exists(pool + u"/astronaut.png"_s));
        // The tile moves while its picture loads; click it where it comes to rest.
        QTRY_VERIFY(picturesSettled(*scene));
        click(*scene, u"poolPortrait:astronaut.png"_s);
        // The reference must be the copy in the pool, not the path the portrait was added from.
        QTRY_COMPARE(pick->referencePortrait(), pool + u"/astronaut.png"_s);
        QTRY_VERIFY(picturesSettled(*scene));
        scene->save(u"thumbnail-road-2-portrait.png"_s);

        click(*scene, u"realPortraitButton"_s);
        // Both conditions are needed. Right after the click the kind may not be Running yet, so
        // that test alone could pass too early, while a picture alone would not prove that the
        // step has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!model.thumbnails()->safeModeThumbnail().isEmpty() &&
                                     model.thumbnails()->kind() != Kind::Running,
                                 180000);
        QVERIFY2(model.thumbnails()->kind() == Kind::Ready,
                 qPrintable(model.thumbnailState().error() ? model.thumbnailState().error()->description()
                                                           : QString()));
        // The picture the user just made is the choice, without another click.
        QTRY_VERIFY(shown(*scene, u"composeSection"_s));
        QVERIFY(!shown(*scene, u"intro"_s));
        QCOMPARE(model.thumbnailURLText(), f.fixture.file(u"thumbnail.png"_s));
        QTRY_VERIFY(picturesSettled(*scene));
        scene->save(u"thumbnail-road-4-chosen.png"_s);

        // Typed as real key events, which the window delivers to the item with active focus;
        // without forceActiveFocus() the letters would not reach the headline. This exercises the
        // input path that composeRunning() skips by setting the property.
        QQuickItem *headline = scene->find(u"overlayHeadline"_s);
        headline->forceActiveFocus();
        for (const char key : QByteArray("HELLO"))
            QTest::keyClick(scene->window(), key);
        QTRY_COMPARE(pick->overlayMain().left(5), u"HELLO"_s);
        click(*scene, u"applyOverlayButton"_s);
        // Idle is excluded as well as Running, because the step may not have started when the
        // first poll happens. Failure also ends the wait, and the next check then reports its
        // description.
        QTRY_VERIFY_WITH_TIMEOUT(model.overlay()->kind() != PublishModel::StepKind::Running &&
                                     model.overlay()->kind() != PublishModel::StepKind::Idle,
                                 120000);
        QVERIFY2(model.overlay()->kind() == PublishModel::StepKind::Done,
                 qPrintable(model.overlay()->outcome().error()
                                ? model.overlay()->outcome().error()->description()
                                : QString()));
        // The composed picture is a file of its own and becomes the chosen one, so the preview
        // above the view has to follow it as well.
        QCOMPARE(model.thumbnailURLText(), f.fixture.file(u"thumbnail_composed.png"_s));
        QTRY_VERIFY(shown(*scene, u"composeDone"_s));
        QTRY_COMPARE(scene->find(u"chosenPreview"_s)->property("source").toUrl(),
                     QUrl::fromLocalFile(f.fixture.file(u"thumbnail_composed.png"_s)));
        QTRY_COMPARE(scene->find(u"chosenPreview"_s)->property("status").toInt(), 1); // Image.Ready
        QVERIFY(shown(*scene, u"composeSection"_s));
        QTRY_VERIFY(picturesSettled(*scene));
        scene->save(u"thumbnail-road-5-composed.png"_s);
        // The scene goes first, while the model it points to is still alive and before the pool
        // directory it shows is deleted.
        scene.reset();
        QDir(pool).removeRecursively();
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated moc file has to be included at the
// end here; without it the meta-object code would be missing at link time.
LUMVARDE_TEST(PickViewSceneTest)
#include "PickViewSceneTest.moc"
