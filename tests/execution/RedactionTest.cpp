/*
 * Checks what is masked in the stderr text of external programs and how much of that text is kept.
 * The redactor is tested alone on single lines, then through a collector that holds only the last
 * bytes it was given. The two depend on each other: cutting can separate a secret from the name
 * that marks it, so the collector has to deal with the cut line as well.
 */
#include "TestMain.h"

#include "execution/Redaction.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

class RedactionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void masksSecrets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("authorization header")
            << u"> Authorization: Bearer ya29.a0Af-xyz"_s << u"> Authorization: Bearer [REDACTED]"_s;
        QTest::newRow("bare bearer") << u"retrying with bearer abc.def.ghi now"_s
                                     << u"retrying with bearer [REDACTED] now"_s;
        // The quotes mark where the value ends, so all of "a secret value" goes and "rest" stays.
        // The blanks around the equals sign are dropped too.
        QTest::newRow("quoted assignment with blanks")
            << u"OPENAI_API_KEY = 'a secret value' rest"_s << u"OPENAI_API_KEY=[REDACTED] rest"_s;
        QTest::newRow("plain assignment")
            << u"env YOUTUBE_CLIENT_SECRET=GOCSPX-1 x"_s << u"env YOUTUBE_CLIENT_SECRET=[REDACTED] x"_s;
        // Only the value between the quotes is replaced, so the text keeps its JSON form and the
        // neighbouring field stays readable.
        QTest::newRow("json token field") << uR"({"access_token": "ya29.abc", "expires_in": 3599})"_s
                                          << uR"({"access_token": "[REDACTED]", "expires_in": 3599})"_s;
        QTest::newRow("python dict secret") << uR"(KeyError: {'client_secret': 'GOCSPX-abc', 'id': 'x'})"_s
                                            << uR"(KeyError: {'client_secret': '[REDACTED]', 'id': 'x'})"_s;
        QTest::newRow("colon form") << u"refresh_token: 1//0gAbc, scope: yt"_s
                                    << u"refresh_token: [REDACTED], scope: yt"_s;
        QTest::newRow("secret key") << u"key sk-proj-ABCDEFGHIJKLmnop_1 rejected"_s
                                    << u"key [REDACTED] rejected"_s;
        QTest::newRow("restricted key") << u"rk-ABCDEFGHIJKLMNOP"_s << u"[REDACTED]"_s;
        // Five characters after "sk-" are too few to count as a key, while the sixteen in the row
        // above are enough.
        QTest::newRow("too short for a key") << u"sk-short"_s << u"sk-short"_s;
        QTest::newRow("home folder") << u"cannot open /home/anna/Videos/a.mov"_s
                                     << u"cannot open ~/Videos/a.mov"_s;
        QTest::newRow("ordinary line")
            << u"ffmpeg version 5.1.6-0+deb12u1"_s << u"ffmpeg version 5.1.6-0+deb12u1"_s;
    }

    void masksSecrets()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The home folder is passed in, so the result does not depend on the account running the
        // test.
        QCOMPARE(StderrDiagnosticRedactor::redact(text, u"/home/anna"_s), expected);
    }

    void rootHomeIsLeftAlone()
    {
        // With "/" as home, replacing it would turn the slashes of unrelated paths into "~". An
        // empty home is likewise left unused.
        QCOMPARE(StderrDiagnosticRedactor::redact(u"/etc/x and /root"_s, u"/"_s), u"/etc/x and /root"_s);
        QCOMPARE(StderrDiagnosticRedactor::redact(u"/etc/x"_s, QString()), u"/etc/x"_s);
    }

    void collectedTailKeepsWholeLines()
    {
        // Older output was dropped: the cut first line goes, and without any line break nothing
        // is left that could be half a secret.
        StderrCollector engine(16);
        // The last 16 of 26 bytes are "bcdef", a line break, "last line" and a line break. The
        // "token=" that would mark the secret is gone, so redaction could not find the rest of it.
        engine.append("xx token=abcdef\nlast line\n", 26);
        QCOMPARE(engine.tail(), u"last line"_s);
        StderrCollector unbroken(8);
        unbroken.append("0123456789abcdef", 16);
        QCOMPARE(unbroken.tail(), QString());
        // In this mode a cut line is dropped only if another line follows it. None does here, so
        // the last 8 bytes are kept.
        StderrCollector tool(8, StderrCollector::CutLine::droppedWhenFollowed);
        tool.append("0123456789abcdef", 16);
        QCOMPARE(tool.tail(), u"89abcdef"_s);
        StderrCollector whole(64);
        whole.append("  Authorization: Bearer abc  \n", 30);
        QCOMPARE(whole.tail(), u"Authorization: Bearer [REDACTED]"_s);
    }

    void tailStartsOnACharacter()
    {
        // "ä" is two bytes: an odd budget must not start halfway through one.
        const QString text = u"x"_s + QString(10, u'ä');
        // The text has 1 + 10 * 2 = 21 bytes, so the last 7 begin at offset 14, the second byte of
        // the character starting at 13. That byte is skipped, leaving 6 bytes, or three
        // characters.
        const QString tail = keepUtf8Tail(text, 7);
        QCOMPARE(tail, QString(3, u'ä'));
        QCOMPARE(keepUtf8Tail(u"short"_s, 4096), u"short"_s);
    }
};

LUMVARDE_TEST(RedactionTest)
#include "RedactionTest.moc"
