/*
 * Checks that decoding a cut document refuses broken input with an exact reason and accepts input
 * that sits right at a limit. Rows hold small JSON patches; the test bodies apply one to the
 * cut.edl.json fixture with patched() and pass the result to EDL::decode. The expected texts quote
 * values the fixture holds, so an edit to the fixture can break rows that do not mention it. The
 * row without a patch proves that the plain fixture passes, so a failure elsewhere comes from the
 * patch. One more test breaks a decoded value in memory and expects the same kind of reason there.
 */
#include "EDLTestSupport.h"
#include "TestMain.h"

#include "project/EDL.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::project;
using namespace Qt::StringLiterals;
using test::edl::fixture;
using test::edl::patched;

// Qt Test pairs a slot with its table by name: X_data() fills the rows, then X() runs once for
// each row. Renaming one of the two without the other leaves QFETCH with nothing to fetch.
class EDLValidationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The reasons are compared as full texts, so a change of wording in the checks has to be made
    // here as well.
    void brokenDocumentsGiveTheirReason_data()
    {
        // QFETCH finds columns at run time by name and type, so both must match the variables
        // fetched in the test body.
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<QString>("reason");

        // The versions on both sides of the supported one are refused, 0 here and 2 in the next
        // row.
        QTest::newRow("version 0") << QByteArray(R"([["/version", 0]])")
                                   << u"unsupported EDL version 0; this build supports version 1"_s;
        QTest::newRow("version 2") << QByteArray(R"([["/version", 2]])")
                                   << u"unsupported EDL version 2; this build supports version 1"_s;
        // The patch also breaks segment 0 with an end of -1, yet the render reason is expected.
        // This fixes the order: the render check reports before the segment checks.
        QTest::newRow("stream copy before any segment")
            << QByteArray(R"([["/render/reencode", false], ["/segments/0/end_s", -1]])")
            << u"render.reencode must be true (Hard Rule 3: never stream-copy for word cuts)"_s;

        // Start and end are both 3.0. The rule is a strict start < end, so a span of no length is
        // refused like a backwards one.
        QTest::newRow("empty force-cut span")
            << QByteArray(R"([["/audit/force_cut_spans", [{"start": 3.0, "end": 3.0}]]])")
            << u"CutSpan must satisfy finite 0 <= start < end"_s;
        QTest::newRow("backwards force-cut span")
            << QByteArray(R"([["/audit/force_cut_spans", [{"start": 4.0, "end": 2.0}]]])")
            << u"CutSpan must satisfy finite 0 <= start < end"_s;
        QTest::newRow("negative redact span")
            << QByteArray(R"([["/audit/redact_spans", [{"start": -0.5, "end": 1}]]])")
            << u"CutSpan must satisfy finite 0 <= start < end"_s;

        // The redaction runs from 6.0 to 8.0 and the kept segment now ends at 6.5, so they share
        // half a second. The accepting table has the same redaction with the segment's end left
        // alone.
        QTest::newRow("kept segment over a redaction")
            << QByteArray(
                   R"([["/audit/redact_spans", [{"start": 6.0, "end": 8.0}]], ["/segments/2/end_s", 6.5]])")
            << u"segments[2] keep=true overlaps a protected force_cut/redact span"_s;
        // The edit has two elements, so patched() stores a null instead of removing the key.
        QTest::newRow("kept segment without words")
            << QByteArray(R"([["/segments/0/word_idx_range", null]])")
            << u"segments[0] is kept (keep=true) but word_idx_range is null; "
               "only keep=false silence cuts may omit word_idx_range"_s;
        // A range of the wrong length is printed as a list in brackets; one of the right length
        // with bad values is printed as a pair in parentheses.
        QTest::newRow("one-element word range")
            << QByteArray(R"([["/segments/0/word_idx_range", [3]]])")
            << u"segments[0].word_idx_range must be a 2-element range, got [3]"_s;
        QTest::newRow("three-element word range")
            << QByteArray(R"([["/segments/0/word_idx_range", [0, 1, 2]]])")
            << u"segments[0].word_idx_range must be a 2-element range, got [0, 1, 2]"_s;
        QTest::newRow("backwards word range")
            << QByteArray(R"([["/segments/0/word_idx_range", [5, 2]]])")
            << u"segments[0].word_idx_range must satisfy 0 <= start <= end, got (5, 2)"_s;
        // The order -1 <= 2 holds, so it is the lower bound of 0 that fails here.
        QTest::newRow("negative word range")
            << QByteArray(R"([["/segments/0/word_idx_range", [-1, 2]]])")
            << u"segments[0].word_idx_range must satisfy 0 <= start <= end, got (-1, 2)"_s;
        QTest::newRow("empty segment")
            << QByteArray(R"([["/segments/2/end_s", 3.5]])")
            << u"segments[2] must have start_s < end_s, got start_s=3.5, end_s=3.5"_s;
        // Ranges include both ends, so [0, 4] and [4, 9] share word 4, and the required 4 < 4 is
        // false. The reason names segments 0 and 2, passing over the cut between them.
        QTest::newRow("word ranges overlap")
            << QByteArray(R"([["/segments/2/word_idx_range", [4, 9]]])")
            << u"segments[0].word_idx_range overlaps or is not ascending into segments[2]: [0, 4] -> [4, 9] "
               "(require segments[0].end < segments[2].start)"_s;
        QTest::newRow("unsnapped cut between kept segments")
            << QByteArray(R"([["/segments/1/snapped_to_silence", false]])")
            << u"segments[1] is a cut (keep=false) adjacent to kept content but snapped_to_silence is false "
               "(Hard Rule 2)"_s;
        // The cut moves to the front, where it has a neighbour on one side, and one kept neighbour
        // is enough to require snapping. The force-cut spans are removed because the kept segment
        // now covers 2.0 to 3.5, which a protected span must not overlap.
        QTest::newRow("unsnapped leading cut")
            << QByteArray(R"([["/audit/force_cut_spans"],
                  ["/segments/0", {"keep": false, "start_s": 0, "end_s": 2.0, "reason": "silence", "snapped_to_silence": false}],
                  ["/segments/1", {"keep": true, "start_s": 2.0, "end_s": 3.5, "word_idx_range": [0, 4], "reason": "content", "snapped_to_silence": false}]])")
            << u"segments[0] is a cut (keep=false) adjacent to kept content but snapped_to_silence is false "
               "(Hard Rule 2)"_s;
        // The start is off by 0.00001 s and is refused, while 0.0000005 s passes in the accepting
        // table. The tolerance has to stay between these two.
        QTest::newRow("gap between segments") << QByteArray(R"([["/segments/1/start_s", 2.00001]])")
                                              << u"segments[0] and segments[1] are not contiguous: "
                                                 u"segments[0].end_s=2.0 != segments[1].start_s=2.00001 "
                                                 "(no gaps or overlaps allowed)"_s;
        // Segment 2 starts a quarter of a second before segment 1 ends. Overlaps share their
        // reason with gaps.
        QTest::newRow("overlapping segments") << QByteArray(R"([["/segments/2/start_s", 3.25]])")
                                              << u"segments[1] and segments[2] are not contiguous: "
                                                 u"segments[1].end_s=3.5 != segments[2].start_s=3.25 "
                                                 "(no gaps or overlaps allowed)"_s;

        QTest::newRow("freeze ratio above 1")
            << QByteArray(R"([["/pause_analysis/pauses/0/freeze_ratio", 1.2]])")
            << u"pause_analysis.pauses[0].freeze_ratio must be in [0, 1], got 1.2"_s;
        QTest::newRow("negative motion")
            << QByteArray(R"([["/pause_analysis/pauses/0/motion_score", -0.25]])")
            << u"pause_analysis.pauses[0].motion_score must be in [0, 1], got -0.25"_s;
        // The patch holds the integer 1 and the reason prints 1.0: seconds are shown as
        // floating-point numbers however the JSON wrote them.
        QTest::newRow("backwards pause")
            << QByteArray(R"([["/pause_analysis/pauses/0/end_s", 1]])")
            << u"pause_analysis.pauses[0] must have start_s < end_s, got start_s=2.0, end_s=1.0"_s;
        // The comparison is case-sensitive: "app" is in the list, "App" is not.
        QTest::newRow("pause decided by App")
            << QByteArray(R"([["/pause_analysis/pauses/0/decided_by", "App"]])")
            << u"decided_by must be 'mechanical', 'claude-terminal', 'app', or 'mlx:<model>', got 'App'"_s;

        QTest::newRow("backwards zone")
            << QByteArray(R"([["/music_plan/zones/0/start_s", 7]])")
            << u"music_plan.zones[0] must have start_s < end_s, got start_s=7.0, end_s=6.0"_s;
        QTest::newRow("negative fade in") << QByteArray(R"([["/music_plan/zones/0/fade_in_s", -1]])")
                                          << u"music_plan.zones[0].fade_in_s must be >= 0, got -1.0"_s;
        QTest::newRow("negative fade out") << QByteArray(R"([["/music_plan/zones/0/fade_out_s", -0.5]])")
                                           << u"music_plan.zones[0].fade_out_s must be >= 0, got -0.5"_s;
        // The patch changes the mood alone; the track named in the reason is the fixture's own.
        QTest::newRow("silence zone with a track") << QByteArray(R"([["/music_plan/zones/0/mood", "none"]])")
                                                   << u"music_plan.zones[0] has mood=none (deliberate "
                                                      u"silence zone) but carries a track_ref 'bed.mp3'; "
                                                      "none-zones must have track_ref=null"_s;

        QTest::newRow("confidence above 1")
            << QByteArray(R"([["/anomaly_analysis/entries/0/confidence", 1.5]])")
            << u"anomaly_analysis.entries[0].confidence must be in [0, 1], got 1.5"_s;
        QTest::newRow("backwards anomaly")
            << QByteArray(R"([["/anomaly_analysis/entries/0/end_s", 2.1]])")
            << u"anomaly_analysis.entries[0] must have start_s < end_s, got start_s=2.1, end_s=2.1"_s;
        // The prefix is not enough, a model name has to follow the colon.
        QTest::newRow("anomaly decided by bare mlx")
            << QByteArray(R"([["/anomaly_analysis/entries/0/decided_by", "mlx:"]])")
            << u"decided_by must be 'mechanical', 'claude-terminal', 'app', or 'mlx:<model>', got 'mlx:'"_s;

        QTest::newRow("backwards insert")
            << QByteArray(R"([["/broll/inserts/0/end_s", 0.5]])")
            << u"broll.inserts[0] must have start_s < end_s, got start_s=1.0, end_s=0.5"_s;
        QTest::newRow("insert fade in") << QByteArray(R"([["/broll/inserts/0/fade_in_s", -2]])")
                                        << u"broll.inserts[0].fade_in_s must be >= 0, got -2.0"_s;
        QTest::newRow("insert fade out") << QByteArray(R"([["/broll/inserts/0/fade_out_s", -0.5]])")
                                         << u"broll.inserts[0].fade_out_s must be >= 0, got -0.5"_s;
        QTest::newRow("opacity above 1") << QByteArray(R"([["/broll/inserts/0/opacity", 1.01]])")
                                         << u"broll.inserts[0].opacity must be in [0, 1], got 1.01"_s;
        // Scale excludes 0 where opacity includes it: an opacity of 0 is accepted in the other
        // table.
        QTest::newRow("scale 0") << QByteArray(R"([["/broll/inserts/0/scale", 0]])")
                                 << u"broll.inserts[0].scale must be in (0, 1], got 0.0"_s;
        QTest::newRow("cue range of one")
            << QByteArray(R"([["/broll/inserts/0/cue/word_idx_range", [7]]])")
            << u"broll.inserts[0].cue.word_idx_range must be a 2-element range, got [7]"_s;
        QTest::newRow("backwards cue range")
            << QByteArray(R"([["/broll/inserts/0/cue/word_idx_range", [4, 3]]])")
            << u"broll.inserts[0].cue.word_idx_range must satisfy 0 <= start <= end, got (4, 3)"_s;
        QTest::newRow("insert decided by capital")
            << QByteArray(R"([["/broll/inserts/0/decided_by", "Mechanical"]])")
            << u"decided_by must be 'mechanical', 'claude-terminal', 'app', or 'mlx:<model>', got 'Mechanical'"_s;
        // An old contract version does not excuse a document from the checks: the scale of 1.5 is
        // still reported.
        QTest::newRow("old contract still checked")
            << QByteArray(R"([["/audit/contract_version", "1.0"], ["/broll/inserts/0/scale", 1.5]])")
            << u"broll.inserts[0].scale must be in (0, 1], got 1.5"_s;
        // The patch names the scale first, but the pause reason is expected. The first failing
        // check decides the reason, not the order of the edits.
        QTest::newRow("checks run in order")
            << QByteArray(R"([["/broll/inserts/0/scale", 0], ["/pause_analysis/pauses/0/freeze_ratio", 2]])")
            << u"pause_analysis.pauses[0].freeze_ratio must be in [0, 1], got 2.0"_s;
    }

    void brokenDocumentsGiveTheirReason()
    {
        QFETCH(QByteArray, patch);
        QFETCH(QString, reason);
        const QByteArray document = patched(fixture("cut.edl.json"), patch);
        const EDLResult<EDL> decoded = EDL::decode(document);
        QVERIFY(!decoded.ok());
        // Comparing the whole failure also pins its kind, so a file or write error with the same
        // text would not pass.
        QCOMPARE(decoded.error(), EDLFailure(EDLValidationError(reason)));
        QCOMPARE(describe(decoded.error()), reason);
    }

    // The same checks guard validated() and encoded() on a value changed in memory.
    void checksGuardChangedValues()
    {
        EDL edl = EDL::decode(fixture("cut.edl.json")).value();
        // The value has to pass before the edit, otherwise the failures below would prove nothing
        // about it.
        QVERIFY(edl.validated().ok());
        // Segment 1 is the cut between two kept segments, so clearing this flag breaks the
        // snapping rule.
        edl.segments[1].snappedToSilence = false;
        const QString reason =
            u"segments[1] is a cut (keep=false) adjacent to kept content but snapped_to_silence is "
            "false (Hard Rule 2)"_s;
        QCOMPARE(edl.validationFailure(), std::optional<EDLValidationError>(EDLValidationError(reason)));
        QCOMPARE(describe(edl.validated().error()), reason);
        QCOMPARE(describe(edl.encoded().error()), reason);
    }

    // Rows here sit just inside limits that the rejecting table crosses.
    void acceptableDocuments_data()
    {
        QTest::addColumn<QByteArray>("patch");
        QTest::newRow("fixture") << QByteArray();
        // The gap is half a microsecond, 2.0000005 against 2.0, small enough to count as
        // contiguous.
        QTest::newRow("within a microsecond") << QByteArray(R"([["/segments/1/start_s", 2.0000005]])");
        // Snapping is demanded of cuts, not of kept segments. Making segment 1 kept needs two more
        // edits: its word 5 pushes segment 2 to [6, 9], and the force-cut spans go because it now
        // covers 2.0 to 3.5.
        QTest::newRow("kept neighbours both unsnapped") << QByteArray(
            R"([["/segments/1", {"keep": true, "start_s": 2.0, "end_s": 3.5, "word_idx_range": [5, 5],
                  "reason": "content", "snapped_to_silence": false}], ["/segments/2/word_idx_range", [6, 9]],
                  ["/audit/force_cut_spans"]])");
        QTest::newRow("kept segment touching a redaction")
            << QByteArray(R"([["/audit/redact_spans", [{"start": 6.0, "end": 8.0}]]])");
        QTest::newRow("cut without words, any reason")
            << QByteArray(R"([["/segments/1/reason", "retake"], ["/segments/1/word_idx_range", null]])");
        // The ranges [0, 4], [5, 5] and [6, 9] ascend without sharing a word, so a cut may carry
        // words too.
        QTest::newRow("cut with words between") << QByteArray(R"([["/segments/1/word_idx_range", [5, 5]],
                                                                 ["/segments/2/word_idx_range", [6, 9]]])");
        QTest::newRow("no segments") << QByteArray(R"([["/segments", []]])");
        // Both edits are needed, since mood "none" with the track left in place is refused.
        QTest::newRow("silence zone without track") << QByteArray(
            R"([["/music_plan/zones/0/mood", "none"], ["/music_plan/zones/0/track_ref", null]])");
        QTest::newRow("full scale, transparent") << QByteArray(R"([["/broll/inserts/0/scale", 1],
                                                                 ["/broll/inserts/0/opacity", 0]])");
        // Start may equal end in a word range, because both ends are included: [3, 3] is one word.
        QTest::newRow("single-word cue")
            << QByteArray(R"([["/broll/inserts/0/cue/word_idx_range", [3, 3]]])");
        QTest::newRow("ranges at the bounds") << QByteArray(R"([["/pause_analysis/pauses/0/freeze_ratio", 1],
                                                              ["/pause_analysis/pauses/0/motion_score", 0],
                                                              ["/anomaly_analysis/entries/0/confidence", 0]])");
        QTest::newRow("first segment need not start at 0") << QByteArray(R"([["/segments/0/start_s", 0.5]])");
    }

    void acceptableDocuments()
    {
        QFETCH(QByteArray, patch);
        const EDLResult<EDL> decoded = EDL::decode(patched(fixture("cut.edl.json"), patch));
        // QVERIFY2 builds its message even on success, which is why failureText() returns an empty
        // string for a good result.
        QVERIFY2(decoded.ok(), qPrintable(test::edl::failureText(decoded)));
    }
};

// A class with Q_OBJECT defined in a .cpp needs its moc output included after the definition, as
// done below.
LUMVARDE_TEST(EDLValidationTest)
#include "EDLValidationTest.moc"
