/*
 * Checks a percent decoder that works on bytes and refuses malformed escapes. Each table row goes
 * through one test function, which first compares whether a result came back at all and then, for
 * accepted input, the decoded bytes.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "support/UrlComponents.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;

class PercentDecodingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decode_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("decoded");

        QTest::newRow("plain") << QByteArray("/tmp/a b") << true << QByteArray("/tmp/a b");
        QTest::newRow("both cases") << QByteArray("%2f%2F%7e") << true << QByteArray("//~");
        QTest::newRow("plus stays") << QByteArray("a+b") << true << QByteArray("a+b");
        QTest::newRow("encoded percent") << QByteArray("100%25") << true << QByteArray("100%");
        // %C3%A9 becomes the two bytes C3 A9, the UTF-8 form of é; the result is compared as
        // bytes, not as characters.
        QTest::newRow("raw bytes") << QByteArray("%C3%A9") << true << QByteArray("\xc3\xa9");
        // One bad escape refuses the whole text, even the good "a" before it. The decoded column
        // is a filler in the refused rows.
        QTest::newRow("lone percent at the end") << QByteArray("a%") << false << QByteArray();
        QTest::newRow("one digit") << QByteArray("a%4") << false << QByteArray();
        QTest::newRow("not hex") << QByteArray("%zz") << false << QByteArray();
    }
    void decode()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, decoded);

        const std::optional<QByteArray> result = support::percentDecodedBytes(text);
        QCOMPARE(result.has_value(), valid);
        // An optional without a value must not be dereferenced; a failed comparison above has
        // already left the function.
        if (valid)
            QCOMPARE(*result, decoded);
    }
};

LUMVARDE_TEST(PercentDecodingTest)
#include "PercentDecodingTest.moc"
