/*
 * Pins down how the text of youtube.md becomes a title, a description and a list of tags, and when
 * that file counts as older than the cut. Most tests are tables: a _data function fills the rows
 * and the function of the same name runs once for each. One table is written here; another comes
 * from a JSON file and is also sent through a real file, so reading from disk and parsing must
 * agree.
 */
#include "PublishFixture.h"
#include "TestMain.h"

#include "publish/YoutubeMDParser.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::publish;
using namespace Qt::StringLiterals;
using lumvarde::test::PublishFixture;

class YoutubeMDParserTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("tags");

        // The tab before TITEL shows that a heading is trimmed before it is compared. KAPITEL does
        // not end the description here, so its line and the chapters stay in it. The two empty
        // lines before TAGS are dropped, the one before KAPITEL is kept.
        QTest::newRow("chapters stay in the description")
            << u"\tTITEL\nMein Video\nBESCHREIBUNG\nZeile 1\n\nKAPITEL\n0:00 Intro\n\n\nTAGS\nx, y\n"_s
            << u"Mein Video"_s << u"Zeile 1\n\nKAPITEL\n0:00 Intro"_s << QStringList{u"x"_s, u"y"_s};
        // A heading must match exactly, so these three lines stay description text and only the
        // bare TAGS starts the tags.
        QTest::newRow("a colon, a mark or lower case make no heading")
            << u"TITEL\nA\nBESCHREIBUNG\nTITEL:\n# TAGS\nTags\nTAGS\nt"_s << u"A"_s
            << u"TITEL:\n# TAGS\nTags"_s << QStringList{u"t"_s};
        // After the tags KAPITEL does end the section, but its lines go nowhere; otherwise "0:00
        // Intro" would turn up as a tag.
        QTest::newRow("chapters after the tags are skipped")
            << u"TAGS\na\nKAPITEL\n0:00 Intro\nTITLE\nT"_s << u"T"_s << QString() << QStringList{u"a"_s};
        // TITEL may be followed by more text on its line, but TITLE and DESCRIPTION may not. The
        // title is the first line with content, trimmed to "Real"; "Second" is ignored.
        QTest::newRow("TITLE and DESCRIPTION only alone; TITEL with more")
            << u"DESCRIPTION\nTITLE more\nDESCRIPTION/x\nTITEL / Thumbnail\n\n  Real  \nSecond"_s << u"Real"_s
            << u"TITLE more\nDESCRIPTION/x"_s << QStringList();
        // The text is split at line feeds only, so this line is "TAGS" plus a carriage return.
        // That is not a heading, and the carriage return stays in the description.
        QTest::newRow("a heading ending in a carriage return is a line")
            << u"BESCHREIBUNG\nTAGS\r\nx"_s << QString() << u"TAGS\r\nx"_s << QStringList();
        // An empty title section does not count, so the second one supplies "First"; once there is
        // a title, the third changes nothing.
        QTest::newRow("the first title section with a line wins")
            << u"TITEL\n\nTITEL\nFirst\nTITEL\nLater"_s << u"First"_s << QString() << QStringList();
        // Only completely empty lines are dropped at the end: the last line has three spaces and
        // stays, as do the empty first line and the indentation.
        QTest::newRow("leading blank lines and indentation stay")
            << u"BESCHREIBUNG\n\n  indented\n   \nTHUMBNAIL\nprompt"_s << QString() << u"\n  indented\n   "_s
            << QStringList();
        // Commas and line ends both separate tags. Each is trimmed and the empty one between the
        // two commas is dropped, but the second "b" is kept. UPLOAD ends the section, so "z" is no
        // tag.
        QTest::newRow("tags over lines, blanks and doubles")
            << u"TAGS\n a , b,,\n c\nb\nUPLOAD\nz"_s << QString() << QString()
            << QStringList{u"a"_s, u"b"_s, u"c"_s, u"b"_s};
        // Text before any heading belongs to no section and is lost, which leaves all three fields
        // empty.
        QTest::newRow("lines before the first heading")
            << u"intro\nmore\n"_s << QString() << QString() << QStringList();
        QTest::newRow("only empty description lines")
            << u"BESCHREIBUNG\n\n\n"_s << QString() << QString() << QStringList();
        // Trimming takes in Unicode spaces, here a no-break space before the heading and an em
        // space after it.
        QTest::newRow("no-break space around a heading")
            << u"\u00a0TAGS\u2003\nq"_s << QString() << QString() << QStringList{u"q"_s};
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QStringList, tags);
        const YoutubeMDParser::Parsed parsed = YoutubeMDParser::parse(text);
        QCOMPARE(parsed.title, title);
        QCOMPARE(parsed.description, description);
        QCOMPARE(parsed.tags, tags);
    }

    // The table that the engine's reader runs as well: both sides must take the same fields.
    void sharedTable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<bool>("bom");

        QFile file(QStringLiteral(DATA_DIR "/youtube_md_cases.json"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        const QJsonArray cases = document.object().value(u"cases").toArray();
        // Broken JSON and an absent "cases" key both end as an empty array. Stopping here keeps
        // the table from running without a single row.
        QVERIFY2(!cases.isEmpty(), qPrintable(error.errorString()));
        for (const QJsonValue &value : cases) {
            const QJsonObject row = value.toObject();
            QStringList tags;
            for (const QJsonValue &tag : row.value(u"tags").toArray())
                tags.append(tag.toString());
            QTest::newRow(qPrintable(row.value(u"name").toString()))
                << row.value(u"text").toString() << row.value(u"title").toString()
                << row.value(u"description").toString() << tags << row.value(u"bom").toBool();
        }
    }
    void sharedTable()
    {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QStringList, tags);
        QFETCH(bool, bom);
        const YoutubeMDParser::Parsed parsed = YoutubeMDParser::parse(text);
        QCOMPARE(parsed.title, title);
        QCOMPARE(parsed.description, description);
        QCOMPARE(parsed.tags, tags);

        // The same text as the file the engine writes and the form reads back.
        PublishFixture f;
        // The optional prefix is the UTF-8 byte order mark. readText must leave it out of the
        // text, or it could stick to the first heading and the result would differ from parsing
        // the plain text.
        QVERIFY(f.put(u"youtube.md"_s, (bom ? QByteArray("\xef\xbb\xbf") : QByteArray()) + text.toUtf8()));
        const std::optional<QString> read = YoutubeMDParser::readText(f.file(u"youtube.md"_s));
        QVERIFY(read);
        QCOMPARE(YoutubeMDParser::parse(*read), parsed);
    }

    void olderThanTheCut_data()
    {
        // Two names are possible for the cut, edit.edl.json and the older edl.json, and the rows
        // cover either, both or none of them.
        QTest::addColumn<int>("editEdl"); // seconds, -1 for no file
        QTest::addColumn<int>("edl");
        QTest::addColumn<int>("file"); // -1 for no date
        QTest::addColumn<bool>("older");

        // A text without a date counts as older, even though the cut here has the earliest time in
        // the table.
        QTest::newRow("no date") << 0 << -1 << -1 << true;
        // An equal time counts as older too; the text must be strictly later, as 11 is against 10
        // in the next row.
        QTest::newRow("same moment") << 10 << -1 << 10 << true;
        QTest::newRow("later") << 10 << -1 << 11 << false;
        // With both files present, being later than one is not enough: 15 is after 10 but before
        // 20, so the text is older.
        QTest::newRow("later than one, earlier than the other") << 10 << 20 << 15 << true;
        QTest::newRow("only the old name") << -1 << 10 << 10 << true;
        // Without a cut there is nothing to be older than.
        QTest::newRow("no cut") << -1 << -1 << 5 << false;
    }
    void olderThanTheCut()
    {
        QFETCH(int, editEdl);
        QFETCH(int, edl);
        QFETCH(int, file);
        QFETCH(bool, older);
        PublishFixture f;
        // A negative number means that the file is not created at all, as opposed to one dated
        // t(0).
        if (editEdl >= 0)
            QVERIFY(f.put(u"edit.edl.json"_s, "{}", PublishFixture::t(editEdl)));
        if (edl >= 0)
            QVERIFY(f.put(u"edl.json"_s, "{}", PublishFixture::t(edl)));
        const std::optional<QDateTime> date =
            file < 0 ? std::nullopt : std::optional<QDateTime>(PublishFixture::t(file));
        QCOMPARE(YoutubeMDParser::isOlderThanEDL(date, f.edit()), older);
    }

    void datesOfFiles()
    {
        PublishFixture f;
        // A file that does not exist has no date, which isOlderThanEDL takes as older when there
        // is a cut.
        QVERIFY(!YoutubeMDParser::modificationDate(f.file(u"youtube.md"_s)));
        QVERIFY(f.put(u"youtube.md"_s, "TITEL\nx", PublishFixture::t(42)));
        QCOMPARE(YoutubeMDParser::modificationDate(f.file(u"youtube.md"_s)), PublishFixture::t(42));
    }

    void unreadableText()
    {
        PublishFixture f;
        QVERIFY(f.put(u"youtube.md"_s, "TITEL\n\xff\xfe bad"));
        // Bytes that are not UTF-8 give no text at all instead of a partly readable one. The
        // result is the same as for an absent file, so a caller cannot tell the two apart.
        QVERIFY(!YoutubeMDParser::readText(f.file(u"youtube.md"_s)));
        QVERIFY(!YoutubeMDParser::readText(f.file(u"missing.md"_s)));
    }
};

LUMVARDE_TEST(YoutubeMDParserTest)
#include "YoutubeMDParserTest.moc"
