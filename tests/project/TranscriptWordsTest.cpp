/*
 * Checks how a transcript's word list is read from JSON and how a cut list's transcript reference
 * becomes a path. Reading is all or nothing: a result holds either the words in file order or an
 * error, and one malformed word is enough for the error. load() is tried on files and decode() on
 * bytes in memory. The reference tests build a small folder tree with links and expect a path, or
 * none if a relative reference leads out of the edit folder.
 */
#include "EDLTestSupport.h"
#include "TestMain.h"

#include "project/EDL.h"
#include "project/TranscriptWords.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::project;
using namespace Qt::StringLiterals;

namespace {

// Word i runs from i to i.5, so word 3 is w3 from 3 to 3.5; the entry at badIndex is replaced by
// badWord as given. An index outside 0 to count - 1 replaces nothing.
QByteArray manyWords(int count, int badIndex, const QByteArray &badWord)
{
    QByteArray json = R"({"language": "en", "source": "talk.mov", "words": [)";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            json += ',';
        json += i == badIndex ? badWord
                              : R"({"word": "w)" + QByteArray::number(i) + R"(", "start": )" +
                                    QByteArray::number(i) + R"(, "end": )" + QByteArray::number(i) + ".5}";
    }
    return json + "]}";
}

} // namespace

class TranscriptWordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsWordsInFileOrder()
    {
        test::TempDir dir;
        const QString path = dir.filePath(u"transcript.json"_s);
        // The later word comes first, so sorting by time would show up; whole numbers such as 12
        // and extra keys such as probability must be accepted.
        QVERIFY(test::writeFile(path, R"({"language": "de", "source": "/v/talk.mov", "segments": [],
            "words": [{"word": "zwei", "start": 12, "end": 12.5, "probability": 0.9},
                      {"word": "eins", "start": 1.25, "end": 2}]})"));
        const TranscriptWords::LoadResult words = TranscriptWords::load(path);
        // error() is asked for only on failure, since a successful result has none to describe.
        QVERIFY2(words.ok(), qPrintable(words.ok() ? QString() : words.error().description()));
        QCOMPARE(words.value(), (QList<TranscriptWord>{{u"zwei"_s, 12.0, 12.5}, {u"eins"_s, 1.25, 2.0}}));

        QVERIFY(TranscriptWords::decode(R"({"words": []})").value().isEmpty());
    }

    void oneBadWordFailsTheWholeRead_data()
    {
        QTest::addColumn<QByteArray>("badWord");
        QTest::newRow("word null") << QByteArray(R"({"word": null, "start": 1, "end": 2})");
        QTest::newRow("word missing") << QByteArray(R"({"start": 1, "end": 2})");
        QTest::newRow("start as text") << QByteArray(R"({"word": "x", "start": "1", "end": 2})");
        QTest::newRow("end missing") << QByteArray(R"({"word": "x", "start": 1})");
        QTest::newRow("not an object") << QByteArray(R"("x")");
    }

    void oneBadWordFailsTheWholeRead()
    {
        QFETCH(QByteArray, badWord);
        // The same builder with a valid replacement at the last index must pass, so the failure
        // below comes from the bad word and not from the length or the builder.
        QVERIFY(
            TranscriptWords::decode(manyWords(3000, 2999, R"({"word": "ok", "start": 1, "end": 2})")).ok());
        const TranscriptWords::LoadResult words = TranscriptWords::decode(manyWords(3000, 1717, badWord));
        QVERIFY(!words.ok());
        // The error names the zero-based position, here after 1717 good words.
        QVERIFY2(words.error().description().contains(u"words[1717]"_s),
                 qPrintable(words.error().description()));
    }

    void anUnreadableTranscriptFails_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("no words") << QByteArray(R"({"language": "en"})");
        QTest::newRow("words null") << QByteArray(R"({"words": null})");
        QTest::newRow("words an object") << QByteArray(R"({"words": {}})");
        QTest::newRow("not JSON") << QByteArray("{\"words\": [");
    }

    void anUnreadableTranscriptFails()
    {
        QFETCH(QByteArray, content);
        QVERIFY(!TranscriptWords::decode(content).ok());
    }

    void aMissingFileFails()
    {
        test::TempDir dir;
        QVERIFY(!TranscriptWords::load(dir.filePath(u"transcript.json"_s)).ok());
    }

    void transcriptReferenceStaysInTheEditFolder_data()
    {
        QTest::addColumn<QString>("ref");
        QTest::addColumn<QString>("expected"); // relative to the temporary root; empty: none
        // No file is created for this row or the next: the path is worked out whether or not its
        // target exists.
        QTest::newRow("plain name") << u"transcript.json"_s << u"proj/transcript.json"_s;
        QTest::newRow("sub folder") << u"t/transcript.clean.json"_s << u"proj/t/transcript.clean.json"_s;
        QTest::newRow("detour that returns") << u"t/../transcript.json"_s << u"proj/transcript.json"_s;
        QTest::newRow("dot slash") << u"./transcript.json"_s << u"proj/transcript.json"_s;
        QTest::newRow("parent folder") << u"../transcript.json"_s << QString();
        QTest::newRow("sibling project") << u"../other/transcript.json"_s << QString();
        QTest::newRow("deep escape") << u"t/../../../etc/passwd"_s << QString();
        QTest::newRow("the folder itself") << u"."_s << QString();
        QTest::newRow("empty") << QString() << QString();
        // This row and the next look like paths inside the folder; the links have to be followed
        // to see that they leave it.
        QTest::newRow("link out of the folder") << u"out/transcript.json"_s << QString();
        QTest::newRow("linked file out of the folder") << u"linked.json"_s << QString();
        // The @ stands for the temporary root, which does not exist yet when the rows are built.
        // An absolute reference is accepted outside the edit folder.
        QTest::newRow("absolute") << u"@/other/transcript.json"_s << u"other/transcript.json"_s;
    }

    void transcriptReferenceStaysInTheEditFolder()
    {
        QFETCH(QString, ref);
        QFETCH(QString, expected);
        test::TempDir root;
        QVERIFY(QDir(root.path()).mkpath(u"proj/t"_s));
        QVERIFY(QDir(root.path()).mkpath(u"other"_s));
        QVERIFY(test::writeFile(root.filePath(u"other/transcript.json"_s), R"({"words": []})"));
        // The first argument is the existing target, the second the link: proj/out leads to other.
        QVERIFY(QFile::link(root.filePath(u"other"_s), root.filePath(u"proj/out"_s)));
        QVERIFY(QFile::link(root.filePath(u"other/transcript.json"_s), root.filePath(u"proj/linked.json"_s)));

        EDL edl;
        edl.transcriptRef = ref.startsWith(u'@') ? root.path() + ref.mid(1) : ref;
        // The cut folder as a caller may spell it.
        const auto resolved = edl.transcriptPath(root.filePath(u"proj/t/.."_s) + u'/');
        if (expected.isEmpty())
            QCOMPARE(resolved, std::optional<QString>());
        else
            QCOMPARE(resolved, std::optional<QString>(root.filePath(expected)));
    }
};

LUMVARDE_TEST(TranscriptWordsTest)
#include "TranscriptWordsTest.moc"
