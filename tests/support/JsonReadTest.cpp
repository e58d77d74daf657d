/*
 * Checks the reading of JSON under a nesting limit of 256 levels, and the reading of one text
 * member. Each nesting row goes through the bare depth scan and then through both parsing calls,
 * the one that returns a discarded value and the one that throws, which must agree with the scan.
 */
#include "TestMain.h"

#include "support/JsonRead.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace Qt::StringLiterals;

class JsonReadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nestingIsCountedOutsideStringsOnly_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        // deep(2) gives [[]].
        const auto deep = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
        QTest::newRow("at the limit") << deep(256) << true;
        QTest::newRow("one beyond") << deep(257) << false;
        QTest::newRow("objects count too")
            << QByteArray("{\"a\":").repeated(257) + "1" + QByteArray(257, '}') << false;
        QTest::newRow("brackets inside a string") << "[\"" + QByteArray(1000, '[') + "\"]" << true;
        QTest::newRow("an escaped quote keeps the string open")
            << "[\"\\\"" + QByteArray(1000, '{') + "\"]" << true;
        // A thousand pairs side by side lie only two levels deep.
        QTest::newRow("siblings are not depth") << "[" + QByteArray("[],").repeated(1000) + "[]]" << true;
        // A counter allowed to fall below zero would stand at -500 after the closers and reach
        // only -243 at the deepest point, so 257 levels would pass unseen.
        QTest::newRow("extra closers buy no depth") << QByteArray(500, ']') + deep(257) << false;
    }

    void nestingIsCountedOutsideStringsOnly()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        QCOMPARE(!jsonread::nestingTooDeepAt(std::string_view(text.constData(), size_t(text.size()))),
                 accepted);
        // Text that begins with a closer is refused by the parser whatever its depth, so only the
        // scan can be judged by it.
        if (text.startsWith("]"))
            return; // not JSON either way
        QCOMPARE(!jsonread::parseOrDiscard(text).is_discarded(), accepted);
        bool threw = false;
        try {
            (void)jsonread::parse(text);
        } catch (const nlohmann::json::parse_error &) {
            threw = true;
        }
        QCOMPARE(threw, !accepted);
    }

    void stringAtReadsOnlyTextMembers_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("text") << QByteArray(R"({"key":"Gr\u00fc\u00dfe"})") << std::optional(u"Grüße"_s);
        // Empty text is a value of its own, unlike the rows below, which expect no value.
        QTest::newRow("empty text") << QByteArray(R"({"key":""})") << std::optional(QString());
        QTest::newRow("a number") << QByteArray(R"({"key":1})") << std::optional<QString>();
        QTest::newRow("null") << QByteArray(R"({"key":null})") << std::optional<QString>();
        QTest::newRow("missing") << QByteArray(R"({"other":"x"})") << std::optional<QString>();
        QTest::newRow("not an object") << QByteArray(R"(["key"])") << std::optional<QString>();
        QTest::newRow("a bare string") << QByteArray(R"("key")") << std::optional<QString>();
    }

    void stringAtReadsOnlyTextMembers()
    {
        QFETCH(QByteArray, text);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(jsonread::stringAt(jsonread::parse(text), "key"), expected);
    }
};

LUMVARDE_TEST(JsonReadTest)

#include "JsonReadTest.moc"
