/*
 * Checks the list of pauses that PauseMapModel builds from a cut, and the switch that keeps or
 * cuts a single pause by rewriting the cut file. A typical test writes a JSON cut into a fresh
 * temporary folder, builds a model from the same data, awaits an operation, and then compares the
 * model's rows, its last error and the file on disk. Several tests replace the file between these
 * steps, so that the model's copy and the disk disagree. Times in a cut are seconds, while a row's
 * id gives its bounds in milliseconds: 10-12 s has the id "10000-12000".
 */
#include "CutFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "cut/PauseMapModel.h"
#include "project/EDLWriteGate.h"
#include "support/EditFolder.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace lumvarde;
using namespace lumvarde::cut;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
using cuts::decoded;
using cuts::fileJson;
using cuts::Json;
using cuts::segment;

namespace {

// Compared word for word with the model's error text, so a change to that message has to be made
// here as well.
const QString kStale =
    u"The cut on disk changed since this list was loaded. The list now shows the current cut. "
    "Nothing was changed."_s;

// The defaults describe an entry the engine decided to cut. The decider is no parameter: tests
// that need another one overwrite "decided_by" on the result.
Json entry(double start, double end, const char *klass = "dead-air", const char *decision = "cut")
{
    return {{"start_s", start}, {"end_s", end},         {"freeze_ratio", 0.9},       {"motion_score", 0.1},
            {"class", klass},   {"decision", decision}, {"decided_by", "mechanical"}};
}

// Kept 0-10, silence 10-12, kept 12-20, filler 20-21, kept 21-30, retake 30-31 with a word-loss
// note, kept 31-40; the silence has an exact entry, the filler an entry whose bounds round apart.
Json standardCut()
{
    // The note has to be added before the retake goes into the array below, because the array
    // takes a copy. The note is also what gives a retake a row in the list; the plain retakes in
    // later tests have none.
    Json retake = segment(false, 30, 31, nullptr, "retake");
    retake["content_risk"] = {{"word_count", 3}, {"preview", "hello"}};
    Json cut = cuts::document(
        Json::array({segment(true, 0, 10, {0, 9}), segment(false, 10, 12, nullptr),
                     segment(true, 12, 20, {10, 19}), segment(false, 20, 21, nullptr, "filler"),
                     segment(true, 21, 30, {20, 29}), retake, segment(true, 31, 40, {30, 39})}));
    // The second entry would have the id "20100-21000" and the filler's window has "20000-21000",
    // so the two share 0.9 s but do not match exactly.
    cut["pause_analysis"] = {{"pauses", Json::array({entry(10, 12), entry(20.1, 21, "ambiguous")})}};
    return cut;
}

} // namespace

class PauseMapModelTest : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that init() can put a new folder in its place for each run.
    std::unique_ptr<TempDir> m_dir;
    QString m_path;

    // Puts the cut on disk and builds the model from the same data in memory, so list and file
    // agree at the start. Calling it a second time in a test overwrites the file of the first
    // model, which is why some tests write their cut again afterwards. A failed write gives null.
    std::unique_ptr<PauseMapModel> model(const Json &cut)
    {
        if (!cuts::write(m_path, cut))
            return nullptr;
        return std::make_unique<PauseMapModel>(decoded(cut), support::EditFolder::holding(m_path));
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row, so no run finds a
    // file written by an earlier one.
    void init()
    {
        m_dir = std::make_unique<TempDir>();
        m_path = m_dir->filePath(u"edit.edl.json"_s);
    }

    // Looks at what construction alone yields, with no operation run on the model. Kept segments
    // make no rows, so the seven segments give three.
    void rowsOfACut()
    {
        Json cut = standardCut();
        // A silence overlapping two entries takes the larger overlap.
        cut["segments"][1]["end_s"] = 12.0;
        // The silence 10-12 shares 0.5 s with the first entry and 1.6 s with the second. Neither
        // has its id, so the second wins and its class "visual-activity" shows up in the row.
        cut["pause_analysis"]["pauses"] = Json::array(
            {entry(9.5, 10.5), entry(10.4, 12.3, "visual-activity"), entry(20.1, 21, "ambiguous")});
        // The redaction lies inside the retake 30-31, which protects that whole row and hides its
        // preview. The removed run ends at 31, exactly where the first auto-kept span starts, so
        // that span counts as next to it; the second starts at 35, with kept content in between.
        cut["audit"]["redact_spans"] = Json::array({cuts::span(30.2, 30.4)});
        cut["audit"]["removed_words_guard"] = {
            {"k", 3},
            {"auto_kept_spans",
             Json::array({{{"start_s", 31.0}, {"end_s", 32.0}, {"word_count", 2}, {"preview", "touching"}},
                          {{"start_s", 35.0}, {"end_s", 36.0}, {"word_count", 4}, {"preview", "clear"}}})}};
        const auto m = model(cut);
        // A kept passage next to the redacted run loses its preview; its count stays.
        const std::optional<project::RemovedWordsGuard> guard = m->removedWordsGuard();
        QCOMPARE(guard->autoKeptSpans[0].preview, QString());
        QCOMPARE(guard->autoKeptSpans[0].wordCount, 2);
        QCOMPARE(guard->autoKeptSpans[1].preview, u"clear"_s);
        const QList<PauseMapModel::PauseRow> rows = m->pauses();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].id, u"10000-12000"_s);
        QCOMPARE(rows[0].visualClass, std::optional<QString>(u"visual-activity"_s));
        QVERIFY(!rows[0].isKept);
        QCOMPARE(rows[1].reason, project::Reason::filler);
        QVERIFY(!rows[1].visualClass); // a filler matches exactly or not at all
        QCOMPARE(rows[2].reason, project::Reason::retake);
        QVERIFY(rows[2].isProtected);
        // No analysis entry belongs to the retake, so there is nobody to name as its decider.
        QVERIFY(!rows[2].decidedBy);
        QCOMPARE(rows[2].contentRisk->wordCount, 3);
        QCOMPARE(rows[2].contentRisk->preview, QString()); // hidden by the redaction
        // The removed stretches add up to 2 + 1 + 1 s.
        QCOMPARE(m->tiledCutDurationS(), 4.0);
        QCOMPARE(m->totalDurationS(), 40.0);
    }

    // Windows find their analysis entries: equal ids first, then silences by the largest
    // overlap, ties to the earlier window; a long entry far before a window still counts.
    void entriesAreMatchedByIdThenByOverlap_data()
    {
        using Spans = QList<std::pair<double, double>>;
        QTest::addColumn<Spans>("windows");
        QTest::addColumn<Spans>("entries");
        // Per window: the entry index it matched and whether exactly, or -1 for none.
        QTest::addColumn<QList<int>>("matched");
        QTest::addColumn<QList<bool>>("exact");
        // Both entries cover the window's full 2 s, so the overlap alone does not set them apart.
        // The id "10000-12000" selects index 1 and marks the match as exact.
        QTest::newRow("equal id before a larger overlap")
            << Spans{{10, 12}} << Spans{{9.5, 12}, {10, 12}} << QList<int>{1} << QList<bool>{true};
        // Entry 0 starts 10 s before the window and still covers all of it. A search that passed
        // over entries by their start time would miss it.
        QTest::newRow("a long entry that starts far before")
            << Spans{{10, 12}} << Spans{{0, 100}, {50, 51}} << QList<int>{0} << QList<bool>{false};
        // The entry shares 1.5 s with the first window and 1 s with the second. One entry serves
        // one window, so the second window goes without.
        QTest::newRow("the larger overlap takes the entry")
            << Spans{{10, 12}, {11.5, 13}} << Spans{{10.5, 12.5}} << QList<int>{0, -1}
            << QList<bool>{false, false};
        // Each window shares 0.5 s with the entry, so the order of the windows decides.
        QTest::newRow("equal overlaps go to the earlier window")
            << Spans{{10, 11}, {11, 12}} << Spans{{10.5, 11.5}} << QList<int>{0, -1}
            << QList<bool>{false, false};
        // Both entries meet the window at one point, at 11 and at 10, which makes an overlap of 0
        // s and no match.
        QTest::newRow("touching is no overlap")
            << Spans{{10, 11}} << Spans{{11, 12}, {9, 10}} << QList<int>{-1} << QList<bool>{false};
    }
    void entriesAreMatchedByIdThenByOverlap()
    {
        using Spans = QList<std::pair<double, double>>;
        QFETCH(Spans, windows);
        QFETCH(Spans, entries);
        QFETCH(QList<int>, matched);
        QFETCH(QList<bool>, exact);
        QList<cut::EditWindow> w;
        // The windows have to be silences here: a filler is matched by its exact id or not at all,
        // so the overlap rows would come out as -1.
        for (const auto &[start, end] : windows)
            w.append({cut::segmentId(start, end), start, end, project::Reason::silence, std::nullopt});
        QList<project::PauseEntry> e;
        // Only the bounds are filled in, as matching works from times and leaves class and
        // decision aside.
        for (const auto &[start, end] : entries) {
            project::PauseEntry entry;
            entry.startS = start;
            entry.endS = end;
            e.append(entry);
        }
        // A static call, so this test needs neither a model nor a file. The result is keyed by
        // window id, and a window without an entry is absent from it.
        const auto map = PauseMapModel::matchPauseEntries(w, e);
        for (qsizetype i = 0; i < w.size(); ++i) {
            const auto found = map.constFind(w[i].id);
            // An absent window is turned into -1 to fit the "matched" column. Exactness is
            // compared for found windows only, so a false beside a -1 in the data is a filler
            // value.
            QCOMPARE(found == map.constEnd() ? -1 : int(found->index), matched[i]);
            if (found != map.constEnd())
                QCOMPARE(found->exact, exact[i]);
        }
    }

    void keepingAbsorbsIntoThePrecedingContent()
    {
        const auto m = model(standardCut());
        int writes = 0;
        // Counts the writes, to prove that one toggle rewrites the file once.
        m->setDidWrite([&writes] { ++writes; });
        await(m->setKeep(true, u"10000-12000"_s));
        QCOMPARE(m->lastError(), std::nullopt);
        QCOMPARE(writes, 1);
        const Json json = fileJson(m_path);
        // The content 0-10 grows to 0-12 and the removed segment disappears, so index 1 is now the
        // content that starts at 12. The analysis entry records the new decision and that the app
        // made it.
        QVERIFY(json["segments"][0]["end_s"] == 12.0);
        QVERIFY(json["segments"][1]["start_s"] == 12.0);
        QVERIFY(json["pause_analysis"]["pauses"][0]["decision"] == "keep");
        QVERIFY(json["pause_analysis"]["pauses"][0]["decided_by"] == "app");
        // The kept pause stays listed, as kept, also once the cut is read again.
        QCOMPARE(m->pauses().size(), 3);
        QVERIFY(m->pauses()[0].isKept);
        await(m->reloadFromDisk());
        QCOMPARE(m->pauses().size(), 3);
        QVERIFY(m->pauses()[0].isKept);
    }

    // Whoever rewrites the cut, a listed pause stays while it lies in kept content and the new
    // cut's pauses join; one the new cut removes differently gives way to the new window.
    void aKeptPauseStaysListedWhateverRewritesTheCut_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("reload") << u"reload"_s;
        QTest::newRow("suggestions handed over") << u"suggestions"_s;
        QTest::newRow("refresh before a change") << u"toggle"_s;
    }
    void aKeptPauseStaysListedWhateverRewritesTheCut()
    {
        QFETCH(QString, how);
        const auto m = model(standardCut());
        await(m->setKeep(true, u"10000-12000"_s));
        QCOMPARE(m->lastError(), std::nullopt);
        // Puts a cut on disk behind the model's back and lets the model meet it in the way the
        // data row names. The toggle asks to keep the filler at 20-21 s, which is kept content in
        // both cuts passed here, so it serves to trigger the refresh that comes before a change. A
        // failing check inside returns from this lambda, not from the test.
        const auto follow = [&](const Json &cut) {
            QVERIFY(cuts::write(m_path, cut));
            if (how == u"reload"_s)
                await(m->reloadFromDisk());
            else if (how == u"suggestions"_s)
                await(m->applyVisionSuggestions(decoded(cut)));
            else
                await(m->setKeep(true, u"20000-21000"_s));
        };

        // Another writer keeps the filler and cuts a new silence at 14-15.
        Json rewritten = cuts::document(Json::array(
            {segment(true, 0, 14, {0, 12}), segment(false, 14, 15, nullptr), segment(true, 15, 30, {13, 29}),
             segment(false, 30, 31, nullptr, "retake"), segment(true, 31, 40, {30, 39})}));
        // The rewritten retake needs its word-loss note again to stay a row.
        rewritten["segments"][3]["content_risk"] = {{"word_count", 3}, {"preview", "hello"}};
        follow(rewritten);
        QStringList ids;
        QList<bool> kept;
        for (const PauseMapModel::PauseRow &row : m->pauses()) {
            ids << row.id;
            kept << row.isKept;
        }
        // Rows are in order of time, with carried and newly removed ones mixed. 10-12 lies in the
        // kept 0-14 and stays as kept. The filler was listed as cut, but 15-30 is kept now, so its
        // row stays and turns to kept. 14-15 and 30-31 come from the new cut.
        QCOMPARE(ids, (QStringList{u"10000-12000"_s, u"14000-15000"_s, u"20000-21000"_s, u"30000-31000"_s}));
        QCOMPARE(kept, (QList<bool>{true, false, true, false}));

        // The kept pause is cut again, by the list's own switch.
        await(m->setKeep(false, u"10000-12000"_s));
        QCOMPARE(m->lastError(), std::nullopt);
        QVERIFY(!m->pauses()[0].isKept);
        // Cutting 10-12 out of the kept 0-14 splits it into 0-10, 10-12 and 12-14, which puts the
        // removed part at index 1.
        QVERIFY(fileJson(m_path)["segments"][1]["keep"] == false);
        QVERIFY(fileJson(m_path)["segments"][1]["start_s"] == 10.0);

        // A cut that removes a longer stretch around it: the old window lies in no kept content.
        follow(cuts::document(Json::array(
            {segment(true, 0, 9, {0, 8}), segment(false, 9, 13, nullptr), segment(true, 13, 40, {9, 39})})));
        ids.clear();
        for (const PauseMapModel::PauseRow &row : m->pauses())
            ids << row.id;
        // 9-13 is removed as a whole and encloses 10-12, so listing both would show the same
        // stretch twice.
        QVERIFY2(!ids.contains(u"10000-12000"_s) && ids.contains(u"9000-13000"_s),
                 qPrintable(ids.join(u' ')));
    }

    // The analysis does not say whether a kept pause was a filler, and the kept cut no longer
    // does: the transcript's filler marks tell, for the list built from the cut as for the one
    // that reads it first; a filler cut again by its switch is cut as a filler.
    void aKeptPauseKeepsItsKindInAFreshList_data()
    {
        QTest::addColumn<QByteArray>("transcript");
        QTest::addColumn<QString>("kind");
        QTest::newRow("a filler word in it")
            << QByteArray(R"({"words": [{"word": "um", "start": 20.3, "end": 20.7, "filler": true}]})")
            << u"filler"_s;
        // The mark is the string "yes" instead of the boolean true and does not count, so the
        // pause is listed as a silence.
        QTest::newRow("a word not marked a filler")
            << QByteArray(R"({"words": [{"word": "so", "start": 20.3, "end": 20.7, "filler": "yes"}]})")
            << u"silence"_s;
        // A lone brace is no valid JSON. A transcript that cannot be parsed must not stop the
        // list; the pause falls back to a silence.
        QTest::newRow("no readable transcript") << QByteArray("{") << u"silence"_s;
    }
    void aKeptPauseKeepsItsKindInAFreshList()
    {
        QFETCH(QByteArray, transcript);
        QFETCH(QString, kind);
        const project::Reason reason =
            kind == u"filler"_s ? project::Reason::filler : project::Reason::silence;
        // The transcript lies in the cut's folder and has to be there before the model is built.
        QVERIFY(test::writeFile(m_dir->filePath(u"transcript.clean.json"_s), transcript));
        // The filler at 20-21 s was kept by a judge: the content before it took it in.
        Json cut = standardCut();
        // Dropping the removed filler leaves a hole at 20-21, which the next line closes by
        // stretching the content 12-20 to 21. Index 2 lies before the erased element and is not
        // shifted.
        cut["segments"].erase(cut["segments"].begin() + 3);
        cut["segments"][2]["end_s"] = 21.0;
        // The entry now has the exact bounds 20-21 in place of 20.1-21, so its row gets the id
        // "20000-21000".
        Json kept = entry(20, 21, "ambiguous", "keep");
        kept["decided_by"] = "claude-terminal";
        cut["pause_analysis"]["pauses"][1] = kept;

        const auto built = model(cut);
        // The kind may arrive some time after construction and there is no operation to await, so
        // this polls while events are processed.
        QTRY_COMPARE(built->pauses()[1].reason, reason);
        QCOMPARE(built->pauses()[1].id, u"20000-21000"_s);
        QVERIFY(built->pauses()[1].isKept);
        // A list made before anybody kept it reads the kind on its first read of the file.
        Json before = cut;
        // Without this entry nothing in the cut tells of a pause at 20-21, so the second row of
        // the older list is the retake.
        before["pause_analysis"]["pauses"].erase(before["pause_analysis"]["pauses"].begin() + 1);
        const auto older = model(before);
        QVERIFY(older->pauses()[1].id != u"20000-21000"_s);
        // Building the older list has put its own cut on disk. Writing the newer one back gives
        // that list something to discover, and also makes the file agree again with the first
        // model, which is toggled below.
        QVERIFY(cuts::write(m_path, cut));
        await(older->reloadFromDisk());
        QCOMPARE(older->pauses()[1].reason, reason);

        await(built->setKeep(false, u"20000-21000"_s));
        QCOMPARE(built->lastError(), std::nullopt);
        // Cutting 20-21 out of the content 12-21 puts the removed segment back at index 3, with
        // the kind the transcript gave it.
        QCOMPARE(fileJson(m_path)["segments"][3]["reason"].get<std::string>(), kind.toStdString());
    }

    // A fresh list (built from a cut, or its first read of the file) shows the pauses the cut's
    // analysis records as kept by the user or a judge, beside the removed ones; the engine's own
    // keeps and pauses that lie across removed content are no rows. Such a row is cut again by
    // its switch.
    void aFreshListShowsThePausesAPersonOrAJudgeKept_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<QString>("decision");
        QTest::addColumn<QString>("decidedBy");
        QTest::addColumn<bool>("listed");
        QTest::newRow("kept in the app") << 14.0 << 15.0 << u"keep"_s << u"app"_s << true;
        QTest::newRow("kept by a judge") << 14.0 << 15.0 << u"keep"_s << u"mlx:qwen2.5-vl"_s << true;
        QTest::newRow("kept by the terminal assistant")
            << 14.0 << 15.0 << u"keep"_s << u"claude-terminal"_s << true;
        // Same window and decision as the rows above: the decider alone keeps this one out of the
        // list.
        QTest::newRow("kept by the engine") << 14.0 << 15.0 << u"keep"_s << u"mechanical"_s << false;
        QTest::newRow("cut in the app") << 14.0 << 15.0 << u"cut"_s << u"app"_s << false;
        // Half of this pause lies in the kept 0-10 and half in the removed 10-12, so it cannot be
        // shown as kept.
        QTest::newRow("across removed content") << 9.5 << 10.5 << u"keep"_s << u"app"_s << false;
    }
    void aFreshListShowsThePausesAPersonOrAJudgeKept()
    {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(QString, decision);
        QFETCH(QString, decidedBy);
        QFETCH(bool, listed);
        Json cut = standardCut();
        // The temporary byte array lives until the end of the statement, long enough for entry()
        // to copy the text into the Json.
        Json kept = entry(start, end, "dead-air", decision.toUtf8().constData());
        kept["decided_by"] = decidedBy.toStdString();
        // Index 1 is relied on by the checks of the analysis entry further down.
        cut["pause_analysis"]["pauses"].insert(cut["pause_analysis"]["pauses"].begin() + 1, kept);
        const QString id = cut::segmentId(start, end);
        const auto ids = [](const QList<PauseMapModel::PauseRow> &rows) {
            QStringList list;
            for (const PauseMapModel::PauseRow &row : rows)
                list << row.id;
            return list;
        };
        const QStringList expected =
            listed ? QStringList{u"10000-12000"_s, id, u"20000-21000"_s, u"30000-31000"_s}
                   : QStringList{u"10000-12000"_s, u"20000-21000"_s, u"30000-31000"_s};

        const auto built = model(cut);
        QCOMPARE(ids(built->pauses()), expected);
        // Built from an older cut, the list takes them in on its first read of the file.
        const auto older = model(standardCut());
        // The older model has just written the standard cut over the file, so the cut under test
        // has to go back before the reload.
        QVERIFY(cuts::write(m_path, cut));
        await(older->reloadFromDisk());
        QCOMPARE(ids(older->pauses()), expected);
        // What follows switches the row, which exists for listed pauses only.
        if (!listed)
            return;
        QVERIFY(older->pauses()[1].isKept);
        QCOMPARE(older->pauses()[1].decidedBy, std::optional<QString>(decidedBy));

        await(older->setKeep(false, id));
        QCOMPARE(older->lastError(), std::nullopt);
        QVERIFY(!older->pauses()[1].isKept);
        const Json json = fileJson(m_path);
        // Cutting 14-15 splits the content 12-20 into 12-14, 14-15 and 15-20. After 0-10 and
        // 10-12, the removed part is at index 3.
        QVERIFY(json["segments"][3]["keep"] == false);
        QVERIFY(json["segments"][3]["start_s"] == start);
        QVERIFY(json["segments"][3]["end_s"] == end);
        QVERIFY(json["pause_analysis"]["pauses"][1]["decision"] == "cut");
        QVERIFY(json["pause_analysis"]["pauses"][1]["decided_by"] == "app");
        // The row now comes from a removed segment instead of a kept entry, and the list of ids
        // has to stay the same.
        await(older->reloadFromDisk());
        QCOMPARE(ids(older->pauses()), expected);
        QVERIFY(!older->pauses()[1].isKept);
    }

    // A pause whose neighbour before it is removed too is merged into the content after it, so
    // its row never reads "kept" while it stays cut.
    void keepingUsesTheFollowingContentWhenThePrecedingIsRemoved()
    {
        const auto m = model(cuts::document(
            Json::array({segment(true, 0, 10, {0, 9}), segment(false, 10, 11, nullptr, "retake"),
                         segment(false, 11, 12, nullptr), segment(true, 12, 20, {10, 19})})));
        await(m->setKeep(true, u"11000-12000"_s));
        QCOMPARE(m->lastError(), std::nullopt);
        const Json json = fileJson(m_path);
        // The four segments become three: 11-12 goes into the content after it, which now starts
        // at 11, and the retake 10-11 stays removed.
        QCOMPARE(json["segments"].size(), 3u);
        QVERIFY(json["segments"][1]["keep"] == false);
        QVERIFY(json["segments"][2]["start_s"] == 11.0);
        // The retake has no word-loss note and so no row, which makes the pause row 0.
        QVERIFY(m->pauses()[0].isKept);
    }

    void keepingAPauseWithoutKeptNeighbourIsRefused_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("reason");
        // The first pause has nothing before it and a retake after it; the second lies between two
        // retakes. Each case has its own message, and the model puts "The cut could not be saved:
        // " in front.
        QTest::newRow("leading")
            << u"0-1000"_s
            << u"cannot keep the leading pause '0-1000': no preceding content segment to absorb it into"_s;
        QTest::newRow("between removed")
            << u"11000-12000"_s
            << u"cannot keep the pause '11000-12000': no kept segment next to it to absorb it into"_s;
    }

    void keepingAPauseWithoutKeptNeighbourIsRefused()
    {
        QFETCH(QString, id);
        QFETCH(QString, reason);
        const auto m = model(cuts::document(
            Json::array({segment(false, 0, 1, nullptr), segment(false, 1, 2, nullptr, "retake"),
                         segment(true, 2, 10, {0, 9}), segment(false, 10, 11, nullptr, "retake"),
                         segment(false, 11, 12, nullptr), segment(false, 12, 13, nullptr, "retake"),
                         segment(true, 13, 20, {10, 19})})));
        // The raw bytes are compared, so even a rewrite with equal content would fail the test.
        const QByteArray before = readFile(m_path);
        await(m->setKeep(true, id));
        QCOMPARE(m->lastErrorText(), u"The cut could not be saved: "_s + reason);
        QCOMPARE(readFile(m_path), before);
        // The three retakes carry no note and make no rows, so the two pauses are rows 0 and 1.
        QVERIFY(!m->pauses()[id == u"0-1000"_s ? 0 : 1].isKept);
    }

    void keepingAProtectedPauseIsRefusedWithAReason()
    {
        Json cut = standardCut();
        // The span covers 10.5-11, only a part of the pause 10-12. That is enough to protect the
        // whole pause.
        cut["audit"]["force_cut_spans"] = Json::array({cuts::span(10.5, 11)});
        const auto m = model(cut);
        const QByteArray before = readFile(m_path);
        await(m->setKeep(true, u"10000-12000"_s));
        QCOMPARE(
            m->lastErrorText(),
            u"This pause lies in a passage you removed or redacted, so it stays cut. Nothing was changed."_s);
        QCOMPARE(readFile(m_path), before);
        QVERIFY(!m->pauses()[0].isKept);
    }

    // The silence now ends at 12.5 on disk, so the id the caller toggles no longer names a removed
    // window. The toggle must not guess which one was meant: it leaves the file alone and reloads
    // the list, whose first row then has the new bounds.
    void aStaleListRefusesAndRefreshes()
    {
        const auto m = model(standardCut());
        Json outside = standardCut();
        outside["segments"][1]["end_s"] = 12.5;
        outside["segments"][2]["start_s"] = 12.5;
        QVERIFY(cuts::write(m_path, outside));
        const QByteArray before = readFile(m_path);
        await(m->setKeep(true, u"10000-12000"_s));
        QCOMPARE(m->lastErrorText(), kStale);
        QCOMPARE(readFile(m_path), before);
        QCOMPARE(m->pauses()[0].id, u"10000-12500"_s);
    }

    // A change that leaves the windows as they were does not make the list stale. The write has to
    // start from the file's content; starting from the model's own copy would drop the other
    // writer's audit value.
    void anOutsideChangeOfTheAuditIsAdopted()
    {
        const auto m = model(standardCut());
        Json outside = standardCut();
        outside["audit"]["proposed_by"] = "someone else";
        QVERIFY(cuts::write(m_path, outside));
        await(m->setKeep(false, u"10000-12000"_s)); // already cut: rewritten, stamped
        QCOMPARE(m->lastError(), std::nullopt);
        const Json json = fileJson(m_path);
        QVERIFY(json["audit"]["proposed_by"] == "someone else");
        QVERIFY(json["pause_analysis"]["pauses"][0]["decided_by"] == "app");
    }

    void aCarriedWindowSplitsTheWordsOfItsSegment()
    {
        const auto m = model(
            cuts::document(Json::array({segment(true, 0, 10, {0, 9}), segment(true, 10, 13, {10, 12}),
                                        segment(false, 13, 14, nullptr), segment(true, 14, 20, {13, 19}),
                                        segment(false, 20, 21, nullptr), segment(true, 21, 30, {20, 29})})));
        await(m->setKeep(true, u"13000-14000"_s));
        QCOMPARE(m->lastError(), std::nullopt);
        // Another writer merges the content around the kept pause.
        QVERIFY(cuts::write(
            m_path,
            cuts::document(Json::array({segment(true, 0, 10, {0, 9}), segment(true, 10, 20, {10, 19}),
                                        segment(false, 20, 21, nullptr), segment(true, 21, 30, {20, 29})}))));
        await(m->setKeep(false, u"13000-14000"_s));
        QCOMPARE(m->lastError(), std::nullopt);
        const Json segments = fileJson(m_path)["segments"];
        // The merged segment 10-20 holds words 10 to 19. Cutting 13-14 out again divides them into
        // 10-12 before the pause and 13-19 after it, with no word lost or in both parts, and the
        // removed segment holds none.
        QVERIFY(segments[1]["word_idx_range"] == Json::array({10, 12}));
        QVERIFY(segments[2]["keep"] == false);
        QVERIFY(segments[2]["snapped_to_silence"] == true);
        QVERIFY(segments[2]["word_idx_range"].is_null());
        QVERIFY(segments[3]["word_idx_range"] == Json::array({13, 19}));
    }

    void cuttingAtTheStartOfASegmentKeepsItsWords()
    {
        const auto m =
            model(cuts::document(Json::array({segment(true, 0, 10, {0, 9}), segment(false, 10, 11, nullptr),
                                              segment(true, 11, 20, {10, 19})})));
        await(m->setKeep(true, u"10000-11000"_s));
        QVERIFY(cuts::write(m_path, cuts::document(Json::array(
                                        {segment(true, 0, 10, {0, 9}), segment(true, 10, 20, {10, 19})}))));
        await(m->setKeep(false, u"10000-11000"_s));
        QCOMPARE(m->lastError(), std::nullopt);
        const Json segments = fileJson(m_path)["segments"];
        // The pause starts where the segment starts, so nothing is left before it. No empty
        // segment of 0 s is made, which gives three segments instead of four, and the part after
        // the pause takes all ten words.
        QCOMPARE(segments.size(), 3u);
        QVERIFY(segments[1]["keep"] == false);
        QVERIFY(segments[2]["word_idx_range"] == Json::array({10, 19}));

        await(m->reloadFromDisk());
        await(m->setKeep(true, u"1-2"_s));
        QCOMPARE(m->lastErrorText(), u"no pause found for id '1-2'"_s);
    }

    // The cut file must not be written again after someone removed it.
    void aMissingFileIsNotRecreated()
    {
        const auto m = model(standardCut());
        // The model still holds the complete cut in memory and would be able to write it out, so
        // the check that the file stays absent matters.
        QVERIFY(QFile::remove(m_path));
        await(m->setKeep(true, u"10000-12000"_s));
        QCOMPARE(m->lastErrorText(), u"edit.edl.json can no longer be read: nothing was changed."_s);
        QVERIFY(!QFile::exists(m_path));
    }

    void togglesRunInCallOrder()
    {
        const auto m = model(standardCut());
        QSignalSpy finished(m.get(), &cut::SingleSegmentEditor::operationFinished);
        // None of the three calls is awaited, so they queue up. The second has to undo what the
        // first wrote, and the third has to work on the file the second left.
        m->setKeep(true, u"10000-12000"_s);
        m->setKeep(false, u"10000-12000"_s);
        m->setKeep(true, u"20000-21000"_s);
        // The signal comes once for each finished operation, so the file is not read before all
        // three are through.
        QTRY_COMPARE(finished.count(), 3);
        QCOMPARE(m->lastError(), std::nullopt);
        const Json segments = fileJson(m_path)["segments"];
        QVERIFY(segments[1]["keep"] == false); // cut again by the second toggle
        QVERIFY(segments[1]["start_s"] == 10.0);
        QVERIFY(segments[2]["end_s"] == 21.0); // the filler was merged into the content before it
    }

    void theWriteGateRefusesOtherOwners()
    {
        const auto m = model(standardCut());
        const QUuid run = QUuid::createUuid();
        // The claim is made for the folder, by a run the model knows nothing of, so the toggle
        // below is refused.
        project::EDLWriteGate::claim(m_dir->path(), run);
        const QByteArray before = readFile(m_path);
        await(m->setKeep(true, u"10000-12000"_s));
        QCOMPARE(m->lastErrorText(), u"Waits until the automatic cut is done."_s);
        QCOMPARE(readFile(m_path), before);
        // Once the model acts for the run that holds the claim, the same toggle goes through.
        m->setEditOwner(project::EDLWriteGate::Owner::run(run));
        await(m->setKeep(true, u"10000-12000"_s));
        QCOMPARE(m->lastError(), std::nullopt);
        // The claim is held outside the model and does not end with it, so the test gives it back
        // itself.
        project::EDLWriteGate::release(m_dir->path(), run);
    }

    void visionSuggestionsNeedExactMatchesInOlderContracts_data()
    {
        QTest::addColumn<QString>("contract");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<bool>("inexactApplied");
        // The column "inexactApplied" concerns the second pause alone; the first matches its entry
        // exactly and is kept in every row. An inexact match is applied under contract 1.6, but
        // not under 1.4, without a contract, or when the audit marks unmarked legacy cuts.
        QTest::newRow("1.6") << u"1.6"_s << false << true;
        QTest::newRow("1.4") << u"1.4"_s << false << false;
        QTest::newRow("none") << QString() << false << false;
        QTest::newRow("legacy unmarked") << u"1.6"_s << true << false;
    }

    void visionSuggestionsNeedExactMatchesInOlderContracts()
    {
        QFETCH(QString, contract);
        QFETCH(bool, legacy);
        QFETCH(bool, inexactApplied);
        Json cut = cuts::document(
            Json::array({segment(true, 0, 10, {0, 9}), segment(false, 10, 12, nullptr),
                         segment(true, 12, 20, {10, 19}), segment(false, 20, 21, nullptr),
                         segment(true, 21, 30, {20, 29})}),
            Json::array(), Json::array(),
            contract.isEmpty() ? std::nullopt : std::optional<std::string>(contract.toStdString()));
        if (legacy)
            cut["audit"]["legacy_unmarked_cuts"] = true;
        // Both entries say "keep" while their segments are still removed, which is what makes them
        // suggestions to apply. The first has the exact bounds of its window; the second shares
        // 0.8 s with the window 20-21.
        cut["pause_analysis"] = {{"pauses", Json::array({entry(10, 12, "ambiguous", "keep"),
                                                         entry(20.2, 21.3, "ambiguous", "keep")})}};
        const auto m = model(cut);
        // Called without a cut, so the suggestions come from the model's own analysis.
        await(m->applyVisionSuggestions());
        QCOMPARE(m->lastError(), std::nullopt);
        const QList<PauseMapModel::PauseRow> rows = m->pauses();
        QVERIFY(rows[0].isKept);
        QCOMPARE(rows[1].isKept, inexactApplied);
        // Suggestions carry their own provenance.
        QVERIFY(fileJson(m_path)["pause_analysis"]["pauses"][0]["decided_by"] == "mechanical");
    }

    void suggestionsFromAFreshCut()
    {
        const auto m = model(standardCut());
        Json fresh = standardCut();
        fresh["pause_analysis"]["pauses"][0]["decision"] = "keep";
        QVERIFY(cuts::write(m_path, fresh));
        // The model was built from a cut whose entry says "cut"; the "keep" is found only in the
        // file and in the cut handed over. The row turning to kept shows that the newer
        // suggestions were used.
        await(m->applyVisionSuggestions(decoded(fresh)));
        QCOMPARE(m->lastError(), std::nullopt);
        QVERIFY(m->pauses()[0].isKept);
    }

    void anUnreadableFileRefusesEverything()
    {
        const auto m = model(standardCut());
        QVERIFY(writeFile(m_path, "{"));
        await(m->reloadFromDisk());
        QCOMPARE(m->lastErrorText(), u"edit.edl.json can no longer be read: nothing was changed."_s);
        await(m->setKeep(true, u"10000-12000"_s));
        // The parser's own words stand between the brackets, so only the beginning and the end of
        // the message are compared.
        QVERIFY(m->lastErrorText().startsWith(u"edit.edl.json changed on disk and cannot be read ("_s));
        QVERIFY(m->lastErrorText().endsWith(u"). Nothing was changed."_s));
        // The broken file has to stay as it is, since writing the model's copy over it would
        // destroy what the other writer left.
        QCOMPARE(readFile(m_path), QByteArray("{"));
    }

    void loadingFromAFile()
    {
        QVERIFY(cuts::write(m_path, standardCut()));
        PauseMapModel::Loaded loaded =
            await(PauseMapModel::loadingFrom(support::EditFolder::holding(m_path)));
        QVERIFY(loaded.model);
        QCOMPARE(loaded.model->pauses().size(), 3);
        // The folder does not exist, so loading ends with no model and a text that says why.
        loaded = await(PauseMapModel::loadingFrom(support::EditFolder(m_dir->filePath(u"missing"_s))));
        QVERIFY(!loaded.model);
        QVERIFY(!loaded.error.isEmpty());
    }
};

// The class has Q_OBJECT and is defined in a .cpp file, so the code moc generates for it has to be
// included here, after the definition.
LUMVARDE_TEST(PauseMapModelTest)
#include "PauseMapModelTest.moc"
