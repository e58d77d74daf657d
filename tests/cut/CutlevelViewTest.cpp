/*
 * Loads the content profile banner, the cut list section and a single cut list row from QML into a
 * test window and checks what they show and how they react. The banner tests drive a
 * ContentProfileModel, the first of them through re-runs steered by the fixture's control files.
 * The list tests write an edit folder, let a CutListModel read it and wait for its Loaded phase
 * before they look at texts. The row test needs no model, since it hands the view a finished map
 * of texts. Whatever a scene is given is declared before it and so is destroyed after it.
 */
#include "RerunFixture.h"
#include "TestMain.h"
#include "ViewScene.h"

#include "cut/ContentProfileModel.h"
#include "cut/CutListModel.h"
#include "support/EditFolder.h"

#include <QQmlExtensionPlugin>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::cut;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;
using Json = nlohmann::json;

namespace {

const QByteArray cutlevelImports = "import QtQuick\nimport Lumvarde.Cut\n";

// Kept 0-10 s, removed 10-20 s (two words, a silence), kept 20-30 s; a word per second.
void writeEditFolder(const QString &editDir)
{
    QDir().mkpath(editDir);
    cuts::write(
        editDir + u"/edit.edl.json"_s,
        cuts::document(Json::array({cuts::segment(true, 0, 10, {0, 9}), cuts::segment(false, 10, 20, nullptr),
                                    cuts::segment(true, 20, 30, {12, 21})})));
    // The order of the pushes matters, because the kept segments name their words by position:
    // 0-9, then 12-21. "um" and "so" take positions 10 and 11, so they fall between the two kept
    // ranges.
    Json words = Json::array();
    for (int i = 0; i < 10; ++i)
        words.push_back({{"word", u"w%1"_s.arg(i).toStdString()}, {"start", i + 0.1}, {"end", i + 0.8}});
    words.push_back({{"word", "um"}, {"start", 12.1}, {"end", 12.8}});
    words.push_back({{"word", "so"}, {"start", 14.1}, {"end", 14.8}});
    // The counter is the word's position, and the word starts 8.1 s after that number: word 12
    // starts at 20.1 s and word 21 ends at 29.8 s, both inside the kept 20-30 s.
    for (int i = 12; i < 22; ++i)
        words.push_back({{"word", u"w%1"_s.arg(i).toStdString()}, {"start", i + 8.1}, {"end", i + 8.8}});
    cuts::write(editDir + u"/transcript.json"_s, Json{{"words", words}});
}

} // namespace

// Tests that need an edit folder each take their own subfolder of m_dir, because they write files
// of the same name.
class CutlevelViewTest : public QObject
{
    Q_OBJECT

    test::TempDir m_dir;

private Q_SLOTS:
    void bannerShowsTheProfileAndRecomputes()
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        // The starting profile comes from the same string that the scene gets as the detected one,
        // so the picker and the label are expected to agree.
        ContentProfileModel model(fixture.client(), fixture.folder(), std::nullopt,
                                  EngineClient::CutGrade::standard(),
                                  ContentProfileModel::initialProfile(u"screencast-demo"_s), 0.02, registry);
        test::ViewScene scene(
            cutlevelImports, "ContentProfileBanner { width: 520 }",
            {{u"model"_s, QVariant::fromValue(&model)}, {u"detected"_s, u"screencast-demo"_s}}, {{544, 260}});
        // A failed check returns from the test, so a null root is not used further down.
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));

        QCOMPARE(itemText(scene, u"detectedLabel"_s),
                 u"Screencast demo detected: pauses are kept more often"_s);
        QVERIFY(shown(scene, u"keepMoreHint"_s));
        QCOMPARE(scene.find(u"profilePicker"_s)->property("currentText").toString(), u"Screencast-Demo"_s);
        QVERIFY(shown(scene, u"applyButton"_s));
        QVERIFY(!shown(scene, u"progressRow"_s));
        scene.save(u"content-profile-banner.png"_s);

        // A trim applied through Keep-More answers the hint.
        scene.root()->setProperty("keepMoreApplied", true);
        QVERIFY(!shown(scene, u"keepMoreHint"_s));

        // While the re-run runs the picker is locked and Apply gives way to the progress row.
        QVERIFY(fixture.touch(u"hold"_s));
        // The hold file is put down before the click, so that the run meets it from the start and
        // lasts long enough for the checks on the locked controls.
        QMetaObject::invokeMethod(scene.find(u"applyButton"_s), "clicked");
        QTRY_VERIFY(shown(scene, u"progressRow"_s));
        QVERIFY(!shown(scene, u"applyButton"_s));
        QVERIFY(!scene.find(u"profilePicker"_s)->isEnabled());
        QCOMPARE(itemText(scene, u"progressText"_s), u"Recomputing cut…"_s);
        scene.save(u"content-profile-banner-running.png"_s);
        // Waiting for the alive file lets the cancel meet a run that has really started. The
        // controls are checked again only once that file is gone, so the next run does not overlap
        // this one.
        QTRY_VERIFY(QFile::exists(fixture.control(u"alive"_s)));
        model.cancel();
        QVERIFY(fixture.touch(u"release"_s));
        QTRY_VERIFY(!QFile::exists(fixture.control(u"alive"_s)));
        QTRY_VERIFY(shown(scene, u"applyButton"_s));
        QVERIFY(scene.find(u"profilePicker"_s)->isEnabled());

        // A failed run shows its headline and next step under the controls.
        QVERIFY(fixture.touch(u"fail"_s));
        // This is the same click as before; only the fail file makes this run end in an error. It
        // needs the Apply button back, which the wait above made sure of.
        QMetaObject::invokeMethod(scene.find(u"applyButton"_s), "clicked");
        QTRY_VERIFY(shown(scene, u"failureNote"_s));
        QCOMPARE(itemText(scene, u"failureHeadline"_s), u"The content profile could not be applied."_s);
        QCOMPARE(itemText(scene, u"failureNextStep"_s),
                 u"Try again. The details below show what went wrong."_s);
        scene.save(u"content-profile-banner-failed.png"_s);
    }

    void bannerWithoutADetectedProfile()
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        ContentProfileModel model(fixture.client(), fixture.folder(), std::nullopt,
                                  EngineClient::CutGrade::standard(),
                                  EngineClient::ContentProfile::ScreencastDemo, 0.02, registry);
        test::ViewScene scene(cutlevelImports, "ContentProfileBanner { width: 520 }",
                              {{u"model"_s, QVariant::fromValue(&model)}}, {{544, 200}});
        QVERIFY(scene.root());
        QCOMPARE(itemText(scene, u"detectedLabel"_s), u"Profile not detected"_s);
        QCOMPARE(scene.find(u"detectedGlyph"_s)->property("name").toString(), u"questionmark.circle"_s);
        // The hint stays hidden although the model starts on the screencast profile: it takes a
        // detected profile, not merely a selected one.
        QVERIFY(!shown(scene, u"keepMoreHint"_s));

        // Picking another profile changes the one the model sends.
        scene.find(u"profilePicker"_s)->setProperty("currentIndex", 1);
        // The test sends activated itself, with the index it has just set, to act out a user's
        // choice. Index 1 is expected to reach the model as TalkingHead.
        QMetaObject::invokeMethod(scene.find(u"profilePicker"_s), "activated", Q_ARG(int, 1));
        QCOMPARE(model.selectedProfile(), EngineClient::ContentProfile::TalkingHead);
    }

    void cutListShowsTheCutsAndSeeks()
    {
        const QString editDir = m_dir.filePath(u"listed"_s);
        writeEditFolder(editDir);
        // The braces matter: with round brackets this line would declare a function that takes an
        // EditFolder named editDir, not a model.
        CutListModel model{support::EditFolder(editDir)};
        test::ViewScene scene(cutlevelImports, "CutListSection { width: 520 }",
                              {{u"model"_s, QVariant::fromValue(&model)}}, {{544, 300}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        // The signal is named by its text signature, because seek belongs to the QML section and
        // has no C++ member to point to.
        QSignalSpy seeks(scene.root(), SIGNAL(seek(double)));

        // The load finishes on its own time, so the test waits here; the plain checks that follow
        // rely on the phase being Loaded.
        QTRY_COMPARE(model.phase(), CutListModel::Phase::Loaded);
        QCOMPARE(itemText(scene, u"countText"_s), u"Cuts: 1"_s);
        QVERIFY(!shown(scene, u"loadingText"_s));
        QVERIFY(!shown(scene, u"notice"_s));
        // The list makes its rows when it is next laid out.
        QTRY_COMPARE(itemText(scene, u"rangeText"_s), u"0:10.0 – 0:20.0"_s);
        QCOMPARE(itemText(scene, u"lengthText"_s), u"10.0s"_s);
        QCOMPARE(itemText(scene, u"reasonText"_s), u"Silence"_s);
        QVERIFY(shown(scene, u"wordsLine"_s));
        QVERIFY(itemText(scene, u"wordsLine"_s).contains(u"um so"_s));
        QVERIFY(!shown(scene, u"riskMark"_s));
        scene.save(u"cut-list-section.png"_s);

        // The clickable row is three parents above its range label. A change in the nesting of the
        // row's QML has to be followed here.
        QQuickItem *row = scene.find(u"rangeText"_s)->parentItem()->parentItem()->parentItem();
        QMetaObject::invokeMethod(row, "clicked");
        QCOMPARE(seeks.size(), 1);
        // The seek carries the start of the cut in seconds, which is 10 for the removed 10-20 s.
        QCOMPARE(seeks.first().first().toDouble(), 10.0);
        // The row is a button for the keyboard too.
        row->forceActiveFocus(Qt::TabFocusReason);
        // Key events go to the item with active focus, so the row has to take it first. The count
        // of 2 shows that Return sends a second seek.
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QCOMPARE(seeks.size(), 2);

        // A cut that no longer reads replaces the list and its count.
        QVERIFY(test::writeFile(editDir + u"/edit.edl.json"_s, "{"));
        // The file now holds a lone brace, which is not valid JSON. Changing refreshKey is what
        // makes the section read the folder again.
        scene.root()->setProperty("refreshKey", 2);
        QTRY_VERIFY(shown(scene, u"failedText"_s));
        QCOMPARE(itemText(scene, u"failedText"_s), u"The cut list could not be read."_s);
        QCOMPARE(itemText(scene, u"countText"_s), QString());
        QVERIFY(!shown(scene, u"rows"_s));
    }

    // A long cut lists thousands of cuts: the section makes only the rows in view, and the list
    // scrolls to the last cut.
    void aLongCutListMakesOnlyTheRowsInView()
    {
        const QString editDir = m_dir.filePath(u"long"_s);
        QDir().mkpath(editDir);
        constexpr int count = 2000;
        Json segments = Json::array();
        // Each turn covers 2 s, 1.5 s kept and 0.5 s removed. Turn 0 removes 1.5-2 s and turn 1999
        // removes 3999.5-4000 s, which makes 2000 cuts.
        for (int i = 0; i < count; ++i) {
            segments.push_back(cuts::segment(true, i * 2.0, i * 2.0 + 1.5, {i, i}));
            segments.push_back(cuts::segment(false, i * 2.0 + 1.5, i * 2.0 + 2.0, nullptr));
        }
        // One more kept second, 4000-4001 s, follows the last cut, so that cut lies between two
        // kept segments like the others.
        segments.push_back(cuts::segment(true, count * 2.0, count * 2.0 + 1, {count, count}));
        QVERIFY(cuts::write(editDir + u"/edit.edl.json"_s, cuts::document(segments)));
        CutListModel model{support::EditFolder(editDir)};
        test::ViewScene scene(cutlevelImports, "CutListSection { width: 520 }",
                              {{u"model"_s, QVariant::fromValue(&model)}}, {{544, 560}});
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        // No transcript is written to this folder, and the list is still expected to load.
        QTRY_COMPARE(model.phase(), CutListModel::Phase::Loaded);
        QCOMPARE(itemText(scene, u"countText"_s), u"Cuts: 2000"_s);
        QTRY_VERIFY(shown(scene, u"rows"_s));
        // Counts the range labels that exist at the moment of the call, one for each row made, so
        // it is called anew after scrolling.
        const auto madeRows = [&scene] { return scene.findAll(u"rangeText"_s).size(); };
        QTRY_COMPARE(itemText(scene, u"rangeText"_s), u"0:01.5 – 0:02.0"_s);
        // The limit is loose: it leaves room for the rows that fit a window 560 high and some
        // spare ones, yet is far below 2000. On failure the message gives the real number.
        QVERIFY2(madeRows() < 60, qPrintable(QString::number(madeRows())));

        QQuickItem *rows = scene.find(u"rows"_s);
        QMetaObject::invokeMethod(rows, "positionViewAtEnd");
        const QString last =
            CutListBuilder::timecode(count * 2.0 - 0.5) + u" – "_s + CutListBuilder::timecode(count * 2.0);
        // Many items share this name, and rows made before the jump may still exist, so the test
        // looks for one visible match among them. It retries because the list needs a layout pass
        // to make its last rows.
        QTRY_VERIFY(std::ranges::any_of(scene.findAll(u"rangeText"_s), [&last](const QQuickItem *item) {
            return item->isVisible() && item->property("text") == last;
        }));
        QVERIFY2(madeRows() < 60, qPrintable(QString::number(madeRows())));
        scene.save(u"cut-list-long.png"_s);
    }

    void rowShowsARiskAndLongRemovals()
    {
        // A row filled by hand, with more removed words than the text shows: of x0 to x23 the
        // first twelve appear, then an ellipsis and the full count of 24. The 5 risk words bring
        // in the warning and the mark.
        CutListRow row;
        row.id = u"61000-75500"_s;
        row.startS = 61;
        row.endS = 75.5;
        row.reasons = {CutListReason::retake};
        row.wordsBefore = {u"and"_s, u"then"_s};
        for (int i = 0; i < 24; ++i)
            row.wordsRemoved.append(u"x%1"_s.arg(i));
        row.removedWordCount = 24;
        row.wordsAfter = {u"next"_s};
        row.contentRiskWords = 5;
        // The row becomes the map that the view binds to, so the texts can be checked before any
        // QML is loaded. 61 s reads 1:01.0 and 75.5 s reads 1:15.5.
        const QVariantMap entry = CutListRowTexts::entry(row, CutListRowDetail::Words, true);
        QCOMPARE(entry.value(u"accessibilityTitle"_s).toString(),
                 u"Cut 1:01.0 – 1:15.5, Retake. Warning: this cut removes 5 spoken words."_s);
        QCOMPARE(entry.value(u"removed"_s).toString(),
                 u"x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 … · Words: 24"_s);
        QCOMPARE(
            entry.value(u"accessibilityValue"_s).toString(),
            u"Before: … and then. Removed: x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 … · Words: 24. After: next …."_s);

        test::ViewScene scene(cutlevelImports, "CutListRowView { width: 480 }", {{u"row"_s, entry}},
                              {{504, 120}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QVERIFY(shown(scene, u"riskMark"_s));
        QCOMPARE(scene.find(u"riskMark"_s)->property("text").toString(), u"⚠️"_s);
        scene.save(u"cut-list-row.png"_s);
    }
};

LUMVARDE_TEST(CutlevelViewTest)
#include "CutlevelViewTest.moc"
