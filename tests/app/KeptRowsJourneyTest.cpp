#include "AppTestSupport.h"
#include "CutFixtures.h"
#include "TestMain.h"

#include "cut/SingleSegmentEditor.h"
#include "review/ReviewSession.h"
#include "support/EditFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstdio>

using namespace Qt::StringLiterals;
using lumvarde::test::click;
using lumvarde::test::findItem;
using lumvarde::test::findShownItem;
using lumvarde::test::press;
using lumvarde::test::saveScreenshot;
using lumvarde::test::TestApp;
using lumvarde::test::visibleTexts;
namespace cuts = lumvarde::test::cuts;
using cuts::Json;
using cuts::segment;

namespace {

Json anomalyEntry(double start, double end)
{
    return {{"start_s", start},
            {"end_s", end},
            {"confidence", 0.9},
            {"class", "door-slam"},
            {"source", "audio-scan:bang"},
            {"overlaps_speech", false},
            {"decision", "cut"},
            {"decided_by", "mechanical"}};
}

// The same clip, two words in each stretch of content, with a door slam heard from `start` to
// `end` that the engine cut at 1-2 s.
Json noiseCut(double start, double end)
{
    Json cut =
        cuts::document(Json::array({segment(true, 0, 1, {0, 1}), segment(false, 1, 2, nullptr, "anomaly"),
                                    segment(true, 2, 6, {2, 3})}));
    cut["source"]["path"] = "Talk.mov";
    cut["audit"]["cut_grade"] = "standard";
    cut["anomaly_analysis"] = {{"entries", Json::array({anomalyEntry(start, end)})}};
    return cut;
}

// The same clip with an "um" at 1.1-1.9 s that the engine cuts as a filler from 1 to 2 s.
Json fillerCut()
{
    Json cut = cuts::document(Json::array(
        {segment(true, 0, 1, {0, 0}), segment(false, 1, 2, nullptr, "filler"), segment(true, 2, 6, {2, 3})}));
    cut["source"]["path"] = "Talk.mov";
    cut["audit"]["cut_grade"] = "standard";
    cut["pause_analysis"] = {{"pauses", Json::array({cuts::silencePause(1, 2)})}};
    return cut;
}

// Its words, as the engine's cleaning marked them.
constexpr const char *kFillerTranscript = R"({"words": [{"word": "hello", "start": 0.2, "end": 0.8},
                                                        {"word": "um", "start": 1.1, "end": 1.9, "filler": true},
                                                        {"word": "there", "start": 2.2, "end": 2.8},
                                                        {"word": "again", "start": 4.3, "end": 5.0}]})";

// The words the engine's re-run reads: one in each stretch of content.
constexpr const char *kTranscript = R"({"words": [{"word": "hello", "start": 0.2, "end": 0.8},
                                                  {"word": "there", "start": 2.2, "end": 2.8},
                                                  {"word": "again", "start": 4.3, "end": 5.0}]})";

// A clip whose "um" at 2.2-3.0 s the recogniser was unsure of: the engine kept it, and offers it.
constexpr const char *kUnsureFillerTranscript =
    R"({"words": [{"word": "hello", "start": 0.2, "end": 0.8},
                  {"word": "um", "start": 2.2, "end": 3.0, "filler": true, "confidence": 0.2},
                  {"word": "there", "start": 3.4, "end": 3.9},
                  {"word": "again", "start": 4.3, "end": 5.0}]})";

// The engine's cut of that clip: the "um" kept in the stretch 2-6 s, and offered.
Json offeredFillerCut()
{
    Json cut = cuts::document(Json::array(
        {segment(true, 0, 1, {0, 0}), segment(false, 1, 2, nullptr), segment(true, 2, 6, {1, 3})}));
    cut["source"]["path"] = "Talk.mov";
    cut["transcript_ref"] = "transcript.clean.json";
    cut["audit"]["cut_grade"] = "standard";
    cut["audit"]["removed_words_guard"] = {
        {"k", 12},
        {"auto_kept_spans",
         Json::array({{{"start_s", 2.2}, {"end_s", 3.0}, {"word_count", 1}, {"preview", "um"}}})}};
    cut["pause_analysis"] = {{"pauses", Json::array({cuts::silencePause(1, 2)})}};
    return cut;
}

// Two words, a noise at 3.0-3.4 s, then six words: the speech lies unevenly about the noise.
constexpr const char *kUnevenTranscript = R"({"words": [{"word": "one", "start": 0.1, "end": 0.3},
                                                       {"word": "two", "start": 0.35, "end": 0.6},
                                                       {"word": "three", "start": 4.0, "end": 4.25},
                                                       {"word": "four", "start": 4.3, "end": 4.55},
                                                       {"word": "five", "start": 4.6, "end": 4.85},
                                                       {"word": "six", "start": 4.9, "end": 5.15},
                                                       {"word": "seven", "start": 5.2, "end": 5.45},
                                                       {"word": "eight", "start": 5.5, "end": 5.75}]})";

// The cut the engine made again with the noise kept by the user: one stretch over all eight
// words, the keep recorded in the noise analysis.
Json keptNoiseCut()
{
    Json entry = anomalyEntry(3.0, 3.4);
    entry["decision"] = "keep";
    entry["decided_by"] = "app";
    Json cut = cuts::document(Json::array({segment(true, 0, 6, {0, 7})}));
    cut["source"]["path"] = "Talk.mov";
    cut["transcript_ref"] = "transcript.clean.json";
    cut["audit"]["cut_grade"] = "standard";
    cut["anomaly_analysis"] = {{"entries", Json::array({entry})}};
    return cut;
}

// "0:05" as seconds.
int seconds(const QString &clock)
{
    const QStringList parts = clock.split(u':');
    return parts.size() == 2 ? parts[0].toInt() * 60 + parts[1].toInt() : -1;
}

// The word indices the cut keeps.
QSet<int> keptWords(const Json &cut)
{
    QSet<int> kept;
    for (const Json &s : cut["segments"]) {
        if (s["keep"] == true && s["word_idx_range"].is_array()) {
            for (int i = s["word_idx_range"][0].get<int>(); i <= s["word_idx_range"][1].get<int>(); ++i)
                kept.insert(i);
        }
    }
    return kept;
}

} // namespace

// A pause or a noise the user, a judge or another program kept stays in the review's list,
// marked kept, and its switch cuts it again; also after a restart, which finds it in the cut.
// Each case starts the whole application over its own home folder; about 40 s in all.
class KeptRowsJourneyTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<lumvarde::test::TempDir> m_home;
    std::unique_ptr<TestApp> m_app;
    QQuickWindow *m_window = nullptr;
    QString m_id;

    // The application, started (again) over the test's home folder.
    bool start()
    {
        m_window = nullptr;
        m_app.reset();
        TestApp::Options options = TestApp::configured();
        options.home = m_home->path();
        m_app = std::make_unique<TestApp>(options);
        // The cut is the test's own: no automatic run replaces it.
        m_app->settings()->autoCut()->setAutoCutOnImport(false);
        m_window = m_app->showMainWindow();
        if (!m_window)
            return false;
        m_window->resize(1100, 720);
        return true;
    }

    // The six-second clip "Talk.mov", imported as a project; whether it came in.
    [[nodiscard]] bool importTalk()
    {
        const QString clip = lumvarde::test::makeTestClip(m_home->path(), u"Talk.mov"_s, 6);
        if (clip.isEmpty())
            return false;
        lumvarde::test::await(m_app->store()->importForCutting({clip}));
        m_id = m_app->store()->state()->selectedProjectID().text();
        return !m_id.isEmpty();
    }

    [[nodiscard]] QString cutPath() const { return lumvarde::support::EditFolder(m_id).cut(); }

    [[nodiscard]] lumvarde::review::ReviewSession *session() const
    {
        QQuickItem *loader = findShownItem(m_window, u"workspace.review"_s);
        QQuickItem *screen = loader ? loader->property("item").value<QQuickItem *>() : nullptr;
        return screen ? screen->property("session").value<lumvarde::review::ReviewSession *>() : nullptr;
    }

    // Waits until every model of the review holds the cut now on disk.
    bool followed() const
    {
        lumvarde::review::ReviewSession *review = session();
        if (!review)
            return false;
        lumvarde::test::await(review->followCut());
        return true;
    }

    // From the review's overview to the adjust sheet of a step, as the user clicks.
    bool openSheet(int phase)
    {
        if (!QTest::qWaitFor([&] { return findShownItem(m_window, u"workspace.review"_s) != nullptr; }))
            return false;
        QQuickItem *all = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (all = findShownItem(m_window, u"cockpit.allSteps"_s)) != nullptr; }))
            return false;
        press(all);
        return lumvarde::test::openSheet(m_window, phase);
    }

    // The row of a pause or noise in the open sheet, none while the sheet lists no such row.
    [[nodiscard]] QQuickItem *row(const QString &id) const { return findShownItem(m_window, u"row_"_s + id); }

    [[nodiscard]] QQuickItem *keepSwitch(const QString &id) const
    {
        QQuickItem *found = row(id);
        return found ? findItem(found, u"keepSwitch"_s) : nullptr;
    }

    // Whether the row is listed and shows the pause or noise kept (or cut).
    [[nodiscard]] bool shows(const QString &id, bool kept) const
    {
        QQuickItem *toggle = keepSwitch(id);
        if (!toggle || toggle->property("checked").toBool() != kept)
            return false;
        const QStringList texts = visibleTexts(row(id));
        return texts.contains(kept ? u"kept"_s : u"cut"_s) || texts.contains(kept ? u"Keep"_s : u"Cut"_s);
    }

    // The reason the row of a pause names ("Filler", "Silence").
    [[nodiscard]] bool named(const QString &id, const QString &reason) const
    {
        QQuickItem *found = row(id);
        return found && visibleTexts(found).contains(reason);
    }

    // Presses "Get suggestions" in the open pause sheet, the frames allowed to go to the
    // assistant (Settings › Assistant) as the judge asks first; its bar, none when it is missing.
    QQuickItem *getSuggestions() const
    {
        m_app->settings()->assistant()->setCopilotSendsFrames(true);
        QQuickItem *head = findShownItem(m_window, u"judgeBar.head"_s);
        QQuickItem *action = head ? findItem(head, u"bar.action"_s) : nullptr;
        if (!action || !QTest::qWaitFor([&] { return action->isEnabled(); }))
            return nullptr;
        press(action);
        return head;
    }

    [[nodiscard]] bool closeSheet() const
    {
        QQuickItem *close = findShownItem(m_window, u"sheetClose"_s);
        if (!close)
            return false;
        press(close);
        return QTest::qWaitFor([&] { return findShownItem(m_window, u"sheetContent"_s) == nullptr; });
    }

    // A duration the cockpit's header shows ("remaining", "cutOut", "total").
    [[nodiscard]] QString statValue(const QString &name) const
    {
        QQuickItem *stat = findItem(m_window, u"cockpit.stat."_s + name);
        QQuickItem *value = stat ? findItem(stat, u"value"_s) : nullptr;
        return value ? value->property("text").toString() : QString();
    }

    // Opens the banner of the passages the engine kept.
    [[nodiscard]] bool openBanner() const
    {
        QQuickItem *banner = nullptr;
        if (!QTest::qWaitFor([&] { return (banner = findShownItem(m_window, u"guardBanner"_s)) != nullptr; }))
            return false;
        QQuickItem *toggle = findItem(banner, u"bannerToggle"_s);
        if (!toggle)
            return false;
        press(toggle);
        return true;
    }

    // The button of a passage the banner offers, none while the banner does not show it.
    [[nodiscard]] QQuickItem *offer(const QString &id) const
    {
        return findShownItem(m_window, u"spanCut_"_s + id);
    }

    // Whether the banner shows the passage with this button and state ("Cut" and "kept", or
    // "Keep" and "cut").
    [[nodiscard]] bool offers(const QString &id, const QString &action, const QString &state) const
    {
        QQuickItem *button = offer(id);
        QQuickItem *line = button ? button->parentItem() : nullptr;
        return line && button->property("text").toString() == action && visibleTexts(line).contains(state);
    }

    [[nodiscard]] QString shownText(const QString &name) const
    {
        QQuickItem *item = findShownItem(m_window, name);
        return item ? item->property("text").toString() : QString();
    }

    // Whether the cut on disk removes the stretch with these bounds.
    [[nodiscard]] bool cutOnDisk(double start, double end) const
    {
        if (!QFileInfo::exists(cutPath()))
            return false;
        const Json cut = cuts::fileJson(cutPath());
        for (const Json &s : cut["segments"]) {
            if (s["keep"] == false && s["start_s"] == start && s["end_s"] == end)
                return true;
        }
        return false;
    }

private Q_SLOTS:
    void init() { m_home = std::make_unique<lumvarde::test::TempDir>(); }

    void cleanup()
    {
        m_window = nullptr;
        m_app.reset();
        m_home.reset();
    }

    void aKeptRowStaysUntilItsSwitchCutsIt_data()
    {
        QTest::addColumn<bool>("noise");
        // "switch", "suggestions", "outside" (another program rewrites the cut) or "restart".
        QTest::addColumn<QString>("keptBy");
        // What the pause sheet counts once the row is kept; empty for noise.
        QTest::addColumn<QString>("counts");
        // Where the engine heard the noise: its cut reaches a little further.
        QTest::addColumn<double>("heardFrom");
        QTest::addColumn<double>("heardTo");
        QTest::newRow("pause, its switch") << false << u"switch"_s << u"1 kept · 1 cut"_s << 1.0 << 2.0;
        QTest::newRow("pause, suggestions") << false << u"suggestions"_s << u"2 kept · 0 cut"_s << 1.0 << 2.0;
        QTest::newRow("pause, another program") << false << u"outside"_s << u"1 kept · 1 cut"_s << 1.0 << 2.0;
        QTest::newRow("pause, then a restart") << false << u"restart"_s << u"1 kept · 1 cut"_s << 1.0 << 2.0;
        QTest::newRow("noise, its switch") << true << u"switch"_s << QString() << 1.0 << 2.0;
        QTest::newRow("noise, then a restart") << true << u"restart"_s << QString() << 1.0 << 2.0;
        QTest::newRow("noise heard inside its cut, then a restart")
            << true << u"restart"_s << QString() << 1.45 << 1.9;
    }
    void aKeptRowStaysUntilItsSwitchCutsIt()
    {
        QFETCH(bool, noise);
        QFETCH(QString, keptBy);
        QFETCH(QString, counts);
        QFETCH(double, heardFrom);
        QFETCH(double, heardTo);
        QString id = u"1000-2000"_s;
        const int phase = noise ? 3 : 2;

        QVERIFY(start());
        QVERIFY(importTalk());
        QVERIFY(cuts::write(cutPath(), noise ? noiseCut(heardFrom, heardTo) : cuts::twoSilencesCut()));
        lumvarde::test::await(m_app->store()->reloadProject(lumvarde::project::ProjectId::fromText(m_id)));
        QVERIFY(openSheet(phase));
        QTRY_VERIFY(shows(id, false));
        if (!noise) {
            QTRY_COMPARE(shownText(u"pausesFound"_s), u"2 pauses found"_s);
            QCOMPARE(shownText(u"keptCut"_s), u"0 kept · 2 cut"_s);
        }

        if (keptBy == u"switch"_s || keptBy == u"restart"_s) {
            press(keepSwitch(id));
            QTRY_VERIFY(QFileInfo::exists(cutPath()) && !cutOnDisk(1, 2));
        } else if (keptBy == u"suggestions"_s) {
            // The judge re-runs the engine's cut over the words, and the sound holds no silence:
            // it keeps every pause, and nothing is left to show the image AI.
            QVERIFY(lumvarde::test::writeFile(lumvarde::support::EditFolder(m_id).cleanTranscript(),
                                              kTranscript));
            QQuickItem *head = getSuggestions();
            QVERIFY(head);
            QTRY_COMPARE_WITH_TIMEOUT(findItem(head, u"bar.status"_s)->property("text").toString(),
                                      u"Suggestions applied: you can still adjust every pause."_s, 120000);
            QVERIFY(!cutOnDisk(1, 2) && !cutOnDisk(3, 4));
        } else if (keptBy == u"outside"_s) {
            // Another program keeps the pause: it writes a new cut file in place of this one.
            Json kept = cuts::twoSilencesCut();
            kept["segments"] = Json::array({segment(true, 0, 2, {0, 0}), segment(true, 2, 3, {1, 1}),
                                            segment(false, 3, 4, nullptr), segment(true, 4, 6, {2, 2})});
            const QString written = cutPath() + u".other"_s;
            QVERIFY(cuts::write(written, kept));
            QCOMPARE(
                std::rename(QFile::encodeName(written).constData(), QFile::encodeName(cutPath()).constData()),
                0);
            QTRY_VERIFY(shows(id, true));
        }
        QVERIFY(followed());

        if (keptBy == u"restart"_s) {
            QVERIFY(start());
            QQuickItem *project = nullptr;
            QTRY_VERIFY((project = findShownItem(m_window, u"library.projectRow."_s + m_id)));
            press(project);
            QVERIFY(openSheet(phase));
            // The kept noise is listed where the engine heard it.
            id = lumvarde::cut::segmentId(heardFrom, heardTo);
        }
        // The row stays, marked kept, once the review took in the cut.
        QTRY_VERIFY(shows(id, true));
        QVERIFY(followed());
        QVERIFY(shows(id, true));
        if (!noise) {
            QCOMPARE(shownText(u"pausesFound"_s), u"2 pauses found"_s);
            QCOMPARE(shownText(u"keptCut"_s), counts);
        }
        saveScreenshot(
            m_window,
            u"kept-row-%1.png"_s.arg(
                QString::fromLatin1(QTest::currentDataTag()).replace(u", "_s, u"-"_s).replace(u' ', u'-')));

        // Cut again by its switch: in the file, and in the row.
        press(keepSwitch(id));
        QTRY_VERIFY(keptBy == u"restart"_s ? cutOnDisk(heardFrom, heardTo) : cutOnDisk(1, 2));
        QVERIFY(followed());
        QTRY_VERIFY(shows(id, false));
        if (!noise)
            QCOMPARE(shownText(u"keptCut"_s),
                     keptBy == u"suggestions"_s ? u"1 kept · 1 cut"_s : u"0 kept · 2 cut"_s);
    }

    void anOfferedPassageIsCutByOnePress_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        // The words of the last stretch of content, 4-6 s.
        QTest::addColumn<int>("lastWords");
        QTest::addColumn<bool>("transcript");
        // What the cut file removes once the passage is cut.
        QTest::addColumn<double>("cutStart");
        QTest::addColumn<double>("cutEnd");
        // The engine kept the middle one of three words, said twice.
        QTest::newRow("a word among three") << 4.5 << 5.5 << 3 << false << 4.5 << 5.5;
        // The engine kept the one word of the stretch 2-3 s; its breathing room goes with it.
        QTest::newRow("the one word of a stretch") << 2.2 << 2.8 << 1 << true << 2.0 << 3.0;
    }

    // A passage the engine kept and offers in the pause sheet's banner is cut by one press: the
    // cut file removes it as a retake, the kept length shrinks, and the banner shows it cut, also
    // after a restart; its button then keeps it again.
    void anOfferedPassageIsCutByOnePress()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(int, lastWords);
        QFETCH(bool, transcript);
        QFETCH(double, cutStart);
        QFETCH(double, cutEnd);
        const QString id = lumvarde::cut::segmentId(from, to);
        QVERIFY(start());
        QVERIFY(importTalk());
        if (transcript)
            QVERIFY(lumvarde::test::writeFile(lumvarde::support::EditFolder(m_id).cleanTranscript(),
                                              kTranscript));
        Json cut = cuts::twoSilencesCut();
        cut["segments"][4]["word_idx_range"] = {2, 1 + lastWords};
        cut["audit"]["removed_words_guard"] = {
            {"k", 3},
            {"auto_kept_spans",
             Json::array({{{"start_s", from}, {"end_s", to}, {"word_count", 1}, {"preview", "again"}}})}};
        QVERIFY(cuts::write(cutPath(), cut));
        lumvarde::test::await(m_app->store()->reloadProject(lumvarde::project::ProjectId::fromText(m_id)));
        QVERIFY(openSheet(2));
        const QString remaining = statValue(u"remaining"_s);
        QCOMPARE(remaining, u"0:04"_s);
        QVERIFY(openBanner());
        QTRY_VERIFY(offers(id, u"Cut"_s, u"kept"_s));

        press(offer(id));
        QTRY_VERIFY(cutOnDisk(cutStart, cutEnd));
        const Json written = cuts::fileJson(cutPath());
        for (const Json &segment : written["segments"]) {
            if (segment["start_s"] == cutStart)
                QCOMPARE(segment["reason"].get<std::string>(), std::string("retake"));
        }
        QVERIFY(followed());
        QTRY_VERIFY(offers(id, u"Keep"_s, u"cut"_s));
        QTRY_COMPARE(statValue(u"remaining"_s), u"0:03"_s);
        QVERIFY(!findShownItem(m_window, u"errorLine"_s));
        // The pause rows are the same two pauses.
        QCOMPARE(shownText(u"pausesFound"_s), u"2 pauses found"_s);
        QVERIFY(!row(id));
        saveScreenshot(m_window, u"offered-passage-cut-%1.png"_s.arg(lastWords));

        QVERIFY(start());
        QQuickItem *project = nullptr;
        QTRY_VERIFY((project = findShownItem(m_window, u"library.projectRow."_s + m_id)));
        press(project);
        QVERIFY(openSheet(2));
        QVERIFY(openBanner());
        QTRY_VERIFY(offers(id, u"Keep"_s, u"cut"_s));

        press(offer(id));
        QTRY_VERIFY(!cutOnDisk(cutStart, cutEnd));
        QVERIFY(followed());
        QTRY_VERIFY(offers(id, u"Cut"_s, u"kept"_s));
        QTRY_COMPARE(statValue(u"remaining"_s), remaining);
        // The stretches are those of the engine's cut again.
        const Json segments = cuts::fileJson(cutPath())["segments"];
        QCOMPARE(segments.size(), cut["segments"].size());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            for (const char *key : {"keep", "start_s", "end_s", "word_idx_range", "reason"})
                QCOMPARE(segments[i][key], cut["segments"][i][key]);
        }
    }

    // A passage the engine offers and the user cut by one press stays cut when the cut is made
    // again at another level: the banner shows it cut, the cut keeps its word out, and the kept
    // length (what the render holds) is shorter than with the passage kept.
    void anOfferedPassageCutByHandStaysCutAtAnotherLevel()
    {
        const QString id = u"2200-3000"_s;
        QVERIFY(start());
        QVERIFY(importTalk());
        QVERIFY(lumvarde::test::writeFile(lumvarde::support::EditFolder(m_id).cleanTranscript(),
                                          kUnsureFillerTranscript));
        QVERIFY(cuts::write(cutPath(), offeredFillerCut()));
        lumvarde::test::await(m_app->store()->reloadProject(lumvarde::project::ProjectId::fromText(m_id)));
        QVERIFY(openSheet(2));
        QVERIFY(openBanner());
        QTRY_VERIFY(offers(id, u"Cut"_s, u"kept"_s));
        press(offer(id));
        QTRY_VERIFY(cutOnDisk(2.0, 3.0));
        QVERIFY(followed());
        QTRY_VERIFY(offers(id, u"Keep"_s, u"cut"_s));

        // Cut level › Gentle › Apply: the engine makes the cut again.
        QVERIFY(closeSheet());
        QVERIFY(lumvarde::test::openSheet(m_window, 1));
        QQuickItem *gentle = nullptr;
        QTRY_VERIFY((gentle = findShownItem(m_window, u"segment0"_s)));
        press(gentle);
        QQuickItem *apply = nullptr;
        QTRY_VERIFY((apply = findShownItem(m_window, u"applyButton"_s)) && apply->isEnabled());
        press(apply);
        QTRY_VERIFY_WITH_TIMEOUT(cuts::fileJson(cutPath())["audit"]["cut_grade"] == "gentle", 120000);
        QVERIFY(followed());
        QVERIFY(!keptWords(cuts::fileJson(cutPath())).contains(1));
        QVERIFY(closeSheet());
        QVERIFY(lumvarde::test::openSheet(m_window, 2));
        // The switches open once the new level's run has ended.
        QTRY_VERIFY_WITH_TIMEOUT(
            !visibleTexts(m_window->contentItem()).join(u'\n').contains(u"being recomputed"_s), 120000);
        QVERIFY(openBanner());
        QTRY_VERIFY(offers(id, u"Keep"_s, u"cut"_s));
        QTRY_VERIFY(shownText(u"bannerLabel"_s).contains(u"1 cut by you"_s));
        saveScreenshot(m_window, u"offered-passage-cut-at-another-level.png"_s);
        const int whileCut = seconds(statValue(u"remaining"_s));

        // Kept again, the video is longer: the cut had taken the passage out.
        press(offer(id));
        QTRY_VERIFY(offers(id, u"Cut"_s, u"kept"_s));
        QVERIFY(keptWords(cuts::fileJson(cutPath())).contains(1));
        QTRY_VERIFY(seconds(statValue(u"remaining"_s)) > whileCut);
        QVERIFY(whileCut > 0);
    }

    // A noise the user kept, found again after a restart in the cut the engine made with it kept,
    // is cut again by its switch: each word stays in the kept piece it was said in, and the cut as
    // text shows the words about the noise.
    void aKeptNoiseCutAgainAfterARestartKeepsEveryWordInPlace()
    {
        const QString id = u"3000-3400"_s;
        QVERIFY(start());
        QVERIFY(importTalk());
        QVERIFY(lumvarde::test::writeFile(lumvarde::support::EditFolder(m_id).cleanTranscript(),
                                          kUnevenTranscript));
        QVERIFY(cuts::write(cutPath(), keptNoiseCut()));

        QVERIFY(start());
        QQuickItem *project = nullptr;
        QTRY_VERIFY((project = findShownItem(m_window, u"library.projectRow."_s + m_id)));
        press(project);
        QVERIFY(openSheet(3));
        QTRY_VERIFY(shows(id, true));
        press(keepSwitch(id));
        QTRY_VERIFY(cutOnDisk(3.0, 3.4));
        QVERIFY(followed());
        QTRY_VERIFY(shows(id, false));
        QStringList ranges;
        const Json written = cuts::fileJson(cutPath());
        for (const Json &s : written["segments"])
            ranges.append(QString::fromStdString(s["word_idx_range"].dump()));
        QCOMPARE(ranges, (QStringList{u"[0,1]"_s, u"null"_s, u"[2,7]"_s}));
        QVERIFY(closeSheet());

        // Cuts as text: every word, the two before the noise and the six after it.
        QQuickItem *list = nullptr;
        QTRY_VERIFY((list = findShownItem(m_window, u"approvalGate.cutList"_s)));
        QQuickItem *words = nullptr;
        QTRY_VERIFY((words = findShownItem(list, u"wordsLine"_s)));
        QTRY_VERIFY(words->property("text").toString().contains(u"two"_s) &&
                    words->property("text").toString().contains(u"three"_s));
        QVERIFY(!findShownItem(list, u"notice"_s));
        saveScreenshot(m_window, u"kept-noise-cut-again-as-text.png"_s);
    }

    // A filler the suggestions kept stays kept, and a filler, when the cut is made again at
    // another level, and after a restart; its switch then cuts it again as a filler.
    void aFillerTheSuggestionsKeptStaysAKeptFiller()
    {
        // The local assistant at the edge: a loopback stand-in that keeps every pause it is shown.
        const lumvarde::test::FakeAssistant fake;
        QVERIFY(fake.port() > 0);
        const QString id = u"1000-2000"_s;

        QVERIFY(start());
        fake.choose(*m_app->settings());
        const QString clip = lumvarde::test::makeRoomToneClip(m_home->path(), u"Talk.mov"_s, 6);
        QVERIFY(!clip.isEmpty());
        lumvarde::test::await(m_app->store()->importForCutting({clip}));
        m_id = m_app->store()->state()->selectedProjectID().text();
        QVERIFY(!m_id.isEmpty());
        QVERIFY(lumvarde::test::writeFile(lumvarde::support::EditFolder(m_id).cleanTranscript(),
                                          kFillerTranscript));
        QVERIFY(cuts::write(cutPath(), fillerCut()));
        lumvarde::test::await(m_app->store()->reloadProject(lumvarde::project::ProjectId::fromText(m_id)));
        QVERIFY(openSheet(2));
        QTRY_VERIFY(shows(id, false));
        QVERIFY(named(id, u"Filler"_s));

        QQuickItem *head = getSuggestions();
        QVERIFY(head);
        QQuickItem *status = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (status = findItem(head, u"bar.status"_s)) &&
                status->property("text").toString().startsWith(u"Suggestions applied: 1 pause kept"_s),
            120000);
        QTRY_VERIFY(shows(id, true));
        QVERIFY(named(id, u"Filler"_s));
        QVERIFY(!cutOnDisk(1, 2));

        // The cut made again at another level.
        QVERIFY(closeSheet());
        QVERIFY(lumvarde::test::openSheet(m_window, 1));
        QQuickItem *aggressive = nullptr;
        QTRY_VERIFY((aggressive = findShownItem(m_window, u"segment2"_s)));
        press(aggressive);
        QQuickItem *apply = nullptr;
        QTRY_VERIFY((apply = findShownItem(m_window, u"applyButton"_s)) && apply->isEnabled());
        press(apply);
        QTRY_VERIFY_WITH_TIMEOUT(cuts::fileJson(cutPath())["audit"]["cut_grade"] == "aggressive", 120000);
        QVERIFY(followed());
        QVERIFY(!cutOnDisk(1, 2));
        QVERIFY(closeSheet());
        QVERIFY(lumvarde::test::openSheet(m_window, 2));
        QTRY_VERIFY(shows(id, true));
        QVERIFY(named(id, u"Filler"_s));

        QVERIFY(start());
        QQuickItem *project = nullptr;
        QTRY_VERIFY((project = findShownItem(m_window, u"library.projectRow."_s + m_id)));
        press(project);
        QVERIFY(openSheet(2));
        QTRY_VERIFY(shows(id, true));
        QTRY_VERIFY(named(id, u"Filler"_s));
        saveScreenshot(m_window, u"kept-row-filler-after-restart.png"_s);

        press(keepSwitch(id));
        QTRY_VERIFY(cutOnDisk(1, 2));
        const Json written = cuts::fileJson(cutPath());
        for (const Json &segment : written["segments"]) {
            if (segment["start_s"] == 1 && segment["end_s"] == 2)
                QCOMPARE(segment["reason"].get<std::string>(), std::string("filler"));
        }
    }
};

LUMVARDE_TEST(KeptRowsJourneyTest)
#include "KeptRowsJourneyTest.moc"
