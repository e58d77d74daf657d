/*
 * Checks how pauses and other removed stretches of a video cut are put into words, listed, toggled
 * and drawn. The small JSON cuts built at the top are written to a temporary file and decoded into
 * a PauseMapModel, which feeds either a bare PauseAdjustPresenter or a QML panel in a real window.
 * Changes go through the model to the file, so several tests rewrite that file behind the model's
 * back or read it again to see what a press did. Rows and video frames arrive asynchronously, so a
 * test has to wait for the first sign of them before it compares the rest directly.
 */
#include "CutFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "ViewScene.h"

#include "cut/PauseAdjustPresenter.h"
#include "cut/PauseFrameImage.h"
#include "cut/PauseFrameStrip.h"
#include "cut/PauseRowText.h"
#include "support/ClockText.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QQmlExtensionPlugin>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::cut;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;
using cuts::Json;
using cuts::segment;

namespace {

const QByteArray pauseImports = "import QtQuick\nimport Lumvarde.Cut\n";

// Every entry carries the decision "cut" and the same two ratios, so tests differ just in times,
// class and decider. Callers pass the start and end of a removed segment of the same cut.
Json panelEntry(double start, double end, const char *klass, const char *decidedBy = "mechanical")
{
    return {{"start_s", start}, {"end_s", end},      {"freeze_ratio", 0.91},   {"motion_score", 0.12},
            {"class", klass},   {"decision", "cut"}, {"decided_by", decidedBy}};
}

// Silences 10-12 and 20-20.4, a filler 30-31 and a retake 40-41 that removes three words.
Json panelCut()
{
    // The words argument is null for removed segments and a word range for kept ones, so the three
    // removed words are added as a content risk of their own.
    Json retake = segment(false, 40, 41, nullptr, "retake");
    retake["content_risk"] = {{"word_count", 3}, {"preview", "hello"}};
    Json cut = cuts::document(
        Json::array({segment(true, 0, 10, {0, 9}), segment(false, 10, 12, nullptr),
                     segment(true, 12, 20, {10, 19}), segment(false, 20, 20.4, nullptr),
                     segment(true, 20.4, 30, {20, 29}), segment(false, 30, 31, nullptr, "filler"),
                     segment(true, 31, 40, {30, 39}), retake, segment(true, 41, 50, {40, 49})}));
    // Just the two silences get an analysis entry. The filler and the retake have none, yet they
    // still make rows: this cut gives 4 rows but counts as 2 pauses.
    cut["pause_analysis"] = {
        {"pauses", Json::array({panelEntry(10, 12, "ambiguous"), panelEntry(20, 20.4, "dead-air")})}};
    return cut;
}

// The panel's cut with one passage the automatic cut kept and offers to cut (5-6 s).
Json offeringCut(int words)
{
    // The passage lies inside the first kept segment, 0-10. Cutting it therefore splits that
    // segment into 0-5, 5-6 and 6-10, which puts the removed piece at index 1 and moves the 10-12
    // silence to index 3.
    Json cut = panelCut();
    cut["audit"]["removed_words_guard"] = {
        {"k", 3},
        {"auto_kept_spans",
         Json::array({{{"start_s", 5.0}, {"end_s", 6.0}, {"word_count", words}, {"preview", "it's"}}})}};
    return cut;
}

Json fillerOnlyCut()
{
    // Its single removed stretch has the reason "filler", so there is one row to list but no
    // silence to count, select or show as a tile.
    return cuts::document(
        Json::array({segment(true, 0, 10, {0, 9}), segment(false, 10, 11, nullptr, "filler"),
                     segment(true, 11, 20, {10, 19})}));
}

// Makes a row with the same form of id the model uses, start and end in whole milliseconds: 20 and
// 20.4 give "20000-20400". Rounding keeps a product that lands just beside a whole number from
// changing the id. Optional fields stay unset for the test to fill.
PauseMapModel::PauseRow silence(double start, double end)
{
    PauseMapModel::PauseRow row;
    row.id = u"%1-%2"_s.arg(qRound(start * 1000)).arg(qRound(end * 1000));
    row.startS = start;
    row.endS = end;
    return row;
}

void clickItem(QQuickItem *item)
{
    // A failed check here returns from this helper alone. The test is marked as failed, but its
    // caller runs on without a click having been sent.
    QVERIFY(item);
    // The mouse event goes to the window, so the item's centre has to be turned from item into
    // scene coordinates first.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// Opens the banner of an offering cut, as the user does, and gives its passage's Cut button once
// shown; null when it does not show.
QQuickItem *openedPassageButton(ViewScene &scene)
{
    // The button is looked up again on each poll, because it may not exist until the banner has
    // opened, and it may exist before it is visible. Both must hold before it can be clicked.
    clickItem(scene.find(u"bannerToggle"_s));
    QQuickItem *button = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (button = scene.find(u"spanCut_5000-6000"_s)) && button->isVisible(); }))
        return nullptr;
    return button;
}

} // namespace

class PauseViewsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempDir> m_dir;
    // Lies in the directory m_dir owns. Models, outside writes and reads of the result all use
    // this one path, so a second model made in the same test overwrites the cut of the first.
    QString m_path;

    std::unique_ptr<PauseMapModel> model(const Json &cut)
    {
        // The file goes first, so that the model starts from a decoded cut that agrees with what
        // is on disk. Tests of outside changes then break that agreement by writing the path
        // again. A failed write gives null.
        if (!cuts::write(m_path, cut))
            return nullptr;
        return std::make_unique<PauseMapModel>(cuts::decoded(cut), support::EditFolder::holding(m_path));
    }

    // The panel over a cut that offers the passage at 5-6 s, shown, its banner opened as the user
    // opens it; its passage's Cut button is null when it does not show.
    struct OfferingPanel
    {
        // Declared ahead of the scene so that it is destroyed after it: the panel in the scene is
        // handed a raw pointer to this model. The button belongs to the scene and must not be used
        // once the scene is gone.
        std::unique_ptr<PauseMapModel> model;
        std::unique_ptr<ViewScene> scene;
        QQuickItem *button = nullptr;
    };
    // Each step that fails leaves the later members null, so a caller needs to check just the
    // button: when it is set, the model and the scene are there too.
    OfferingPanel offeringPanel(int words)
    {
        OfferingPanel panel;
        panel.model = model(offeringCut(words));
        if (!panel.model)
            return panel;
        panel.scene = std::make_unique<ViewScene>(
            pauseImports, "PauseAdjustPanel { width: 660; height: 600 }",
            QVariantMap{{u"model"_s, QVariant::fromValue(panel.model.get())}}, ViewScene::Layout{{684, 624}});
        // The user opens the banner once the sheet has come with its strip of tiles.
        if (panel.scene->root() && QTest::qWaitForWindowExposed(panel.scene->window()) &&
            QTest::qWaitFor([&] { return shown(*panel.scene, u"tile_10000-12000"_s); }))
            panel.button = openedPassageButton(*panel.scene);
        return panel;
    }

private Q_SLOTS:
    // Runs before each test function and again for each data row, so a cut written by one case is
    // not the starting point of the next. The path is rebuilt because it lies in the new
    // directory.
    void init()
    {
        m_dir = std::make_unique<TempDir>();
        m_path = m_dir->filePath(u"edit.edl.json"_s);
    }

    void provenance_data()
    {
        // The rows fix three rules: "mechanical" is worded as rules, other values are shortened to
        // the part before a dash or colon, and a value made of nothing but separators is shown
        // whole.
        QTest::addColumn<QString>("decidedBy");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("mechanical") << u"mechanical"_s << u"· rules"_s;
        QTest::newRow("claude terminal") << u"claude-terminal"_s << u"· claude"_s;
        QTest::newRow("model with a colon") << u"gemini:flash 2"_s << u"· gemini"_s;
        QTest::newRow("separators only") << u": :"_s << u"· : :"_s;
    }
    void provenance()
    {
        QFETCH(QString, decidedBy);
        // An absent label is folded into an empty string, which is what the "empty" row expects.
        QTEST(PauseRowText::provenanceLabel(decidedBy).value_or(QString()), "expected");
    }

    void rowTexts()
    {
        // The row is changed step by step below, and its texts must be built again after each
        // change to show it. Here 11.3 - 10 gives the "1.3s" of the duration.
        PauseMapModel::PauseRow row = silence(10, 11.3);
        row.visualClass = u"x"_s;
        row.freezeRatio = 0.5;
        QVariantMap shown = PauseRowText::row(row);
        QCOMPARE(shown.value(u"durationText"_s).toString(), u"· 1.3s"_s);
        // A class without wording of its own is shown as it stands, in the secondary colour.
        QCOMPARE(shown.value(u"badgeTitle"_s).toString(), u"x"_s);
        QCOMPARE(shown.value(u"badgeColour"_s).toString(), u"secondary"_s);
        QVERIFY(!shown.contains(u"metrics"_s)); // a freeze ratio without a motion score
        // With both values present the metrics line appears, in whole percent: 0.5 gives 50 and
        // 0.774 rounds to 77.
        row.motionScore = 0.774;
        QCOMPARE(PauseRowText::row(row).value(u"metrics"_s).toString(),
                 u"Still frames 50 % · Movement 77 %"_s);
        row.motionScore.reset();
        // Still reads the map from the first call. Changes to the row since then do not reach it.
        QVERIFY(!shown.value(u"showsFrameStrip"_s).toBool());

        row.visualClass.reset();
        row.decidedBy = u"mechanical"_s;
        // An empty preview leaves the risk text at the bare word count; with "hello" further down,
        // the quote is added after it.
        row.contentRisk = project::ContentRisk{3, QString()};
        shown = PauseRowText::row(row);
        // Once the class is gone, the provenance is missing too, although decidedBy is set.
        QVERIFY(!shown.contains(u"badgeTitle"_s) && !shown.contains(u"provenance"_s));
        QCOMPARE(shown.value(u"riskText"_s).toString(), u"removes 3 words"_s);
        // The spoken label names the stretch "Silence" when there is no class, gives its times in
        // whole seconds, 11.3 as 0:11, and repeats the risk as a warning.
        QCOMPARE(shown.value(u"accessibilityLabel"_s).toString(),
                 u"Pause 0:10 – 0:11, Silence, warning: removes 3 words"_s);
        row.contentRisk = project::ContentRisk{3, u"hello"_s};
        QCOMPARE(PauseRowText::row(row).value(u"riskText"_s).toString(), u"removes 3 words: “hello…”"_s);

        project::RemovedWordsGuard guard;
        // The spans hold 5 and 7 words, hence the 12 in the label.
        guard.autoKeptSpans = {{1, 2, 5, u"so then"_s}, {3, 4, 7, QString()}};
        QCOMPARE(PauseRowText::bannerLabel(guard),
                 u"The engine kept 2 passages it could have cut (12 words)"_s);
        // A passage the user cut is no longer counted as kept.
        const auto firstCut = [](const project::AutoKeptSpan &span) { return span.startS == 1; };
        // The total stays at 2 passages. The predicate matches the 5-word span, so 1 is counted as
        // cut and the other as still kept, with its 7 words.
        QCOMPARE(PauseRowText::bannerLabel(guard, firstCut),
                 u"The engine kept 2 passages it could have cut: 1 still kept (7 words), 1 cut by you"_s);
        // One span of one word takes the singular for both nouns.
        guard.autoKeptSpans = {{1, 2, 1, u"uh"_s}};
        QCOMPARE(PauseRowText::bannerLabel(guard), u"The engine kept 1 passage it could have cut (1 word)"_s);
        QVERIFY(!PauseRowText::bannerSpans(guard).value(1).toMap().contains(u"quote"_s));
    }

    void selectionFallsBackToTheFirstSilence()
    {
        // Three cases: an id in the strip is kept, an unknown id gives way to the first silence,
        // and an empty strip gives an empty id.
        const QList<PauseMapModel::PauseRow> strip = {silence(1, 2), silence(3, 4)};
        QCOMPARE(PauseAdjustPresenter::resolvedSelection(u"3000-4000"_s, strip), u"3000-4000"_s);
        QCOMPARE(PauseAdjustPresenter::resolvedSelection(u"gone"_s, strip), u"1000-2000"_s);
        QCOMPARE(PauseAdjustPresenter::resolvedSelection(QString(), {}), QString());
    }

    void summaryAndSwitch()
    {
        const auto m = model(panelCut());
        QVERIFY(m);
        PauseAdjustPresenter presenter;
        presenter.setModel(m.get());
        // The rows are built on a worker: until they are in, the panel counts nothing and is not
        // empty either.
        QVERIFY(presenter.pausesFoundText().isEmpty() && presenter.keptCutText().isEmpty());
        QVERIFY(!presenter.isEmpty());
        QVERIFY(presenter.rows().isEmpty() && !presenter.hasSelection());
        // This wait covers the worker. Once the count is in, the other texts and the rows are in
        // as well, so they are compared without waiting.
        QTRY_COMPARE(presenter.pausesFoundText(), u"2 pauses found"_s);
        QCOMPARE(presenter.keptCutText(), u"0 kept · 2 cut"_s);
        // The shorter of the two silences, 20-20.4, lasts 0.4 s against 2 s for 10-12.
        QCOMPARE(presenter.shortestText(), support::formatSeconds(0.4));
        QCOMPARE(presenter.rows().size(), 4);
        // Nothing has been selected yet, so the selection resolves to the first silence. The
        // switch below therefore acts on 10-12 and turns "0 kept · 2 cut" into "1 kept · 1 cut".
        QCOMPARE(presenter.resolvedId(), u"10000-12000"_s);

        QSignalSpy changed(&presenter, &PauseAdjustPresenter::changed);
        presenter.setSelectedKeep(true);
        QTRY_VERIFY(presenter.selectedKept());
        QCOMPARE(presenter.selectedKeepLabel(), u"kept"_s);
        QCOMPARE(presenter.keptCutText(), u"1 kept · 1 cut"_s);
    }

    // The banner's spans follow the cut: a keep toggled leaves them alone, a span the engine adds
    // is a row inserted after the ones in view.
    void bannerSpansChangeOnlyWithTheGuard()
    {
        const auto guarded = [](const Json &spans) {
            Json cut = panelCut();
            cut["audit"]["removed_words_guard"] = {{"k", 3}, {"auto_kept_spans", spans}};
            return cut;
        };
        const Json first = {{"start_s", 5.0}, {"end_s", 6.0}, {"word_count", 2}, {"preview", "so then"}};
        const Json second = {{"start_s", 25.0}, {"end_s", 26.0}, {"word_count", 4}, {"preview", "and"}};
        const auto m = model(guarded(Json::array({first})));
        QVERIFY(m);
        PauseAdjustPresenter presenter;
        presenter.setModel(m.get());
        ui::RecordListModel *spans = presenter.bannerSpans();
        QAbstractItemModelTester tester(spans, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spans are there as soon as setModel returns, unlike the rows, which have to be
        // waited for.
        QCOMPARE(spans->rowCount(), 1);
        QSignalSpy reset(spans, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(spans, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(spans, &QAbstractItemModel::dataChanged);

        await(m->setKeep(true, u"20000-20400"_s));
        // Confirms that the keep took effect on the second pause; without this, the silence of the
        // spies would prove nothing.
        QVERIFY(m->pauses().at(1).isKept);
        QVERIFY(reset.isEmpty() && inserted.isEmpty() && changed.isEmpty());

        // The file is built afresh from panelCut, so it has the short pause cut again as well as
        // the added span. The spans' model must still report nothing but the insertion.
        QVERIFY(cuts::write(m_path, guarded(Json::array({first, second}))));
        await(m->reloadFromDisk());
        QCOMPARE(inserted.size(), 1);
        // Argument 1 of rowsInserted is the first new row: index 1, right after the span already
        // in view.
        QCOMPARE(inserted.first().at(1).toInt(), 1);
        QCOMPARE(spans->get(1).value(u"words"_s).toString(), u"4 words"_s);
        QVERIFY(reset.isEmpty() && changed.isEmpty());
    }

    void anOfferedPassageSaysHowManyWordsItHolds_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("words");
        // Zero has a phrase of its own rather than "0 words", and one takes the singular.
        QTest::newRow("a sound with no word heard") << 0 << u"no words heard"_s;
        QTest::newRow("one") << 1 << u"1 word"_s;
        QTest::newRow("several") << 4 << u"4 words"_s;
    }
    void anOfferedPassageSaysHowManyWordsItHolds()
    {
        QFETCH(int, count);
        QFETCH(QString, words);
        project::RemovedWordsGuard guard;
        project::AutoKeptSpan span;
        span.startS = 5.0;
        span.endS = 5.4;
        span.wordCount = count;
        guard.autoKeptSpans.append(span);
        const QVariantList spans = PauseRowText::bannerSpans(guard);
        QCOMPARE(spans.size(), 1);
        QCOMPARE(spans.first().toMap().value(u"words"_s).toString(), words);
    }

    // An offered passage is cut by its banner button as a removed retake of its own, shows as
    // cut, stays cut for a model made anew from the file, and is kept again by the same button.
    void anOfferedPassageIsCutAndKeptAgain()
    {
        OfferingPanel panel = offeringPanel(2);
        QVERIFY(panel.button);
        const auto &m = panel.model;
        ViewScene &scene = *panel.scene;
        QQuickItem *button = panel.button;
        // Taken before the press, to compare with afterwards: the passage lasts 1 s, so cutting it
        // takes exactly 1 off and keeping it again restores this value.
        const double kept = m->remainingDurationS();
        QCOMPARE(button->property("text").toString(), u"Cut"_s);
        // The opened banner stays in view, its toggle at the top of the list.
        QQuickItem *list = scene.find(u"rowList"_s);
        // In the list's coordinates a negative y means the item has scrolled off above the top
        // edge. The wait allows for the list still moving after the banner opened.
        QTRY_VERIFY(list->mapFromItem(scene.find(u"bannerToggle"_s), QPointF(0, 0)).y() >= 0);
        QVERIFY(list->mapFromItem(button, QPointF(0, 0)).y() >= 0);

        QSignalSpy finished(m.get(), &PauseMapModel::operationFinished);
        clickItem(button);
        // The spy lives through both presses, so it stands at 1 after the cut and at 2 after the
        // keep. The button's text may follow later and is waited for separately.
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!m->lastError());
        QTRY_COMPARE(button->property("text").toString(), u"Keep"_s);
        QCOMPARE(scene.find(u"spanState"_s)->property("text").toString(), u"cut"_s);
        QCOMPARE(m->remainingDurationS(), kept - 1);
        const Json written = cuts::fileJson(m_path);
        // Segment 0-10 has been split at 5 and 6, so the removed piece sits at index 1.
        const Json removed = written["segments"][1];
        QVERIFY(removed["keep"] == false);
        QCOMPARE(removed["start_s"].get<double>(), 5.0);
        QCOMPARE(removed["end_s"].get<double>(), 6.0);
        QCOMPARE(removed["reason"].get<std::string>(), std::string("retake"));
        // Cutting the passage leaves the list of offers in the file as it was, so the passage is
        // still there to be kept again.
        QVERIFY(written["audit"]["removed_words_guard"] == offeringCut(2)["audit"]["removed_words_guard"]);

        // A model made anew from the file, as after a restart, reads the passage as cut and
        // lists no pause row for it.
        const auto reopened =
            std::make_unique<PauseMapModel>(cuts::decoded(written), support::EditFolder::holding(m_path));
        PauseAdjustPresenter presenter;
        presenter.setModel(reopened.get());
        QVERIFY(presenter.bannerSpans()->get(0).value(u"isCut"_s).toBool());
        // The four rows are the two silences, the filler and the retake, as before the passage was
        // cut.
        QTRY_COMPARE(presenter.rows().size(), 4);

        clickItem(button);
        QTRY_COMPARE(finished.size(), 2);
        QVERIFY(!m->lastError());
        QTRY_COMPARE(button->property("text").toString(), u"Cut"_s);
        QCOMPARE(m->remainingDurationS(), kept);
        const Json onDisk = cuts::fileJson(m_path);
        // Passes whether the kept pieces are joined again or stay split at 5 s; what fails is a
        // segment starting at 5 that is still removed.
        for (const Json &segment : onDisk["segments"])
            QVERIFY(segment["keep"] == true || segment["start_s"] != 5.0);
    }

    void aPressTheCutNoLongerFollowsSaysWhy_data()
    {
        // What happened to the cut after the panel showed the passage.
        QTest::addColumn<QString>("since");
        // The start of the line the panel shows; empty when the passage is cut all the same.
        QTest::addColumn<QString>("line");
        QTest::newRow("another program cut its stretch")
            << u"removed"_s
            << u"This passage is no longer kept in the cut, which changed since it was offered"_s;
        QTest::newRow("the cut was made again without it")
            << u"remade"_s << u"This passage is no longer offered: the cut was made again since."_s;
        QTest::newRow("the automatic cut claims the folder")
            << u"claimed"_s
            << u"The automatic cut of this video is writing the cut, so the passage was not cut."_s;
        QTest::newRow("another program changed another stretch") << u"elsewhere"_s << QString();
    }

    // A press on an offered passage goes to the cut as it is on disk now: a change elsewhere does
    // not stop it, and a cut that no longer keeps or offers the passage, or that another writer
    // holds, stays as it is while the panel says why in plain words.
    void aPressTheCutNoLongerFollowsSaysWhy()
    {
        QFETCH(QString, since);
        QFETCH(QString, line);
        OfferingPanel panel = offeringPanel(1);
        QVERIFY(panel.button);
        const auto &m = panel.model;
        ViewScene &scene = *panel.scene;
        QQuickItem *button = panel.button;

        // Starts from the same cut the panel was opened on, so the branch below makes the whole
        // difference. For "claimed" the content stays equal and just the claim stands in the way.
        Json outside = offeringCut(1);
        if (since == u"removed"_s) {
            // Kept 0-10 becomes kept 0-4.5, removed 4.5-6.5 and kept 6.5-10, so the passage at 5-6
            // lies wholly inside a stretch that is already removed.
            outside["segments"][0] = segment(true, 0, 4.5, {0, 4});
            outside["segments"].insert(outside["segments"].begin() + 1,
                                       {segment(false, 4.5, 6.5, nullptr), segment(true, 6.5, 10, {5, 9})});
        } else if (since == u"remade"_s) {
            // The segments stay as they were, so the passage is still kept; it is merely no longer
            // on offer.
            outside["audit"]["removed_words_guard"]["auto_kept_spans"] = Json::array();
        } else if (since == u"elsewhere"_s) {
            // The end of the silence and the start of the next segment move together, so the
            // segments still meet without a gap or an overlap.
            outside["segments"][1]["end_s"] = 12.5;
            outside["segments"][2]["start_s"] = 12.5;
        }
        QVERIFY(cuts::write(m_path, outside));
        // Kept as raw bytes, so that a refused press which still rewrote the file with other
        // formatting would be noticed.
        const QByteArray before = test::readFile(m_path);
        const support::EditFolder folder = support::EditFolder::holding(m_path);
        // A random id stands in for another writer holding the folder.
        if (since == u"claimed"_s)
            project::CutRegistry::claim(folder, QUuid::createUuid());

        QSignalSpy finished(m.get(), &PauseMapModel::operationFinished);
        clickItem(button);
        QTRY_COMPARE(finished.size(), 1);
        // Released ahead of the checks on the outcome, since a failing check returns from the test
        // at once and would leave the folder claimed.
        if (since == u"claimed"_s)
            project::CutRegistry::release(folder, *project::CutRegistry::claimant(folder));
        // The press succeeds and both changes survive: the passage is at index 1, and the silence,
        // pushed from index 1 to 3 by the split, keeps the outside end of 12.5.
        if (line.isEmpty()) {
            QVERIFY2(!m->lastError(), qPrintable(m->lastErrorText()));
            const Json written = cuts::fileJson(m_path);
            QCOMPARE(written["segments"][1]["start_s"].get<double>(), 5.0);
            QCOMPARE(written["segments"][1]["reason"].get<std::string>(), std::string("retake"));
            QCOMPARE(written["segments"][3]["start_s"].get<double>(), 10.0);
            QCOMPARE(written["segments"][3]["end_s"].get<double>(), 12.5);
            return;
        }
        QTRY_VERIFY(shown(scene, u"errorLine"_s));
        // The line shows above the banner, in view.
        QTRY_VERIFY(scene.find(u"rowList"_s)->mapFromItem(scene.find(u"errorLine"_s), QPointF(0, 0)).y() >=
                    0);
        // The data row holds just the start of the line; the actual text is printed on failure, as
        // the bare check would not show it.
        QVERIFY2(itemText(scene, u"errorText"_s).startsWith(line),
                 qPrintable(itemText(scene, u"errorText"_s)));
        QVERIFY(itemText(scene, u"errorText"_s).endsWith(u"Nothing was changed."_s) ||
                itemText(scene, u"errorText"_s).endsWith(u"once it is done."_s));
        QCOMPARE(test::readFile(m_path), before);
    }

    // A refusal shown at the top of the list stays in view while the header above the rows grows
    // after it: here its text wraps into more lines as the sheet narrows.
    void aRefusalStaysInViewWhileTheHeaderGrows()
    {
        OfferingPanel panel = offeringPanel(1);
        QVERIFY(panel.button);
        const auto &m = panel.model;
        ViewScene &scene = *panel.scene;
        QQuickItem *button = panel.button;

        const support::EditFolder folder = support::EditFolder::holding(m_path);
        // The claim is there to make the press fail, which puts the error line on screen. It is
        // released as soon as the attempt is over.
        project::CutRegistry::claim(folder, QUuid::createUuid());
        QSignalSpy finished(m.get(), &PauseMapModel::operationFinished);
        clickItem(button);
        QTRY_COMPARE(finished.size(), 1);
        project::CutRegistry::release(folder, *project::CutRegistry::claimant(folder));
        QTRY_VERIFY(shown(scene, u"errorLine"_s));
        QQuickItem *list = scene.find(u"rowList"_s);
        // Looks the line up and maps it anew on each call, so that the waits below see its current
        // place. Below 0 it is off the top of the list.
        const auto errorTop = [&] {
            return list->mapFromItem(scene.find(u"errorLine"_s), QPointF(0, 0)).y();
        };
        QTRY_VERIFY(errorTop() >= 0);

        auto *header = list->property("headerItem").value<QQuickItem *>();
        QVERIFY(header);
        const qreal before = header->height();
        scene.root()->setWidth(300);
        // Waits for the wrapped text to make the header taller. Without this, the position checks
        // could pass on the layout from before the sheet narrowed from 660 to 300.
        QTRY_VERIFY(header->height() > before);
        QTRY_VERIFY(errorTop() >= 0);
        // The upper bound makes sure that the line stays near the top instead of being pushed down
        // by the growing header.
        QTRY_VERIFY(errorTop() < 40);
    }

    void oneSilenceIsOnePause()
    {
        const auto m =
            model(cuts::document(Json::array({segment(true, 0, 10, {0, 9}), segment(false, 10, 12, nullptr),
                                              segment(true, 12, 20, {10, 19})})));
        QVERIFY(m);
        PauseAdjustPresenter presenter;
        presenter.setModel(m.get());
        QTRY_COMPARE(presenter.pausesFoundText(), u"1 pause found"_s);
    }

    void fillerOnlyHasNoStrip()
    {
        const auto m = model(fillerOnlyCut());
        PauseAdjustPresenter presenter;
        presenter.setModel(m.get());
        // The text is empty until the worker's rows are in, so "0 pauses found" also tells that
        // they have come.
        QTRY_COMPARE(presenter.pausesFoundText(), u"0 pauses found"_s);
        QCOMPARE(presenter.keptCutText(), u"0 kept · 0 cut"_s);
        QVERIFY(presenter.shortestText().isEmpty());
        QVERIFY(!presenter.hasSelection());
        QVERIFY(presenter.tiles().isEmpty());
        // The filler is listed as a row although it counts neither as a pause nor as kept or cut.
        QCOMPARE(presenter.rows().size(), 1);
        presenter.setSelectedKeep(true); // nothing to act on
        QVERIFY(!m->pauses().first().isKept);
    }

    void panelShowsARefusedWrite()
    {
        const auto m = model(panelCut());
        ViewScene scene(pauseImports, "PauseAdjustPanel { width: 660; height: 600 }",
                        {{u"model"_s, QVariant::fromValue(m.get())}}, {{684, 624}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QTRY_COMPARE(itemText(scene, u"pausesFound"_s), u"2 pauses found"_s);
        QVERIFY(!shown(scene, u"errorLine"_s));
        // The tile may come later than the count, so it has a wait of its own before the picture
        // is saved.
        QTRY_VERIFY(shown(scene, u"tile_10000-12000"_s));
        scene.save(u"pause-adjust-panel.png"_s);

        // The cut changed outside: the write is refused and the file stays as it was.
        Json outside = panelCut();
        // Moves the end of the very pause toggled next: it ends at 12.5 on disk but at 12 in the
        // model. An outside change to another stretch does not stop a press on an offered passage,
        // as the test above shows.
        outside["segments"][1]["end_s"] = 12.5;
        outside["segments"][2]["start_s"] = 12.5;
        QVERIFY(cuts::write(m_path, outside));
        await(m->setKeep(true, u"10000-12000"_s));
        QTRY_VERIFY(shown(scene, u"errorLine"_s));
        QCOMPARE(itemText(scene, u"errorHeadline"_s), u"Change discarded: the cut is unchanged"_s);
        // The panel passes on the model's own error text word for word, under its own headline.
        QCOMPARE(itemText(scene, u"errorText"_s), m->lastErrorText());
        scene.save(u"pause-adjust-panel-refused.png"_s);
    }

    void panelWithoutPauses()
    {
        const auto m = model(cuts::document(Json::array({segment(true, 0, 10, {0, 9})})));
        ViewScene scene(pauseImports, "PauseAdjustPanel { width: 660; height: 420 }",
                        {{u"model"_s, QVariant::fromValue(m.get())}}, {{684, 444}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        // The empty state is waited for because the panel does not count as empty while the rows
        // are still being built.
        QTRY_VERIFY(shown(scene, u"emptyState"_s));
        QCOMPARE(scene.find(u"rowList"_s)->property("count").toInt(), 0);
        QVERIFY(!shown(scene, u"rowListTitle"_s));
        scene.save(u"pause-adjust-panel-empty.png"_s);
    }

    // The review hands the panel its player's address: tiles and rows both show decoded frames.
    void panelDecodesTheFramesOfTileAndRowFromTheSourceAddress()
    {
        // Declared before the scene, so the clip's directory is still there while the scene is
        // torn down.
        TempDir media;
        const QString clip = makeTestClip(media.path(), u"clip.mp4"_s, 4.0);
        QVERIFY(!clip.isEmpty());
        // The segments span the clip's 4 s, and the pause at 1-3 lies well inside it, so there is
        // video to decode at each of its times.
        Json cut = cuts::document(Json::array(
            {segment(true, 0, 1, {0, 0}), segment(false, 1, 3, nullptr), segment(true, 3, 4, {1, 1})}));
        cut["pause_analysis"] = {{"pauses", Json::array({panelEntry(1, 3, "ambiguous")})}};
        const auto m = model(cut);
        // The source is given as a file URL here, while the single row view further down gets a
        // plain path; frames must appear for both.
        ViewScene scene(
            pauseImports, "PauseAdjustPanel { width: 660; height: 600 }",
            {{u"model"_s, QVariant::fromValue(m.get())}, {u"source"_s, QUrl::fromLocalFile(clip).toString()}},
            {{684, 624}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QQuickItem *tile = nullptr;
        QTRY_VERIFY((tile = scene.find(u"tile_1000-3000"_s)));
        // Tile and row each have a "frame0", so the search starts from the tile's own strip rather
        // than from the whole scene.
        QTRY_VERIFY(ViewScene::findItem(ViewScene::findItem(tile, u"tileFrames"_s), u"frame0"_s));
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = scene.find(u"row_1000-3000"_s)));
        QTRY_VERIFY(ViewScene::findItem(ViewScene::findItem(row, u"rowFrames"_s), u"frame3"_s));
        const auto frame = ViewScene::findItem(ViewScene::findItem(row, u"rowFrames"_s), u"frame0"_s);
        // Goes down to the picture itself, since a frame item alone could exist without a decoded
        // image.
        const auto pictures = frame->findChildren<PauseFrameImage *>();
        QVERIFY(!pictures.isEmpty() && !pictures.first()->image().isNull());
        scene.save(u"pause-adjust-panel-frames.png"_s);
    }

    // A keep toggled changes that row in place: the list is not made again, so rows in view keep
    // their decoded frames and the list its scroll position.
    void aToggleRedrawsOnlyTheRowsItChanged()
    {
        const auto m = model(panelCut());
        PauseAdjustPresenter presenter;
        presenter.setModel(m.get());
        PauseListModel *rows = presenter.rowModel();
        QAbstractItemModelTester rowsChecked(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester tilesChecked(presenter.tileModel(),
                                              QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_COMPARE(rows->rowCount(), 4);
        // Made after the first rows have arrived, so the reset that brought them is not counted.
        QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
        QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
        await(m->setKeep(true, u"20000-20400"_s));
        // The rows of the new cut come from the worker.
        QTRY_VERIFY(rows->record(1).value(u"isKept"_s).toBool());
        QVERIFY(reset.isEmpty());
        QVERIFY(!changed.isEmpty());
        // Arguments 0 and 1 of dataChanged are the first and last index of the changed range. Both
        // must be row 1, as a range covering more would redraw rows that did not change.
        for (const QList<QVariant> &args : std::as_const(changed)) {
            QCOMPARE(args.at(0).toModelIndex().row(), 1);
            QCOMPARE(args.at(1).toModelIndex().row(), 1);
        }
        QVERIFY(rows->record(1).value(u"isKept"_s).toBool());

        // Selecting another pause moves the highlight: the two rows concerned, nothing else.
        changed.clear();
        // The highlight moves from row 0, where the selection had resolved by default, to row 1.
        // It does so during the call, so the spy is read without waiting.
        presenter.select(u"20000-20400"_s);
        QList<int> touched;
        for (const QList<QVariant> &args : std::as_const(changed))
            touched << args.at(0).toModelIndex().row();
        // The order of the two signals is left open. The exact list still demands that each row is
        // reported once.
        std::sort(touched.begin(), touched.end());
        QCOMPARE(touched, QList<int>({0, 1}));
        QVERIFY(rows->record(1).value(u"highlighted"_s).toBool());
        QVERIFY(reset.isEmpty());

        // Another cut with other pauses is a new list: the rows of the first go at once, the
        // other's come once built.
        const auto other = model(fillerOnlyCut());
        // One reset empties the list within the call, so no row of the first cut is left in view
        // while the worker builds the next ones.
        presenter.setModel(other.get());
        QCOMPARE(reset.size(), 1);
        QCOMPARE(rows->count(), 0);
        QTRY_COMPARE(rows->count(), other->pauses().size());
        QCOMPARE(rows->record(0).value(u"id"_s).toString(), other->pauses().first().id);
    }

    // The rows are built on a worker: those of a model the panel left before they came never show,
    // and the rows of the model it moved to do.
    void rowsOfAModelLeftBehindNeverShow()
    {
        const auto first = model(panelCut());
        const auto second = model(fillerOnlyCut());
        PauseAdjustPresenter presenter;
        PauseListModel *rows = presenter.rowModel();
        QStringList shown;
        // Notes the ids present after each reset. A reset that clears the list adds nothing, so
        // any id of the first model found here means that its rows were shown.
        connect(rows, &QAbstractItemModel::modelReset, &presenter, [&] {
            for (int i = 0; i < rows->count(); ++i)
                shown << rows->record(i).value(u"id"_s).toString();
        });
        presenter.setModel(first.get());
        QVERIFY(shown.isEmpty());
        // Follows the first setModel without waiting in between, so the first model is left before
        // its rows can have been taken in.
        presenter.setModel(second.get());
        // Just the second model can give this text; the first would say 2.
        QTRY_COMPARE(presenter.pausesFoundText(), u"0 pauses found"_s);
        QCOMPARE(presenter.rows().size(), second->pauses().size());
        QStringList expected;
        // The comparison is with all ids ever shown, not with the final rows, so a brief
        // appearance of the first model's rows fails too.
        for (const PauseMapModel::PauseRow &row : second->pauses())
            expected << row.id;
        // The first model's rows came back before them (one worker, in order) and were dropped.
        QCOMPARE(shown, expected);
    }

    // Decoded frames join the strip as inserted rows, keyed by their times, in time order.
    void stripFramesArriveAsInsertedRows()
    {
        TempDir media;
        const QString clip = makeTestClip(media.path(), u"clip.mp4"_s, 4.0);
        QVERIFY(!clip.isEmpty());
        PauseFrameStrip strip;
        strip.setSource(clip);
        strip.setStartS(1);
        strip.setEndS(3);
        ui::RecordListModel *frames = strip.frames();
        QAbstractItemModelTester tester(frames, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spies are in place before load, so they see the whole arrival: rows inserted and no
        // reset.
        QSignalSpy reset(frames, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(frames, &QAbstractItemModel::rowsInserted);
        QSignalSpy loaded(&strip, &PauseFrameStrip::loaded);
        strip.load();
        QVERIFY(lumvarde::test::awaitSignal(loaded));
        QCOMPARE(frames->rowCount(), PauseFrameStrip::kSamples);
        QVERIFY(!inserted.isEmpty());
        QVERIFY(reset.isEmpty());
        // Strictly rising times also rule out two frames with the same key.
        for (int i = 1; i < frames->rowCount(); ++i)
            QVERIFY(frames->get(i - 1).value(u"timeS"_s).toDouble() <
                    frames->get(i).value(u"timeS"_s).toDouble());
        QVERIFY(!frames->get(0).value(u"image"_s).value<QImage>().isNull());
    }

    void stripDecodesFramesOffTheGuiThread()
    {
        TempDir media;
        const QString clip = makeTestClip(media.path(), u"clip.mp4"_s, 4.0);
        QVERIFY(!clip.isEmpty());
        // The view takes the map of texts, not the row itself, so the row passes through
        // PauseRowText as it would for the panel.
        QVariantMap row = PauseRowText::row([] {
            PauseMapModel::PauseRow r = silence(1, 3);
            r.visualClass = u"ambiguous"_s;
            return r;
        }());
        ViewScene scene(pauseImports, "PauseRowView { width: 460 }", {{u"pause"_s, row}, {u"source"_s, clip}},
                        {{484, 150}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QTRY_VERIFY(scene.find(u"frame3"_s));
        QCOMPARE(itemText(scene, u"timeRange"_s), u"0:01 – 0:03"_s);
        scene.save(u"pause-row-with-frames.png"_s);

        // An unreadable source leaves the strip empty.
        PauseFrameStrip strip;
        // The loaded signal comes for a missing file as well, so whoever waits for it is released;
        // the absence of frames is what tells the failure.
        strip.setSource(media.filePath(u"missing.mp4"_s));
        strip.setEndS(2);
        QSignalSpy loaded(&strip, &PauseFrameStrip::loaded);
        strip.load();
        QVERIFY(lumvarde::test::awaitSignal(loaded));
        QCOMPARE(strip.frames()->rowCount(), 0);
    }
};

// The .moc include below has to stay: the Q_OBJECT class is defined in this source file, so its
// generated code must be compiled where the class is visible.
LUMVARDE_TEST(PauseViewsTest)
#include "PauseViewsTest.moc"
