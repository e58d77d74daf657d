/*
 * Pins how one line of engine output becomes a progress event and what happens to its values
 * afterwards. The decoding tests feed text to fromLine, which gives nothing when the line is no
 * event; later ones read the decoded fields and write them back as JSON. Strictness differs by
 * field: a wrong type in a known field can reject the whole line, while a bad value inside params
 * cannot. Clamping of the percentage is tested apart from decoding.
 */
#include "TestMain.h"

#include "execution/ProgressEvent.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

class ProgressEventTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whatIsAnEvent_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("progress") << QByteArray(
                                         R"({"event":"progress","step":"transcribe","pct":42.5,"msg":"x"})")
                                  << true;
        QTest::newRow("pct as string")
            << QByteArray(R"({"event":"progress","step":"transcribe","pct":"42"})") << false;
        QTest::newRow("unknown kind") << QByteArray(R"({"event":"finished","step":"s"})") << false;
        // Kinds are matched with their case, so "Done" is as unknown as "finished" and rejects the
        // line.
        QTest::newRow("kind in capitals") << QByteArray(R"({"event":"Done","step":"s"})") << false;
        QTest::newRow("no event") << QByteArray(R"({"step":"s"})") << false;
        // The step is required and must be a string, so a missing, null or numeric one rejects the
        // line.
        QTest::newRow("no step") << QByteArray(R"({"event":"done"})") << false;
        QTest::newRow("step null") << QByteArray(R"({"event":"done","step":null})") << false;
        QTest::newRow("step a number") << QByteArray(R"({"event":"done","step":3})") << false;
        QTest::newRow("unknown key ignored")
            << QByteArray(R"({"event":"done","step":"s","colour":"red"})") << true;
        // Numbers do not stand in for booleans: 1 is not read as true.
        QTest::newRow("fatal a number") << QByteArray(R"({"event":"error","step":"s","fatal":1})") << false;
        // Byte counts must be whole: 1.5 rejects the line instead of being rounded.
        QTest::newRow("uploaded bytes with fraction")
            << QByteArray(R"({"event":"progress","step":"s","uploaded_bytes":1.5})") << false;
        QTest::newRow("uploaded bytes whole")
            << QByteArray(R"({"event":"progress","step":"s","uploaded_bytes":15})") << true;
        // The value is 2^64 - 1, which fits an unsigned 64-bit integer but exceeds the signed
        // maximum of 2^63 - 1. The line is rejected rather than the number wrapping to -1.
        QTest::newRow("uploaded bytes beyond 64 bits")
            << QByteArray(R"({"event":"progress","step":"s","uploaded_bytes":18446744073709551615})")
            << false;
        QTest::newRow("scores with a string")
            << QByteArray(R"({"event":"done","step":"s","scores":[0.5,"x"]})") << false;
        QTest::newRow("candidates") << QByteArray(R"({"event":"done","step":"s","candidates":["a","b"]})")
                                    << true;
        QTest::newRow("params a string")
            << QByteArray(R"({"event":"error","step":"s","params":"x"})") << true;
        QTest::newRow("array") << QByteArray(R"([{"event":"done","step":"s"}])") << false;
        QTest::newRow("not json") << QByteArray("Loading weights...") << false;
        QTest::newRow("truncated") << QByteArray(R"({"event":"done","step":)") << false;
        // The brackets balance and "x" is an unknown key that would otherwise be ignored, so the
        // nesting depth alone rejects this line.
        QTest::newRow("nested 300 deep") << QByteArray(R"({"event":"done","step":"s","x":)") +
                                                QByteArray(300, '[') + QByteArray(300, ']') + "}"
                                         << false;
    }

    void whatIsAnEvent()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, decodes);
        QCOMPARE(ProgressEvent::fromLine(line.toStdString()).has_value(), decodes);
    }

    void progressLineCarriesItsFields()
    {
        const auto e =
            ProgressEvent::fromLine(R"({"event":"progress","step":"transcribe","pct":42.5,"msg":"x"})");
        QVERIFY(e);
        QCOMPARE(e->event, ProgressKind::Progress);
        QCOMPARE(e->step, u"transcribe"_s);
        QCOMPARE(e->pct, std::optional<double>(42.5));
        QCOMPARE(e->msg, std::optional<QString>(u"x"_s));
        // Comparing with an event built by hand also catches fields that got a value although the
        // line does not carry them.
        ProgressEvent expected;
        expected.event = ProgressKind::Progress;
        expected.step = u"transcribe"_s;
        expected.pct = 42.5;
        expected.msg = u"x"_s;
        QVERIFY(*e == expected);
    }

    // For optional fields, an explicit null reads like a missing key and leaves the rest of the
    // line usable. A null step still fails, because it is required.
    void nullCountsAsAbsent()
    {
        const auto e = ProgressEvent::fromLine(
            R"({"event":"error","step":"s","fatal":null,"error":"boom","params":null})");
        QVERIFY(e);
        QVERIFY(!e->fatal.has_value());
        QVERIFY(!e->params.has_value());
        QCOMPARE(e->error, std::optional<QString>(u"boom"_s));
    }

    // Params only fill in details of a message, so a malformed value must not cost the event
    // itself. A wrong type for the whole object gives empty params, which still differs from no
    // params at all.
    void paramsNeverFailTheLine()
    {
        const auto asString = ProgressEvent::fromLine(R"({"event":"error","step":"s","params":"x"})");
        QVERIFY(asString && asString->params);
        QCOMPARE(*asString->params, MessageParams{});

        const auto mixed = ProgressEvent::fromLine(
            R"({"event":"error","step":"s","params":{"start_s":"1","end_s":65,"reason":7,"other":true}})");
        // Each key is judged alone: the string "1" and the number 7 have the wrong type and are
        // left out, the whole number 65 is accepted as a double, and the unknown key is skipped.
        QVERIFY(mixed && mixed->params);
        QVERIFY(!mixed->params->startS);
        QCOMPARE(mixed->params->endS, std::optional<double>(65));
        QVERIFY(!mixed->params->reason);
    }

    void unknownCodeIsKeptAsSent()
    {
        // Codes are held as text and not checked against a list, so an engine may send one this
        // program does not know yet.
        const auto e = ProgressEvent::fromLine(R"({"event":"error","step":"s","msg_code":"brand_new_code"})");
        QVERIFY(e);
        QCOMPARE(e->msgCode, std::optional<QString>(u"brand_new_code"_s));
    }

    void encodingWritesPresentKeysOnly()
    {
        const auto e = ProgressEvent::fromLine(
            R"({"event":"done","step":"thumbnail","output":"/x/t.png","scores":[0.5,1],"quality_tier":"safe","n_cues":12,"params":{"end_s":2}})");
        QVERIFY(e);
        const auto json = e->toJson();
        // The seven keys are event, step, output, scores, quality_tier, n_cues and params. Absent
        // fields must not appear as null, or the count would rise.
        QCOMPARE(json.size(), std::size_t(7));
        // The 2 was read into a double and is therefore written as 2.0; the unset params stay out.
        QCOMPARE(json.at("params").dump(), std::string(R"({"end_s":2.0})"));
        // The round trip has to hold although the JSON text has changed from 2 to 2.0.
        QVERIFY(ProgressEvent::fromJson(json) == e);
    }

    void percentIsClamped_data()
    {
        QTest::addColumn<double>("given");
        QTest::addColumn<double>("shown");
        QTest::newRow("inside") << 37.5 << 37.5;
        QTest::newRow("above") << 150.0 << 100.0;
        QTest::newRow("below") << -3.0 << 0.0;
        // NaN needs a row of its own: comparisons with it are false, so a plain lower and upper
        // bound check would let it through.
        QTest::newRow("nan") << std::nan("") << 0.0;
        QTest::newRow("+inf") << std::numeric_limits<double>::infinity() << 100.0;
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << 0.0;
    }

    void percentIsClamped()
    {
        QFETCH(double, given);
        QFETCH(double, shown);
        QCOMPARE(clampPercent(given), shown);
    }
};

LUMVARDE_TEST(ProgressEventTest)
#include "ProgressEventTest.moc"
