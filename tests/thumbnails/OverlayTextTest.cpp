/*
 * Checks how a video title becomes the text on a thumbnail: up to two upper-case lines plus one
 * word to accent. Words fill a line of at most 14 characters, the rest go to the second line, and
 * what does not fit there is dropped. The accent is the longest remaining word that starts with a
 * capital, or else the last word, stripped of punctuation.
 */
#include "TestMain.h"

#include "thumbnails/ThumbnailOverlayText.h"

#include <QTest>

using namespace lumvarde;
using namespace Qt::StringLiterals;

class OverlayTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void derive_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("main");
        QTest::addColumn<QString>("accent");

        QTest::newRow("empty") << QString() << QString() << QString();
        QTest::newRow("only separators") << u" \t\n: — :"_s << QString() << QString();
        QTest::newRow("only a no-break space") << u"\u00A0"_s << QString() << QString();
        QTest::newRow("two lines, tie to the earlier word")
            << u"Hello: World — Test"_s << u"HELLO WORLD\nTEST"_s << u"HELLO"_s;
        // "MEIN NEUES SETUP" would have 16 characters, so the line breaks before "SETUP";
        // "ENDLICH!" no longer fits the second line. "SETUP" and "LINUX" tie at five letters, and
        // the earlier one is taken.
        QTest::newRow("colon and em dash split, longest capital word")
            << u"Mein neues Setup: Linux — endlich!"_s << u"MEIN NEUES\nSETUP LINUX"_s << u"SETUP"_s;
        // "Kompressor" is the one capitalised word, but it was dropped, so the accent falls back
        // to the last word kept.
        QTest::newRow("words after a full second line are left out")
            << u"so baut man einen Kompressor selbst"_s << u"SO BAUT MAN\nEINEN"_s << u"EINEN"_s;
        QTest::newRow("left-out words are no accent")
            << u"Die 5 besten Tipps für bessere Videos!"_s << u"DIE 5 BESTEN\nTIPPS FÜR"_s << u"TIPPS"_s;
        // A word over the limit is neither cut nor hyphenated.
        QTest::newRow("a long first word takes line 1 alone")
            << u"Donaudampfschifffahrt ist toll"_s << u"DONAUDAMPFSCHIFFFAHRT\nIST TOLL"_s
            << u"DONAUDAMPFSCHIFFFAHRT"_s;
        QTest::newRow("no capital: the last word, trimmed") << u"ok (Wow)!"_s << u"OK (WOW)!"_s << u"WOW"_s;
        QTest::newRow("an en dash is a word") << u"A – B"_s << u"A – B"_s << u"A"_s;
        // The last word is a lone dash, and the accent stays empty instead of moving back to "X".
        QTest::newRow("an accent trimmed to nothing") << u"x –"_s << u"X –"_s << QString();
        QTest::newRow("14 characters fit") << u"abcdefg hijklm"_s << u"ABCDEFG HIJKLM"_s << u"HIJKLM"_s;
        QTest::newRow("15 do not") << u"abcdefg hijklmn"_s << u"ABCDEFG\nHIJKLMN"_s << u"HIJKLMN"_s;
        // The upper-case form is longer than the original, so letters cannot be converted one for
        // one.
        QTest::newRow("full upper-casing") << u"straße"_s << u"STRASSE"_s << u"STRASSE"_s;
        // "e" with a combining acute counts as one character, so 14 still fit on the line.
        QTest::newRow("graphemes count once") << u"cafe\u0301 cafe\u0301 cafe\u0301"_s
                                              << u"CAFE\u0301 CAFE\u0301 CAFE\u0301"_s << u"CAFE\u0301"_s;
        QTest::newRow("combining capital starts upper-case")
            << u"x A\u0308bc"_s << u"X A\u0308BC"_s << u"A\u0308BC"_s;
        QTest::newRow("curly quotes trimmed") << u"„Quote“"_s << u"„QUOTE“"_s << u"QUOTE"_s;
        // The pair stays inside a single word, unlike the lone line feed in the separator row
        // above.
        QTest::newRow("carriage return and line feed are no separator")
            << u"ab\r\ncd"_s << u"AB\r\nCD"_s << u"AB\r\nCD"_s;
    }
    void derive()
    {
        QFETCH(QString, title);
        QFETCH(QString, main);
        QFETCH(QString, accent);
        const thumbnails::ThumbnailOverlayText::Proposal proposal =
            thumbnails::ThumbnailOverlayText::derive(title);
        QCOMPARE(proposal.main, main);
        QCOMPARE(proposal.accent, accent);
    }
};

LUMVARDE_TEST(OverlayTextTest)
#include "OverlayTextTest.moc"
