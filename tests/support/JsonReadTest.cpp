#include "TestMain.h"

#include "support/JsonRead.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;

class JsonReadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nestingIsCountedOutsideStringsOnly_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        const auto deep = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
        QTest::newRow("at the limit") << deep(256) << true;
        QTest::newRow("one beyond") << deep(257) << false;
        QTest::newRow("objects count too")
            << QByteArray("{\"a\":").repeated(257) + "1" + QByteArray(257, '}') << false;
        QTest::newRow("brackets inside a string") << "[\"" + QByteArray(1000, '[') + "\"]" << true;
        QTest::newRow("an escaped quote keeps the string open")
            << "[\"\\\"" + QByteArray(1000, '{') + "\"]" << true;
        QTest::newRow("siblings are not depth") << "[" + QByteArray("[],").repeated(1000) + "[]]" << true;
        QTest::newRow("extra closers buy no depth") << QByteArray(500, ']') + deep(257) << false;
    }

    void nestingIsCountedOutsideStringsOnly()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        QCOMPARE(!jsonread::nestingTooDeepAt(std::string_view(text.constData(), size_t(text.size()))),
                 accepted);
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
};

LUMVARDE_TEST(JsonReadTest)

#include "JsonReadTest.moc"
