/*
 * Checks how two vision records pass through JSON: a pause must come back equal to what was
 * written, and a verdict is read only if its fields are present with the right types. The verdict
 * test runs once per row of its data function, parsing the text before fromJson sees it.
 */
#include "TestMain.h"

#include "cut/VisionRecords.h"

#include <QTest>

using namespace lumvarde::cut;
using namespace Qt::StringLiterals;
using Json = nlohmann::json;

class VisionRecordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pauseRoundTrips()
    {
        const VisionPause empty{u"1000-2000"_s, {}, u"before … after"_s};
        // A pause without frames must write an empty array; null or a missing key would compare
        // unequal here.
        QVERIFY(empty.toJson()["frameURLs"] == Json::array());
        QCOMPARE(VisionPause::fromJson(empty.toJson()), std::optional<VisionPause>(empty));

        const VisionPause framed{
            u"1000-2000"_s,
            {QUrl::fromLocalFile(u"/tmp/a b.jpg"_s), QUrl::fromLocalFile(u"/tmp/c.jpg"_s)},
            u"ctx"_s};
        QVERIFY(framed.toJson()["frameURLs"][0] == "file:///tmp/a%20b.jpg");
        QCOMPARE(VisionPause::fromJson(framed.toJson()), std::optional<VisionPause>(framed));
        // Frame order is part of equality: the same two URLs swapped make a different record.
        VisionPause reordered = framed;
        std::swap(reordered.frameURLs[0], reordered.frameURLs[1]);
        QVERIFY(!(reordered == framed));
    }

    void verdictDecoding_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("complete") << QByteArray(R"({"pauseID":"1-2","keep":true,"reason":"r"})") << true;
        QTest::newRow("extra key") << QByteArray(
                                          R"({"pauseID":"1-2","keep":false,"reason":"r","confidence":0.9})")
                                   << true;
        QTest::newRow("keep as text")
            << QByteArray(R"({"pauseID":"1-2","keep":"true","reason":"r"})") << false;
        QTest::newRow("no reason") << QByteArray(R"({"pauseID":"1-2","keep":true})") << false;
        QTest::newRow("not an object") << QByteArray(R"([])") << false;
    }

    void verdictDecoding()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, decodes);
        // Every row is valid JSON, so a refusal comes from fromJson, not from the parser.
        const std::optional<VisionVerdict> verdict = VisionVerdict::fromJson(Json::parse(text.toStdString()));
        QCOMPARE(verdict.has_value(), decodes);
        // The "extra key" row goes in with four keys and must come out with three.
        if (verdict)
            QVERIFY(verdict->toJson().size() == 3);
    }
};

LUMVARDE_TEST(VisionRecordsTest)
#include "VisionRecordsTest.moc"
