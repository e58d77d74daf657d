/*
 * Checks which JSON values are read as an int: whole numbers within int's range, also when written
 * as a float, and nothing else. Rejected rows carry 0 as a filler that is not compared.
 */
#include "TestMain.h"

#include "support/JsonWholeNumber.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace lumvarde;

class JsonWholeNumberTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wholeInt_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<int>("number");

        QTest::newRow("integer") << QByteArray("7") << true << 7;
        QTest::newRow("float without fraction") << QByteArray("7.0") << true << 7;
        QTest::newRow("negative") << QByteArray("-3") << true << -3;
        QTest::newRow("int's highest") << QByteArray("2147483647") << true << 2147483647;
        // Written as a long long and converted, since 2147483648 without its sign does not fit an
        // int.
        QTest::newRow("int's lowest") << QByteArray("-2147483648") << true << int(-2147483648LL);
        QTest::newRow("above int") << QByteArray("2147483648") << false << 0;
        QTest::newRow("below int") << QByteArray("-2147483649") << false << 0;
        // The highest unsigned 64-bit value. Carried over into a signed 64-bit number it would
        // turn into -1, which fits an int and would wrongly be accepted.
        QTest::newRow("unsigned beyond int64") << QByteArray("18446744073709551615") << false << 0;
        QTest::newRow("float above int") << QByteArray("3e9") << false << 0;
        QTest::newRow("fraction") << QByteArray("1.5") << false << 0;
        QTest::newRow("boolean") << QByteArray("true") << false << 0;
        QTest::newRow("numeric string") << QByteArray("\"2\"") << false << 0;
        QTest::newRow("null") << QByteArray("null") << false << 0;
    }

    void wholeInt()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, whole);
        QFETCH(int, number);
        // Each row has to be valid JSON, as parse() throws otherwise and the test would end there.
        const std::optional<int> read = support::jsonWholeInt(nlohmann::json::parse(json.toStdString()));
        QCOMPARE(read.has_value(), whole);
        if (whole)
            QCOMPARE(*read, number);
    }
};

LUMVARDE_TEST(JsonWholeNumberTest)
#include "JsonWholeNumberTest.moc"
