/*
 * Checks what a copilot prompt may carry about a video: sampled pictures, an excerpt of the
 * YouTube draft and a line on the last episode. The tests write cut documents, a warnings ledger
 * and drafts into a temporary folder, run the builder on that folder and compare the resulting
 * context and its prompt text. The rule behind most cases is that nothing lying at a removed or
 * redacted passage, or older than the cut, gets through. That rule is tested when times are
 * chosen, after decoding, when the context is built and again just before sending. File
 * modification times are part of the input, so tests that depend on them set them explicitly after
 * writing.
 */
#include "CutFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "copilot/CopilotOverviewBuilder.h"
#include "project/RedactedText.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QTest>

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace lumvarde;
using namespace lumvarde::copilot;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;
using cuts::Json;
namespace Overview = lumvarde::copilot::CopilotOverviewBuilder;

namespace {

// A cut of a ten-second clip that removes what the marks cover (spans in time order, apart).
Json clipCut(Json forceCut = Json::array(), Json redact = Json::array())
{
    // Both kinds of mark become cut segments alike; the kind survives only in the two lists handed
    // to the document at the end.
    QList<std::pair<double, double>> marks;
    for (const Json &spans : {forceCut, redact})
        for (const Json &span : spans)
            marks.append({span["start"].get<double>(), span["end"].get<double>()});
    // The force-cut spans were appended before the redactions, so the joined list can be out of
    // order. With a force-cut at 4-6 and a redaction at 1-2, an unsorted walk would step back from
    // 6 to 1 and lose the kept parts between them.
    std::sort(marks.begin(), marks.end());
    Json segments = Json::array();
    double at = 0;
    int word = 0;
    for (const auto &[start, end] : marks) {
        // No kept segment is written when a mark starts at 0 or right where the last one ended, so
        // there are no zero-length segments. For one mark at 4-6 the result is kept 0-4 with word
        // 0, cut 4-6, kept 6-10 with word 1.
        if (start > at)
            segments.push_back(cuts::segment(true, at, start, {word, word}));
        ++word;
        segments.push_back(cuts::segment(false, start, end, nullptr));
        at = end;
    }
    // The 10 is the clip length and must match the duration that makeWideClip gives the test
    // video. A mark reaching 10 leaves no tail, so a mark over 0-10 gives a document without any
    // kept segment.
    if (at < 10)
        segments.push_back(cuts::segment(true, at, 10, {word, word}));
    return cuts::document(segments, std::move(forceCut), std::move(redact));
}

// Sets access and modification time to the same whole second, which lets a test state exactly
// which file is newer. Returns false when the file does not exist, so write the file first.
bool setModified(const QString &path, qint64 secondsSinceEpoch)
{
    const struct timeval times[2] = {{secondsSinceEpoch, 0}, {secondsSinceEpoch, 0}};
    return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}

// Builds the guard straight from the JSON, without a folder, so a test can compare the builder's
// choice with the marks it wrote.
project::RedactionFrameGuard guardOf(const Json &cut)
{
    return project::RedactionFrameGuard(false, project::RedactedText(cuts::decoded(cut)), {});
}

// A guard with no cut text behind it, for cases where marks must play no part in the result.
project::RedactionFrameGuard openGuard()
{
    return project::RedactionFrameGuard(false, std::nullopt, {});
}

// Renders ten seconds of a test pattern at 1280x720 and returns an empty string if ffmpeg fails.
// The size is twice the 640x360 expected of the keyframes, so the tests notice if scaling stops.
// The file: prefix keeps ffmpeg from reading a colon in the path as a protocol, and -nostdin keeps
// it off the terminal.
QString makeWideClip(const QString &dir)
{
    const QString out = dir + u"/wide.mp4"_s;
    const int rc =
        runTool(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                              u"testsrc=size=1280x720:rate=25:duration=10"_s, u"-c:v"_s, u"libx264"_s,
                              u"-pix_fmt"_s, u"yuv420p"_s, u"-preset"_s, u"ultrafast"_s, u"file:"_s + out});
    return rc == 0 ? out : QString();
}

} // namespace

// The clip is made once and shared, because encoding is slow, while the project folder is new for
// each test and each data row. Tests must therefore leave the clip unchanged, but may write freely
// into the project folder.
class CopilotOverviewTest : public QObject
{
    Q_OBJECT

private:
    // Replaced in init(), so no cut, ledger or draft from one row can influence the next.
    std::unique_ptr<TempDir> m_dir;
    // The clip's own folder: a fixed name in the shared temporary folder clashed with other runs.
    std::unique_ptr<TempDir> m_clipDir;
    QString m_clip;

    [[nodiscard]] QString edit(const QString &name) const { return m_dir->filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        m_dir = std::make_unique<TempDir>();
        m_clipDir = std::make_unique<TempDir>();
        m_clip = makeWideClip(m_clipDir->path());
        QVERIFY2(!m_clip.isEmpty(), "ffmpeg could not make the clip");
    }
    void cleanupTestCase() { m_clipDir.reset(); }
    void init()
    {
        // Assigning the new folder destroys the previous one, so paths from edit() must not be
        // kept across tests.
        m_dir = std::make_unique<TempDir>();
        QVERIFY(m_dir->isValid());
    }

    void keyframeTimes_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<Json>("forceCut");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("last");
        // The times are the midpoints of 24 equal slots in a window. Here the window starts at 0.5
        // and is 7.5 long, so a slot is 0.3125 wide and the first midpoint is 0.5 + 0.15625 =
        // 0.65625.
        QTest::newRow("ten seconds") << 10.0 << Json::array() << 24 << 0.65625 << 0.5 + 7.5 * 23.5 / 24;
        QTest::newRow("a minute") << 60.0 << Json::array() << 24 << 2 + 56 * 0.5 / 24 << 2 + 56 * 23.5 / 24;
        // The window runs from 0.05 to 1.05, so the last time is about 1.029 and lies beyond the
        // one-second duration. Callers have to cope with a requested time that has no frame of its
        // own.
        QTest::newRow("one second, past its end")
            << 1.0 << Json::array() << 24 << 0.05 + 0.5 / 24 << 0.05 + 23.5 / 24;
        // Seven of the 24 times fall inside the mark, from 4.09375 to 5.96875. A count of 16 means
        // eight were refused, so the guard also turns down a time close to the mark, not just
        // those within it.
        QTest::newRow("force-cut in the middle")
            << 10.0 << Json::array({cuts::span(4, 6)}) << 16 << 0.65625 << 0.5 + 7.5 * 23.5 / 24;
        QTest::newRow("force-cut over everything")
            << 10.0 << Json::array({cuts::span(0, 10)}) << 0 << 0.0 << 0.0;
    }
    void keyframeTimes()
    {
        QFETCH(double, duration);
        QFETCH(Json, forceCut);
        QFETCH(int, count);
        QFETCH(double, first);
        QFETCH(double, last);
        const QList<double> times = Overview::keyframeTimes(duration, guardOf(clipCut(forceCut)));
        QCOMPARE(times.size(), count);
        // first() and last() need a non-empty list, so the row that expects nothing stops here.
        if (count == 0)
            return;
        QCOMPARE(times.first(), first);
        QCOMPARE(times.last(), last);
        QVERIFY(std::is_sorted(times.begin(), times.end()));
        // A duration of zero gives no times even with nothing marked.
        QVERIFY(Overview::keyframeTimes(0, openGuard()).isEmpty());
    }

    void clipKeyframes_data()
    {
        QTest::addColumn<Json>("forceCut");
        QTest::addColumn<int>("count");
        QTest::addColumn<std::optional<CopilotFramesWithheld>>("withheld");
        QTest::newRow("no marks") << Json::array() << 24 << std::optional<CopilotFramesWithheld>();
        QTest::newRow("force-cut 4-6 s")
            << Json::array({cuts::span(4, 6)}) << 16 << std::optional<CopilotFramesWithheld>();
        QTest::newRow("force-cut over the clip") << Json::array({cuts::span(0, 10)}) << 0
                                                 << std::optional(CopilotFramesWithheld::everyFrameAtAMark);
    }
    void clipKeyframes()
    {
        QFETCH(Json, forceCut);
        QFETCH(int, count);
        QFETCH(std::optional<CopilotFramesWithheld>, withheld);
        QVERIFY(cuts::write(edit(u"edit.edl.json"_s), clipCut(forceCut)));

        // The true asks for pictures; this runs the whole path from reading the cut in the folder
        // to decoded JPEGs.
        const CopilotContext context = await(Overview::build(m_dir->path(), m_clip, true, std::nullopt));
        QCOMPARE(context.keyframes.size(), count);
        QCOMPARE(context.framesWithheld, withheld);
        if (withheld) {
            QCOMPARE(reason(*withheld), u"No pictures from the video were sent: every picture would show a "
                                        u"passage you removed or redacted."_s);
            return;
        }
        // The same first time as in keyframeTimes, now derived from the real clip's length.
        QCOMPARE(context.keyframes.first().timeS, 0.65625);
        QVERIFY(context.promptText().contains(u"Zeitpunkte (Reihenfolge 0…%1): 0.7s, "_s.arg(count - 1)));
        const project::RedactionFrameGuard frameGuard = guardOf(clipCut(forceCut));
        for (qsizetype i = 0; i < context.keyframes.size(); ++i) {
            const CopilotKeyframe &keyframe = context.keyframes[i];
            // The ids number the times left after the marks were taken out, so 16 pictures run
            // from 0 to 15. They have no gaps here because every requested frame decodes.
            QCOMPARE(keyframe.id, int(i));
            QVERIFY(keyframe.actualTimeS);
            // Decoding may land beside the requested time, so the guard has to be asked again
            // about the frame that was really delivered.
            QVERIFY(std::abs(*keyframe.actualTimeS - keyframe.timeS) <= 1.0);
            QVERIFY(frameGuard.allowsFrames(*keyframe.actualTimeS, *keyframe.actualTimeS));
            const QImage picture = QImage::fromData(keyframe.jpegData, "JPEG");
            QCOMPARE(picture.size(), QSize(640, 360));
        }
    }

    void sourceRefusals()
    {
        // A cut without marks, so the refusals below cannot come from a passage that was removed.
        QVERIFY(cuts::write(edit(u"edit.edl.json"_s), clipCut()));
        const CopilotContext missing = await(Overview::build(m_dir->path(), edit(u"gone.mp4"_s), true, {}));
        QCOMPARE(missing.framesWithheld, std::optional(CopilotFramesWithheld::unreadable));

        QVERIFY(writeFile(edit(u"broken.mp4"_s), "not a video"));
        QCOMPARE(Overview::sampleKeyframes(m_dir->path(), edit(u"broken.mp4"_s), true).withheld,
                 std::optional(CopilotFramesWithheld::unreadable));
        // An open warning refuses before the video is even opened.
        QVERIFY(writeFile(edit(u"redaction-warnings.json"_s), R"({"version":2,"warnings":[{"text":"w"}]})"));
        // The same broken file gave unreadable above; getting the warning as the reason now shows
        // which check comes first.
        QCOMPARE(Overview::sampleKeyframes(m_dir->path(), edit(u"broken.mp4"_s), true).withheld,
                 std::optional(CopilotFramesWithheld::redactionWarningOpen));

        // The open warning is still in the folder, yet no reason is reported, because pictures
        // that were not asked for are not counted as withheld.
        const CopilotContext notWanted = await(Overview::build(m_dir->path(), m_clip, false, {}));
        QVERIFY(notWanted.keyframes.isEmpty());
        QCOMPARE(notWanted.framesWithheld, std::optional<CopilotFramesWithheld>());
        QCOMPARE(notWanted.promptText(),
                 u"KEYFRAMES: keine (es wurden keine Bilder aus dem Video angehängt)"_s);
    }

    void decodedTimeDecides_data()
    {
        // One entry per requested time 1, 2 and 3: the time of the frame the decoder hands back.
        QTest::addColumn<QList<double>>("actual"); // NaN: the frame cannot be decoded
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<std::optional<CopilotFramesWithheld>>("withheld");
        const double none = std::nan("");
        QTest::newRow("gaps where decoding failed")
            << QList<double>{1.0, none, 3.0} << QList<int>{0, 2} << std::optional<CopilotFramesWithheld>();
        QTest::newRow("every decoded frame at a mark")
            << QList<double>{5.0, 5.1, 5.2} << QList<int>{}
            << std::optional(CopilotFramesWithheld::everyFrameAtAMark);
        // One failed decode is enough to make the reason unreadable. The claim that every frame
        // was at a mark is kept for the case where all of them decoded.
        QTest::newRow("some undecodable, rest at a mark") << QList<double>{none, 5.1, 5.2} << QList<int>{}
                                                          << std::optional(CopilotFramesWithheld::unreadable);
        // 4.9 lies just before the mark at 5-6 and is still dropped, and the remaining ids stay 0
        // and 2 instead of closing up.
        QTest::newRow("frame landed on a mark")
            << QList<double>{1.0, 4.9, 9.0} << QList<int>{0, 2} << std::optional<CopilotFramesWithheld>();
    }
    void decodedTimeDecides()
    {
        QFETCH(QList<double>, actual);
        QFETCH(QList<int>, ids);
        QFETCH(std::optional<CopilotFramesWithheld>, withheld);
        const QList<double> requested{1.0, 2.0, 3.0};
        const Overview::Sampled sampled =
            Overview::sampledFrames(requested, guardOf(clipCut(Json::array({cuts::span(5, 6)}))),
                                    [&](double t) -> std::optional<cut::FrameDecoder::Frame> {
                                        // The exact comparison of doubles in indexOf works only
                                        // because the requested times are passed on unchanged; an
                                        // altered time would give index -1.
                                        const double at = actual[requested.indexOf(t)];
                                        if (std::isnan(at))
                                            return std::nullopt;
                                        return cut::FrameDecoder::Frame{"jpeg", at};
                                    });
        QList<int> got;
        for (const CopilotKeyframe &keyframe : sampled.keyframes) {
            got.append(keyframe.id);
            // The id indexes the requested list and timeS keeps the requested time, even where the
            // decoded time differs.
            QCOMPARE(keyframe.timeS, requested[keyframe.id]);
        }
        QCOMPARE(got, ids);
        QCOMPARE(sampled.withheld, withheld);
    }

    void draft_data()
    {
        // The draft may be shown only if it is strictly newer than the cut, the cuts in the folder
        // agree on their redactions, and the ledger is readable with no open warning. Each refused
        // row breaks one of these.
        QTest::addColumn<qint64>("draftAge");    // seconds after the cut; 0: the same time
        QTest::addColumn<Json>("siblingRedact"); // null: no second cut
        QTest::addColumn<QByteArray>("ledger");
        QTest::addColumn<bool>("shown");
        QTest::newRow("newer, alone") << qint64(60) << Json() << QByteArray() << true;
        QTest::newRow("newer, sibling agrees")
            << qint64(60) << Json::array({cuts::span(1, 2)}) << QByteArray() << true;
        QTest::newRow("newer, sibling's redactions differ")
            << qint64(60) << Json::array({cuts::span(3, 4)}) << QByteArray() << false;
        QTest::newRow("same time as the cut") << qint64(0) << Json() << QByteArray() << false;
        QTest::newRow("older than the cut") << qint64(-60) << Json() << QByteArray() << false;
        QTest::newRow("open warning")
            << qint64(60) << Json() << QByteArray(R"({"version":2,"warnings":[{"text":"w"}]})") << false;
        QTest::newRow("unreadable ledger") << qint64(60) << Json() << QByteArray("{") << false;
    }
    void draft()
    {
        QFETCH(qint64, draftAge);
        QFETCH(Json, siblingRedact);
        QFETCH(QByteArray, ledger);
        QFETCH(bool, shown);
        // An hour back, so that a draft 60 seconds newer than the cut still lies in the past.
        const qint64 cutTime = QDateTime::currentSecsSinceEpoch() - 3600;
        QVERIFY(
            cuts::write(edit(u"edit.edl.json"_s), clipCut(Json::array(), Json::array({cuts::span(1, 2)}))));
        QVERIFY(setModified(edit(u"edit.edl.json"_s), cutTime));
        // A null Json means no second cut at all, which is not the same as a second cut with an
        // empty list of redactions.
        if (!siblingRedact.is_null()) {
            QVERIFY(cuts::write(edit(u"take2.edl.json"_s), clipCut(Json::array(), siblingRedact)));
            // Older than the first cut, so the draft is newer than both and only the redactions
            // can decide the row.
            QVERIFY(setModified(edit(u"take2.edl.json"_s), cutTime - 10));
        }
        // Empty bytes mean that no ledger is written. The unreadable case needs a file with
        // content, hence its lone brace.
        if (!ledger.isEmpty())
            QVERIFY(writeFile(edit(u"redaction-warnings.json"_s), ledger));
        QVERIFY(writeFile(edit(u"youtube.md"_s), "TITEL\nUmzug\n"));
        QVERIFY(setModified(edit(u"youtube.md"_s), cutTime + draftAge));

        const CopilotContext context = await(Overview::build(m_dir->path(), m_clip, false, std::nullopt));
        // Text and time come and go together when the context is built; the recheck before sending
        // treats them differently.
        QCOMPARE(context.youtubeMDDraft.has_value(), shown);
        QCOMPARE(context.youtubeMDModified.has_value(), shown);
        if (shown) {
            QCOMPARE(*context.youtubeMDDraft, u"TITEL\nUmzug\n"_s);
            QVERIFY(context.promptText().startsWith(
                u"YOUTUBE-ENTWURF (Auszug):\nTITEL\nUmzug\n\n\nKEYFRAMES: "_s));
        }
    }

    void priorEpisode_data()
    {
        QTest::addColumn<QByteArray>("series");
        QTest::addColumn<std::optional<QString>>("summary");
        QTest::newRow("number and thread")
            << QByteArray(R"({"episodes":[{"nr":3,"narrative_thread":{"today":"Umzug"}}]})")
            << std::optional(u"Folge 3 Umzug"_s);
        // Position decides, not the number: episode 4 comes after 12 and is used. Its unknown
        // "extra" key is ignored.
        QTest::newRow("the last in file order, every piece")
            << QByteArray(
                   R"({"episodes":[{"nr":12,"final_title":"Neu"},{"nr":4,"final_title":"Alt","narrative_thread":{"today":"Kisten"},"mood":"müde","extra":1}]})")
            << std::optional(u"Folge 4 „Alt“ Kisten Stimmung: müde"_s);
        QTest::newRow("mood only") << QByteArray(R"({"episodes":[{"mood":"ruhig"}]})")
                                   << std::optional(u"Stimmung: ruhig"_s);
        // A field of the wrong type voids the whole summary; the valid mood is not used by itself.
        QTest::newRow("nr as text") << QByteArray(R"({"episodes":[{"nr":"3","mood":"x"}]})")
                                    << std::optional<QString>();
        // The last episode alone would give "Folge 3", but a malformed earlier entry makes the
        // whole file unusable.
        QTest::newRow("an earlier episode of another shape")
            << QByteArray(R"({"episodes":[{"mood":5},{"nr":3}]})") << std::optional<QString>();
        QTest::newRow("no pieces") << QByteArray(R"({"episodes":[{"video_id":"a"}]})")
                                   << std::optional<QString>();
        QTest::newRow("empty list") << QByteArray(R"({"episodes":[]})") << std::optional<QString>();
        QTest::newRow("no json") << QByteArray("episodes") << std::optional<QString>();
        QTest::newRow("no file") << QByteArray() << std::optional<QString>();
    }
    void priorEpisode()
    {
        QFETCH(QByteArray, series);
        QFETCH(std::optional<QString>, summary);
        const QString path = edit(u"series.json"_s);
        // Leaves the file out for the "no file" row, since init() has just made an empty folder.
        if (!series.isEmpty())
            QVERIFY(writeFile(path, series));
        QCOMPARE(Overview::readPriorEpisode(path), summary);
        QCOMPARE(Overview::readPriorEpisode(std::nullopt), std::optional<QString>());
    }

    void recheckDropsWhatChanged()
    {
        const qint64 cutTime = QDateTime::currentSecsSinceEpoch() - 3600;
        QVERIFY(cuts::write(edit(u"edit.edl.json"_s), clipCut()));
        QVERIFY(setModified(edit(u"edit.edl.json"_s), cutTime));
        // Two identical cuts, so that a later change to just one of them makes them disagree.
        QVERIFY(cuts::write(edit(u"take2.edl.json"_s), clipCut()));
        QVERIFY(setModified(edit(u"take2.edl.json"_s), cutTime));
        // No youtube.md is written in this test. Whether the draft is still newer than the cuts
        // has to be judged by the time carried in the context.
        const QDateTime draftTime = QDateTime::fromSecsSinceEpoch(cutTime + 60);

        CopilotContext context;
        // The second keyframe has no decoded time, so only its requested 8.0 can place it under
        // the mark added below.
        context.keyframes = {CopilotKeyframe{0, 2.0, "a", 2.1}, CopilotKeyframe{1, 8.0, "b", std::nullopt}};
        context.youtubeMDDraft = u"draft"_s;
        context.youtubeMDModified = draftTime;
        context.priorEpisodeSummary = u"Folge 2"_s;
        // With nothing changed in the folder the context must come back equal in every compared
        // field.
        QCOMPARE(Overview::recheckedBeforeSend(context, m_dir->path()), context);

        // A mark added over one keyframe drops only that one, without a note.
        QVERIFY(cuts::write(edit(u"edit.edl.json"_s), clipCut(Json::array({cuts::span(7.5, 9)}))));
        // Both cuts get the same mark, so they still agree and the draft survives.
        QVERIFY(cuts::write(edit(u"take2.edl.json"_s), clipCut(Json::array({cuts::span(7.5, 9)}))));
        // Rewriting a cut gives it the current time, which is later than the draft's. Without
        // setting it back the draft would be dropped for its age and not for the marks.
        QVERIFY(setModified(edit(u"edit.edl.json"_s), cutTime));
        QVERIFY(setModified(edit(u"take2.edl.json"_s), cutTime));
        CopilotContext partly = await(Overview::recheckedBeforeSendOnWorker(context, m_dir->path()));
        QCOMPARE(partly.keyframes.size(), 1);
        QCOMPARE(partly.framesWithheld, std::optional<CopilotFramesWithheld>());
        QVERIFY(partly.youtubeMDDraft);

        // A mark over everything in one cut only: no pictures, and the cuts now disagree.
        QVERIFY(cuts::write(edit(u"edit.edl.json"_s), clipCut(Json::array({cuts::span(0, 10)}))));
        QVERIFY(setModified(edit(u"edit.edl.json"_s), cutTime));
        // Starts again from the full context, not from the partly filtered one, so both keyframes
        // have to be dropped in this step.
        const CopilotContext none = Overview::recheckedBeforeSend(context, m_dir->path());
        QVERIFY(none.keyframes.isEmpty());
        QCOMPARE(none.framesWithheld, std::optional(CopilotFramesWithheld::changedBeforeSend));
        QCOMPARE(none.youtubeMDDraft, std::optional<QString>());
        // Only the draft's text is removed; its time stays in the context.
        QCOMPARE(none.youtubeMDModified, std::optional(draftTime));
        QCOMPARE(none.priorEpisodeSummary, context.priorEpisodeSummary);

        // A reason the context already had stays.
        CopilotContext withheld;
        withheld.framesWithheld = CopilotFramesWithheld::unreadable;
        QCOMPARE(Overview::recheckedBeforeSend(withheld, m_dir->path()).framesWithheld,
                 withheld.framesWithheld);
    }

    void promptSections()
    {
        CopilotContext context;
        context.youtubeMDDraft = QString(650, u'a');
        context.priorEpisodeSummary = u"Folge 3 Umzug"_s;
        // The prompt prints the requested time with one decimal: 0.65625 becomes 0.7s, whereas the
        // decoded 0.64 would have given 0.6s. 12.25 lies exactly halfway and is expected as 12.2s.
        context.keyframes = {CopilotKeyframe{0, 0.65625, "a", 0.64}, CopilotKeyframe{1, 12.25, "b", 12.2}};
        // Fixes the wording, the order of the sections and the blank lines between them. Of the
        // 650 letters in the draft only the first 600 appear, with no sign that text was cut off.
        QCOMPARE(
            context.promptText(),
            u"YOUTUBE-ENTWURF (Auszug):\n"_s + QString(600, u'a') +
                u"\n\nLETZTE FOLGE:\nFolge 3 Umzug\n\nKEYFRAMES: 2 Bilder (JPEG, 640×360) wurden gleichmäßig "
                u"über "
                u"die Quelle abgetastet und als Bilder angehängt. Zeitpunkte (Reihenfolge 0…1): 0.7s, 12.2s. "
                u"Bitte beziehe dich bei Bildanalyse auf den jeweiligen Index."_s);
        // Characters, not code units: an emoji at the cut-off stays whole.
        context.youtubeMDDraft = QString(599, u'a') + u"😀tail"_s;
        // 599 letters and one emoji are 600 characters but 601 UTF-16 units, so a cut at 600 units
        // would split the surrogate pair.
        QVERIFY(context.promptText().startsWith(u"YOUTUBE-ENTWURF (Auszug):\n"_s + QString(599, u'a') +
                                                u"😀\n\n"_s));
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output is included by hand below, after the
// class is complete.
LUMVARDE_TEST(CopilotOverviewTest)
#include "CopilotOverviewTest.moc"
