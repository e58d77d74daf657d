#include "EDLTestSupport.h"
#include "TestMain.h"

#include "project/CutDocument.h"
#include "project/EDL.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace lumvarde;
using namespace lumvarde::project;
using namespace Qt::StringLiterals;
using test::edl::fixture;
using test::edl::parsed;
using test::edl::patched;

namespace {

EDL decodeOrFail(const QByteArray &bytes)
{
    const EDLResult<EDL> result = EDL::decode(bytes);
    if (!result.ok())
        qWarning() << "decode failed:" << describe(result.error());
    return result.ok() ? result.value() : EDL{};
}

// Decodes, encodes and returns the written document.
test::edl::Json roundTrip(const QByteArray &bytes, bool *ok)
{
    *ok = false;
    const EDLResult<EDL> decoded = EDL::decode(bytes);
    if (!decoded.ok()) {
        qWarning() << "decode failed:" << describe(decoded.error());
        return {};
    }
    const EDLResult<QByteArray> encoded = decoded->encoded();
    if (!encoded.ok()) {
        qWarning() << "encode failed:" << describe(encoded.error());
        return {};
    }
    *ok = true;
    return parsed(*encoded);
}

} // namespace

class EDLDocumentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodesEveryRecordOfTheFixture()
    {
        const EDLResult<EDL> result = EDL::decode(fixture("cut.edl.json"));
        QVERIFY2(result.ok(), qPrintable(test::edl::failureText(result)));
        const EDL &edl = *result;
        QCOMPARE(edl.version, 1);
        QCOMPARE(edl.source.path, u"/videos/talk.mov"_s);
        QCOMPARE(edl.source.fps, 30.0);
        QCOMPARE(edl.source.sampleRate, 48000);
        QCOMPARE(edl.source.audioStreamIdx, std::optional<std::int64_t>(1));
        QCOMPARE(edl.policy, Policy::standard);
        QCOMPARE(edl.segments.size(), 3);
        QCOMPARE(edl.segments[1].reason, Reason::silence);
        QVERIFY(!edl.segments[1].wordIdxRange);
        QCOMPARE(edl.segments[2].wordIdxRange, std::optional<QList<std::int64_t>>(QList<std::int64_t>{5, 9}));
        QCOMPARE(edl.segments[2].contentRisk, std::optional<ContentRisk>(ContentRisk{2, u"um"_s}));
        QCOMPARE(edl.audit.eval.precision, std::optional<double>(0.9));
        QVERIFY(!edl.audit.eval.recall);
        QCOMPARE(edl.audit.forceCutSpans, (QList<CutSpan>{{2.5, 3.0}}));
        QCOMPARE(edl.pauseAnalysis->pauses[0].klass, PauseClass::deadAir);
        QCOMPARE(edl.anomalyAnalysis->entries[0].klass, AnomalyClass::coughSneeze);
        QCOMPARE(edl.anomalyAnalysis->entries[0].decision, AnomalyDecision::defer);
        QVERIFY(!edl.anomalyAnalysis->entries[0].proposal);

        const MusicZone &zone = edl.musicPlan->zones[0];
        QCOMPARE(zone.mood, Mood::calm);
        QCOMPARE(zone.gainDb, -20.0);
        QCOMPARE(zone.fadeInS, 0.0);

        const BrollInsert &insert = edl.broll->inserts[0];
        QCOMPARE(insert.mode, BrollMode::fullscreen);
        QCOMPARE(insert.pos, BrollPos::bottomRight);
        QCOMPARE(insert.scale, 0.35);
        QCOMPARE(insert.opacity, 1.0);
        QCOMPARE(insert.decidedBy, u"mechanical"_s);
        QCOMPARE(insert.cue.wordIdxRange, std::optional<QList<std::int64_t>>(QList<std::int64_t>{3, 4}));
    }

    void unknownKeysSurviveWhereTheRecordCarriesThem()
    {
        const QByteArray document = patched(fixture("cut.edl.json"), R"([
            ["/engine_note", {"a": [1, 2.5, null]}],
            ["/segments/0/note", {"deep": [{"x": [1, {"y": 2.0}]}]}],
            ["/render/note", "r/ü"],
            ["/audit/note", true],
            ["/audit/source_fingerprint", [{"role": "source", "name": "talk.mov", "size_bytes": 1,
                "duration_s": 10, "algorithm": "sha256", "sha256": "ab", "note": "f"}]],
            ["/music_plan/note", 1.5],
            ["/music_plan/zones/0/note", "z"],
            ["/broll/note", "b"],
            ["/broll/inserts/0/note", {"nested": {"n": [7]}}],
            ["/broll/inserts/0/cue/note", 2.5],
            ["/source/note", 1],
            ["/audit/eval/note", 1],
            ["/segments/2/content_risk/note", 1],
            ["/pause_analysis/pauses/0/note", 1],
            ["/anomaly_analysis/entries/0/note", 1],
            ["/audit/force_cut_spans/0/note", 1],
            ["/audit/removed_words_guard", {"k": 3, "note": 1}],
            ["/audit/preservation_verify", {"ok": true, "global_drop_pct": 1.5, "checked_at": "now", "note": 1,
                "policy": {"per_cut_max_words": 3, "global_max_drop_pct": 2, "fail_on_risk_cuts": false, "note": 1}}]
        ])");
        const EDLResult<EDL> decoded = EDL::decode(document);
        QVERIFY2(decoded.ok(), qPrintable(test::edl::failureText(decoded)));
        QCOMPARE(decoded->unknownFields.size(), size_t(1));
        QCOMPARE(decoded->unknownFields.at(u"engine_note"_s),
                 EDLJSONValue::fromObject(
                     {{u"a"_s, EDLJSONValue::fromArray({EDLJSONValue::fromInt(1),
                                                        EDLJSONValue::fromDouble(2.5), EDLJSONValue()})}}));

        const EDLResult<QByteArray> encoded = decoded->encoded();
        QVERIFY(encoded.ok());
        QVERIFY(!encoded->contains("\\/"));
        QVERIFY(encoded->contains("\"/videos/talk.mov\""));
        QVERIFY(encoded->contains("\"r/\xc3\xbc\""));
        QVERIFY(test::edl::keysSorted(*encoded));

        const auto out = parsed(*encoded);
        const auto in = parsed(document);
        // Kept: compared as text, so an integer that came back as a float would show.
        for (const char *pointer :
             {"/engine_note", "/segments/0/note", "/render/note", "/audit/note",
              "/audit/source_fingerprint/0/note", "/music_plan/note", "/music_plan/zones/0/note",
              "/broll/note", "/broll/inserts/0/note", "/broll/inserts/0/cue/note"}) {
            const test::edl::Json::json_pointer at(pointer);
            QVERIFY2(out.contains(at), pointer);
            QCOMPARE(QByteArray::fromStdString(out.at(at).dump()),
                     QByteArray::fromStdString(in.at(at).dump()));
        }
        QVERIFY(out.at("engine_note").at("a").at(0).is_number_integer());
        QVERIFY(out.at("engine_note").at("a").at(1).is_number_float());
        // Dropped where the record keeps no unknown keys.
        for (const char *pointer :
             {"/source/note", "/audit/eval/note", "/segments/2/content_risk/note",
              "/pause_analysis/pauses/0/note", "/anomaly_analysis/entries/0/note",
              "/audit/force_cut_spans/0/note", "/audit/removed_words_guard/note",
              "/audit/preservation_verify/note", "/audit/preservation_verify/policy/note"}) {
            QVERIFY2(!out.contains(test::edl::Json::json_pointer(pointer)), pointer);
        }

        // A second round trip is a fixed point.
        const EDLResult<EDL> again = EDL::decode(*encoded);
        QVERIFY(again.ok());
        QCOMPARE(again->encoded().value(), *encoded);
    }

    void unknownValueKinds_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("kind");
        QTest::newRow("true") << QByteArray("true") << int(EDLJSONValue::Kind::boolean);
        QTest::newRow("integer") << QByteArray("1") << int(EDLJSONValue::Kind::integer);
        QTest::newRow("negative integer")
            << QByteArray("-9223372036854775808") << int(EDLJSONValue::Kind::integer);
        QTest::newRow("float") << QByteArray("1.5") << int(EDLJSONValue::Kind::floating);
        QTest::newRow("whole float") << QByteArray("3.0") << int(EDLJSONValue::Kind::floating);

        QTest::newRow("string") << QByteArray("\"1\"") << int(EDLJSONValue::Kind::string);
        QTest::newRow("array") << QByteArray("[1,\"a\",null]") << int(EDLJSONValue::Kind::array);
        QTest::newRow("empty object") << QByteArray("{}") << int(EDLJSONValue::Kind::object);
        QTest::newRow("null") << QByteArray("null") << int(EDLJSONValue::Kind::null);
    }

    void unknownValueKinds()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, kind);
        const QByteArray document = patched(fixture("cut.edl.json"), "[[\"/render/x\", " + json + "]]");
        const EDL edl = decodeOrFail(document);
        QVERIFY(edl.render.unknownFields.count(u"x"_s));
        QCOMPARE(int(edl.render.unknownFields.at(u"x"_s).kind()), kind);
        bool ok = false;
        const auto out = roundTrip(document, &ok);
        QVERIFY(ok);
        QVERIFY(out.at("render").contains("x"));
        QCOMPARE(QByteArray::fromStdString(out.at("render").at("x").dump()),
                 QByteArray::fromStdString(parsed(document).at("render").at("x").dump()));
    }

    void integersBeyond64BitsAreCarriedAsFloats()
    {
        const EDL edl =
            decodeOrFail(patched(fixture("cut.edl.json"), R"([["/render/x", 9223372036854775808]])"));
        QCOMPARE(edl.render.unknownFields.at(u"x"_s), EDLJSONValue::fromDouble(9223372036854775808.0));
    }

    void documentedDefaultsAreWrittenBack_data()
    {
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<QByteArray>("pointer");
        QTest::addColumn<QByteArray>("expected"); // JSON text of the written value; empty: absent

        QTest::newRow("render with only reencode")
            << QByteArray(R"([["/render", {"reencode": true}]])") << QByteArray("/render")
            << QByteArray(R"({"avoid_negative_ts":"make_zero","loudnorm_lufs":-14.0,"reencode":true})");
        QTest::newRow("audit with only proposed_by")
            << QByteArray(R"([["/audit", {"proposed_by": "e"}]])") << QByteArray("/audit")
            << QByteArray(R"({"eval":{},"proposed_by":"e"})");
        QTest::newRow("eval null") << QByteArray(R"([["/audit/eval", null]])") << QByteArray("/audit/eval")
                                   << QByteArray("{}");
        QTest::newRow("legacy false left out") << QByteArray(R"([["/audit/legacy_unmarked_cuts", false]])")
                                               << QByteArray("/audit/legacy_unmarked_cuts") << QByteArray();
        QTest::newRow("legacy true kept") << QByteArray(R"([["/audit/legacy_unmarked_cuts", true]])")
                                          << QByteArray("/audit/legacy_unmarked_cuts") << QByteArray("true");
        QTest::newRow("empty force-cut list left out")
            << QByteArray(R"([["/audit/force_cut_spans", []]])") << QByteArray("/audit/force_cut_spans")
            << QByteArray();
        QTest::newRow("empty fingerprint list kept")
            << QByteArray(R"([["/audit/source_fingerprint", []]])") << QByteArray("/audit/source_fingerprint")
            << QByteArray("[]");
        QTest::newRow("guard gains its span list")
            << QByteArray(R"([["/audit/removed_words_guard", {"k": 3}]])")
            << QByteArray("/audit/removed_words_guard") << QByteArray(R"({"auto_kept_spans":[],"k":3})");
        QTest::newRow("missing word range written as null")
            << QByteArray(R"([["/segments/1/word_idx_range"]])") << QByteArray("/segments/1/word_idx_range")
            << QByteArray("null");
        QTest::newRow("content risk null left out") << QByteArray(R"([["/segments/2/content_risk", null]])")
                                                    << QByteArray("/segments/2/content_risk") << QByteArray();
        QTest::newRow("audio stream null left out") << QByteArray(R"([["/source/audio_stream_idx", null]])")
                                                    << QByteArray("/source/audio_stream_idx") << QByteArray();
        QTest::newRow("integer real read as real")
            << QByteArray() << QByteArray("/source/fps") << QByteArray("30.0");
        QTest::newRow("pauses missing") << QByteArray(R"([["/pause_analysis", {}]])")
                                        << QByteArray("/pause_analysis") << QByteArray(R"({"pauses":[]})");
        QTest::newRow("entries null") << QByteArray(R"([["/anomaly_analysis", {"entries": null}]])")
                                      << QByteArray("/anomaly_analysis") << QByteArray(R"({"entries":[]})");
        QTest::newRow("anomaly proposal null left out")
            << QByteArray(R"([["/anomaly_analysis/entries/0/proposal", null]])")
            << QByteArray("/anomaly_analysis/entries/0/proposal") << QByteArray();
        QTest::newRow("zone defaults")
            << QByteArray(R"([["/music_plan/zones/0", {"start_s": 0, "end_s": 1, "mood": "focus"}]])")
            << QByteArray("/music_plan/zones/0")
            << QByteArray(
                   R"({"end_s":1.0,"fade_in_s":0.0,"fade_out_s":0.0,"gain_db":-20.0,"mood":"focus","start_s":0.0})");
        QTest::newRow("zones null") << QByteArray(R"([["/music_plan", {"zones": null}]])")
                                    << QByteArray("/music_plan") << QByteArray(R"({"zones":[]})");
        QTest::newRow("insert defaults")
            << QByteArray(
                   R"([["/broll/inserts/0", {"asset_ref": "a", "start_s": 1, "end_s": 2, "cue": {"text": "t"}}]])")
            << QByteArray("/broll/inserts/0")
            << QByteArray(R"({"asset_ref":"a","cue":{"text":"t"},"decided_by":"mechanical","end_s":2.0,)"
                          R"("fade_in_s":0.0,"fade_out_s":0.0,"mode":"fullscreen","opacity":1.0,)"
                          R"("pos":"bottom-right","scale":0.35,"start_s":1.0})");
        QTest::newRow("optional section null")
            << QByteArray(R"([["/music_plan", null]])") << QByteArray("/music_plan") << QByteArray();
        QTest::newRow("optional sections missing")
            << QByteArray(R"([["/broll"], ["/pause_analysis"], ["/anomaly_analysis"]])")
            << QByteArray("/broll") << QByteArray();
    }

    void documentedDefaultsAreWrittenBack()
    {
        QFETCH(QByteArray, patch);
        QFETCH(QByteArray, pointer);
        QFETCH(QByteArray, expected);
        bool ok = false;
        const auto out = roundTrip(patched(fixture("cut.edl.json"), patch), &ok);
        QVERIFY(ok);
        const test::edl::Json::json_pointer at(pointer.toStdString());
        if (expected.isEmpty()) {
            QVERIFY(!out.contains(at));
        } else {
            QVERIFY(out.contains(at));
            QCOMPARE(QByteArray::fromStdString(out.at(at).dump()), expected);
        }
    }

    void decodingIsStrict_data()
    {
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("missing transcript_ref")
            << QByteArray(R"([["/transcript_ref"]])") << u"transcript_ref"_s;
        QTest::newRow("null segments") << QByteArray(R"([["/segments", null]])") << u"segments"_s;
        QTest::newRow("policy letter case") << QByteArray(R"([["/policy", "Standard"]])") << u"Standard"_s;
        QTest::newRow("version as text") << QByteArray(R"([["/version", "1"]])") << u"version"_s;
        QTest::newRow("sample rate as text")
            << QByteArray(R"([["/source/sample_rate", "48000"]])") << u"source.sample_rate"_s;
        QTest::newRow("sample rate with a fraction")
            << QByteArray(R"([["/source/sample_rate", 48000.5]])") << u"source.sample_rate"_s;
        QTest::newRow("reason unknown")
            << QByteArray(R"([["/segments/0/reason", "breath"]])") << u"segments[0].reason"_s;
        QTest::newRow("reason letter case")
            << QByteArray(R"([["/segments/0/reason", "Silence"]])") << u"Silence"_s;
        QTest::newRow("render without reencode") << QByteArray(R"([["/render/reencode"]])") << u"reencode"_s;
        QTest::newRow("segment without snap")
            << QByteArray(R"([["/segments/0/snapped_to_silence"]])") << u"segments[0].snapped_to_silence"_s;
        QTest::newRow("content risk without preview")
            << QByteArray(R"([["/segments/2/content_risk/preview"]])") << u"preview"_s;
        QTest::newRow("keep as number") << QByteArray(R"([["/segments/0/keep", 1]])") << u"keep"_s;
        QTest::newRow("audit without proposer")
            << QByteArray(R"([["/audit/proposed_by"]])") << u"proposed_by"_s;
        QTest::newRow("fingerprint without sha256")
            << QByteArray(R"([["/audit/source_fingerprint", [{"role": "source", "name": "a", "size_bytes": 1,
                   "duration_s": 1, "algorithm": "sha256"}]]])")
            << u"sha256"_s;
        QTest::newRow("size with a fraction")
            << QByteArray(
                   R"([["/audit/source_fingerprint", [{"role": "source", "name": "a", "size_bytes": 1.5,
                   "duration_s": 1, "algorithm": "sha256", "sha256": "x"}]]])")
            << u"size_bytes"_s;
        QTest::newRow("size as text")
            << QByteArray(
                   R"([["/audit/source_fingerprint", [{"role": "source", "name": "a", "size_bytes": "120",
                   "duration_s": 1, "algorithm": "sha256", "sha256": "x"}]]])")
            << u"size_bytes"_s;
        QTest::newRow("guard without k") << QByteArray(R"([["/audit/removed_words_guard", {}]])") << u"k"_s;
        QTest::newRow("verify without policy")
            << QByteArray(
                   R"([["/audit/preservation_verify", {"ok": true, "global_drop_pct": 1, "checked_at": "x"}]])")
            << u"policy"_s;
        QTest::newRow("policy without fail_on_risk_cuts")
            << QByteArray(
                   R"([["/audit/preservation_verify", {"ok": true, "global_drop_pct": 1, "checked_at": "x",
                   "policy": {"per_cut_max_words": 1, "global_max_drop_pct": 1}}]])")
            << u"fail_on_risk_cuts"_s;
        QTest::newRow("legacy flag as text")
            << QByteArray(R"([["/audit/legacy_unmarked_cuts", "yes"]])") << u"legacy_unmarked_cuts"_s;
        QTest::newRow("pause without motion score")
            << QByteArray(R"([["/pause_analysis/pauses/0/motion_score"]])") << u"motion_score"_s;
        QTest::newRow("pause decision letter case")
            << QByteArray(R"([["/pause_analysis/pauses/0/decision", "Cut"]])") << u"decision"_s;
        QTest::newRow("overlaps speech as text")
            << QByteArray(R"([["/anomaly_analysis/entries/0/overlaps_speech", "true"]])")
            << u"overlaps_speech"_s;
        QTest::newRow("anomaly class from a newer engine")
            << QByteArray(R"([["/anomaly_analysis/entries/0/class", "siren"]])") << u"siren"_s;
        QTest::newRow("mood letter case")
            << QByteArray(R"([["/music_plan/zones/0/mood", "Calm"]])") << u"mood"_s;
        QTest::newRow("mode letter case")
            << QByteArray(R"([["/broll/inserts/0/mode", "Overlay"]])") << u"mode"_s;
        QTest::newRow("position letter case")
            << QByteArray(R"([["/broll/inserts/0/pos", "Center"]])") << u"pos"_s;
        QTest::newRow("insert without cue") << QByteArray(R"([["/broll/inserts/0/cue"]])") << u"cue"_s;
        QTest::newRow("word range with text")
            << QByteArray(R"([["/segments/0/word_idx_range", [0, "4"]]])") << u"word_idx_range"_s;
        QTest::newRow("segments as object") << QByteArray(R"([["/segments", {}]])") << u"segments"_s;
    }

    void decodingIsStrict()
    {
        QFETCH(QByteArray, patch);
        QFETCH(QString, mentions);
        const EDLResult<EDL> result = EDL::decode(patched(fixture("cut.edl.json"), patch));
        QVERIFY(!result.ok());
        QVERIFY(std::holds_alternative<EDLValidationError>(result.error()));
        const QString reason = describe(result.error());
        QVERIFY2(reason.startsWith(u"EDL schema validation failed: "_s), qPrintable(reason));
        QVERIFY2(reason.contains(mentions), qPrintable(reason));
    }

    void bytesThatAreNoDocument_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << fixture("cut.edl.json").left(200);
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("trailing garbage") << fixture("cut.edl.json") + "x";
    }

    void bytesThatAreNoDocument()
    {
        QFETCH(QByteArray, bytes);
        const EDLResult<EDL> result = EDL::decode(bytes);
        QVERIFY(!result.ok());
        QVERIFY(describe(result.error()).startsWith(u"EDL schema validation failed: "_s));
    }

    void loadPassesFileErrorsOn()
    {
        test::TempDir dir;
        const EDLResult<EDL> missing =
            CutDocument::readNow(support::EditFolder::holding(dir.filePath(u"edit.edl.json"_s))).result();
        QVERIFY(!missing.ok());
        QVERIFY(std::holds_alternative<EDLFileError>(missing.error()));

        QVERIFY(test::writeFile(dir.filePath(u"edit.edl.json"_s), fixture("cut.edl.json")));
        const EDLResult<EDL> loaded =
            CutDocument::readNow(support::EditFolder::holding(dir.filePath(u"edit.edl.json"_s))).result();
        QVERIFY(loaded.ok());
        QCOMPARE(loaded.value(), EDL::decode(fixture("cut.edl.json")).value());
    }

    void integersAndFloatsNeverCompareEqual()
    {
        const EDL withInt = decodeOrFail(patched(fixture("cut.edl.json"), R"([["/n", 3]])"));
        const EDL withFloat = decodeOrFail(patched(fixture("cut.edl.json"), R"([["/n", 3.0]])"));
        QVERIFY(withInt != withFloat);
        QCOMPARE(withInt, decodeOrFail(patched(fixture("cut.edl.json"), R"([["/n", 3]])")));

        const EDL segmentInt = decodeOrFail(patched(fixture("cut.edl.json"), R"([["/segments/0/n", 1]])"));
        const EDL segmentFloat =
            decodeOrFail(patched(fixture("cut.edl.json"), R"([["/segments/0/n", 1.0]])"));
        QVERIFY(segmentInt.segments[0] != segmentFloat.segments[0]);
        QVERIFY(segmentInt.segments[0] != decodeOrFail(fixture("cut.edl.json")).segments[0]);

        QVERIFY(EDLJSONValue::fromInt(0) != EDLJSONValue::fromDouble(0.0));
        QCOMPARE(EDLJSONValue::fromDouble(-0.0), EDLJSONValue::fromDouble(0.0));
        QCOMPARE(qHash(EDLJSONValue::fromDouble(-0.0)), qHash(EDLJSONValue::fromDouble(0.0)));
        QVERIFY(qHash(EDLJSONValue()) != qHash(EDLJSONValue::fromBool(false)));
    }

    void notFiniteNumbersCannotBeEncoded()
    {
        EDL edl = decodeOrFail(fixture("cut.edl.json"));
        edl.source.fps = std::numeric_limits<double>::infinity();
        const EDLResult<QByteArray> encoded = edl.encoded();
        QVERIFY(!encoded.ok());
        QVERIFY(std::holds_alternative<EDLEncodingError>(encoded.error()));
        QVERIFY(describe(encoded.error()).contains(u"source.fps"_s));
    }

    void contractVersions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<qint64>("major");
        QTest::addColumn<qint64>("minor");
        QTest::newRow("1.6") << u"1.6"_s << true << 1LL << 6LL;
        QTest::newRow("1.10") << u"1.10"_s << true << 1LL << 10LL;
        QTest::newRow("2.0.1") << u"2.0.1"_s << true << 2LL << 0LL;
        QTest::newRow("1") << u"1"_s << false << 0LL << 0LL;
        QTest::newRow("1.") << u"1."_s << false << 0LL << 0LL;
        QTest::newRow(".6") << u".6"_s << false << 0LL << 0LL;
        QTest::newRow("1..6") << u"1..6"_s << false << 0LL << 0LL;
        QTest::newRow("1.6b") << u"1.6b"_s << false << 0LL << 0LL;
        QTest::newRow("leading space") << u" 1.6"_s << false << 0LL << 0LL;
        QTest::newRow("sign") << u"+1.6"_s << false << 0LL << 0LL;
        QTest::newRow("twenty digits") << u"12345678901234567890.1"_s << false << 0LL << 0LL;
    }

    void contractVersions()
    {
        QFETCH(QString, text);
        QFETCH(bool, parses);
        QFETCH(qint64, major);
        QFETCH(qint64, minor);
        const auto version = EDL::parsedContractVersion(text);
        QCOMPARE(version.has_value(), parses);
        if (parses)
            QCOMPARE(*version, (EDL::ContractVersion{major, minor}));
        QVERIFY(!EDL::parsedContractVersion(std::nullopt));
    }

    void newerThanBuildAndCutMarks_data()
    {
        QTest::addColumn<QByteArray>("contract"); // JSON text; empty: no contract
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<bool>("newer");
        QTest::addColumn<bool>("marks");
        QTest::newRow("1.7") << QByteArray("\"1.7\"") << false << true << true;
        QTest::newRow("2.0") << QByteArray("\"2.0\"") << false << true << true;
        QTest::newRow("1.10") << QByteArray("\"1.10\"") << false << true << true;
        QTest::newRow("1.6") << QByteArray("\"1.6\"") << false << false << true;
        QTest::newRow("1.6 legacy") << QByteArray("\"1.6\"") << true << false << false;
        QTest::newRow("1.5") << QByteArray("\"1.5\"") << false << false << true;
        QTest::newRow("1.4") << QByteArray("\"1.4\"") << false << false << false;
        QTest::newRow("0.9") << QByteArray("\"0.9\"") << false << false << false;
        QTest::newRow("not a version") << QByteArray("\"next\"") << false << false << false;
        QTest::newRow("absent") << QByteArray() << false << false << false;
    }

    void newerThanBuildAndCutMarks()
    {
        QFETCH(QByteArray, contract);
        QFETCH(bool, legacy);
        QFETCH(bool, newer);
        QFETCH(bool, marks);
        const QByteArray patch = contract.isEmpty() ? QByteArray(R"([["/audit/contract_version"]])")
                                                    : "[[\"/audit/contract_version\", " + contract +
                                                          "], [\"/audit/legacy_unmarked_cuts\", " +
                                                          (legacy ? "true" : "false") + "]]";
        const EDL edl = decodeOrFail(patched(fixture("cut.edl.json"), patch));
        QCOMPARE(edl.isNewerThanBuild(), newer);
        QCOMPARE(edl.carriesCutMarks(), marks);
    }

    void durationsAndCounts()
    {
        EDL edl = decodeOrFail(fixture("cut.edl.json"));
        QCOMPARE(edl.remainingDurationS(), 4.5);
        QCOMPARE(edl.cutDurationS(), 5.5);
        QCOMPARE(edl.cutCount(), 1);

        // A kept segment of negative length counts nothing; a cut longer than the source is 0.
        const auto segment = [](bool keep, double start, double end) {
            Segment s;
            s.keep = keep;
            s.startS = start;
            s.endS = end;
            return s;
        };
        edl.segments = {segment(true, 0, 2), segment(true, 5, 4.5), segment(false, 6, 7)};
        edl.source.durationS = 1.5;
        QCOMPARE(edl.remainingDurationS(), 2.0);
        QCOMPARE(edl.cutDurationS(), 0.0);
        QCOMPARE(edl.cutCount(), 1);
    }

    void protectedSpans()
    {
        Audit audit;
        audit.redactSpans = {{3, 4}};
        QVERIFY(!audit.protects(2, 3));
        audit.forceCutSpans = {{2.9, 3.5}};
        QVERIFY(audit.protects(2, 3));
        QVERIFY(!audit.protects(0, 2.9));
    }

    void sourceBoundApproval_data()
    {
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<bool>("approved");
        const QByteArray fingerprint = R"({"role": "source", "name": "a", "size_bytes": 1, "duration_s": 1,
                                          "algorithm": "sha256", "sha256": "x"})";
        QTest::newRow("approved") << "[[\"/audit/approved_by\", \"Ada\"], [\"/audit/source_fingerprint\", [" +
                                         fingerprint + "]]]"
                                  << true;
        QTest::newRow("empty fingerprint list")
            << QByteArray(R"([["/audit/approved_by", "Ada"], ["/audit/source_fingerprint", []]])") << false;
        QTest::newRow("empty approver")
            << "[[\"/audit/approved_by\", \"\"], [\"/audit/source_fingerprint\", [" + fingerprint + "]]]"
            << false;
        QTest::newRow("no fingerprint") << QByteArray(R"([["/audit/approved_by", "Ada"]])") << false;
    }

    void sourceBoundApproval()
    {
        QFETCH(QByteArray, patch);
        QFETCH(bool, approved);
        QCOMPARE(decodeOrFail(patched(fixture("cut.edl.json"), patch)).audit.hasSourceBoundApproval(),
                 approved);
    }

    void decidedByGrammar_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("mechanical") << u"mechanical"_s << true;
        QTest::newRow("claude-terminal") << u"claude-terminal"_s << true;
        QTest::newRow("app") << u"app"_s << true;
        QTest::newRow("mlx model") << u"mlx:qwen2.5-vl"_s << true;
        QTest::newRow("mlx model with space") << u"mlx: x"_s << true;
        QTest::newRow("letter case") << u"App"_s << false;
        QTest::newRow("trailing space") << u"app "_s << false;
        QTest::newRow("mlx without model") << u"mlx:"_s << false;
        QTest::newRow("capital prefix") << u"MLX:qwen"_s << false;
        QTest::newRow("line break") << u"mlx:qwen\nx"_s << false;
        QTest::newRow("trailing line break") << u"mlx:qwen\n"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void decidedByGrammar()
    {
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        const auto failure = DecidedBy::validate(value);
        QCOMPARE(!failure.has_value(), accepted);
        if (failure) {
            QCOMPARE(failure->description(),
                     u"decided_by must be 'mechanical', 'claude-terminal', 'app', or 'mlx:<model>', got '"_s +
                         value + u"'"_s);
        }
    }

    void enumerationTexts()
    {
        QCOMPARE(support::fromRawValue<Reason>(u"silence"), std::optional<Reason>(Reason::silence));
        QVERIFY(!support::fromRawValue<Reason>(u"Silence"));
        QCOMPARE(support::allCases<Reason>(), (QList<Reason>{Reason::content, Reason::filler, Reason::silence,
                                                             Reason::retake, Reason::anomaly}));
        QCOMPARE(support::rawValue(Policy::automatic), u"auto"_s);
        QCOMPARE(support::fromRawValue<Policy>(u"auto"), std::optional<Policy>(Policy::automatic));
        QCOMPARE(support::rawValue(PauseClass::visualActivity), u"visual-activity"_s);
        QCOMPARE(support::rawValue(BrollPos::topLeft), u"top-left"_s);
        QCOMPARE(support::allCases<AnomalyDecision>().size(), 3);
    }
};

LUMVARDE_TEST(EDLDocumentTest)
#include "EDLDocumentTest.moc"
