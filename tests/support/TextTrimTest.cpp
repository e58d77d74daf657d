/*
 * Checks that trimming takes spaces and tabs off both ends of a text and leaves every other
 * character alone, including line breaks and no-break spaces. A table supplies the texts, and one
 * function compares each result.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "support/TextTrim.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace lumvarde::support;

class TextTrimTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void spacesAndTabs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");

        QTest::newRow("both ends") << u" \tword  x\t "_s << u"word  x"_s;
        QTest::newRow("nothing to trim") << u"a b"_s << u"a b"_s;
        // QCOMPARE treats a null and an empty QString as equal, so this row does not fix which of
        // them comes back.
        QTest::newRow("only blanks") << u" \t \t"_s << QString();
        QTest::newRow("empty") << QString() << QString();
        // The space before the last line break stays as well: trimming stops at the first
        // character that is neither space nor tab, here the line break.
        QTest::newRow("line breaks stay") << u"\r\n a \n"_s << u"\r\n a \n"_s;
        QTest::newRow("no-break space stays") << u"\u00a0a\u00a0"_s << u"\u00a0a\u00a0"_s;
    }
    void spacesAndTabs()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);

        QCOMPARE(trimmedSpacesAndTabs(text).toString(), trimmed);
    }
};

LUMVARDE_TEST(TextTrimTest)
#include "TextTrimTest.moc"
