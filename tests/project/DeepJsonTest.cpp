/*
 * Feeds JSON with far too many nested arrays to the decoders of the cut and the transcript and to
 * ProjectStore, and expects an error result in place of a stack overflow. The deep value sits
 * under an extra key in an otherwise good document, so the depth alone decides the outcome. A deep
 * cut makes loading fail, while a deep sidecar is replaced and loading goes on.
 */
#include "ProjectTestSupport.h"
#include "TestMain.h"

#include "project/EDL.h"
#include "project/ProjectStore.h"
#include "project/TranscriptWords.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::project;
using namespace Qt::StringLiterals;
using test::edl::fixture;
using test::project::contents;
using test::project::resultOf;
using test::project::sidecarBytes;

namespace {

// `depth` nested arrays, e.g. [[[]]] for 3.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// The document with one more top-level key holding `value`, inserted as text so nothing parses it first.
QByteArray withExtraKey(const QByteArray &document, const QByteArray &key, const QByteArray &value)
{
    // Goes in right after the first brace: {"a":1} with key k and value [] becomes {"k":
    // [],"a":1}. The comma that follows means the document must already have at least one key, or
    // the result is not valid JSON.
    const qsizetype open = document.indexOf('{');
    return document.left(open + 1) + "\"" + key + "\": " + value + "," + document.mid(open + 1);
}

} // namespace

// Files nested absurdly deep (a fuzzer's or a vandal's) are unreadable, never a crash on the reading thread.
class DeepJsonTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aDeepCutIsRefused_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("readable");
        QTest::newRow("shallow unknown key") << 20 << true;
        // The document's own object counts as a level: 255 arrays inside it make 256, the deepest
        // that is still read, while the next row's 257 make 258.
        QTest::newRow("at the limit") << 255 << true;
        QTest::newRow("beyond the limit") << 257 << false;
        QTest::newRow("100,000 levels") << 100000 << false;
    }

    void aDeepCutIsRefused()
    {
        QFETCH(int, depth);
        QFETCH(bool, readable);
        const QByteArray bytes = withExtraKey(fixture("cut.edl.json"), "engine_note", nested(depth));
        const EDLResult<EDL> result = EDL::decode(bytes);
        QCOMPARE(result.ok(), readable);
        if (!readable)
            QVERIFY2(describe(result.error()).contains(u"nested deeper than 256"_s),
                     qPrintable(describe(result.error())));
    }

    void theStoreRefusesADeepCutOnItsOwnThread()
    {
        test::TempDir dir;
        const QByteArray cut = withExtraKey(fixture("cut.edl.json"), "unknown", nested(100000));
        QVERIFY(test::writeFile(dir.filePath(u"edit.edl.json"_s), cut));
        QVERIFY(test::writeFile(dir.filePath(u"project.app.json"_s), sidecarBytes(dir.path())));
        // Taken once both files are written, so the comparison at the end shows that a refused
        // load changes nothing in the folder.
        const auto before = contents(dir.path());
        ProjectStore store;
        const auto loaded = resultOf(store.loadProject(dir.path()));
        QVERIFY(!loaded.ok());
        QVERIFY2(describe(loaded.error()).contains(u"nested deeper"_s), qPrintable(describe(loaded.error())));
        QCOMPARE(contents(dir.path()), before);
    }

    // An unreadable sidecar is rebuilt from the cut, the deep one kept aside as it was.
    void aDeepSidecarIsMovedAsideAndRebuilt()
    {
        test::TempDir dir;
        const QByteArray sidecar = withExtraKey(sidecarBytes(dir.path()), "unknown", nested(100000));
        QVERIFY(test::writeFile(dir.filePath(u"edit.edl.json"_s), fixture("cut.edl.json")));
        QVERIFY(test::writeFile(dir.filePath(u"project.app.json"_s), sidecar));
        ProjectStore store;
        const auto loaded = resultOf(store.loadProject(dir.path()));
        QVERIFY(loaded.ok());
        // The name's ending is left open by the wildcard, and hidden files are listed too, so a
        // second copy set aside would also be counted.
        const QStringList aside =
            QDir(dir.path()).entryList({u"project.app.json.unreadable-*"_s}, QDir::Files | QDir::Hidden);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(test::readFile(dir.filePath(aside.first())), sidecar);
    }

    void aDeepTranscriptIsRefused()
    {
        const QByteArray bytes = "{\"words\": [], \"x\": " + nested(100000) + "}";
        QVERIFY(!TranscriptWords::decode(bytes).ok());
        // The same shape with 10 levels decodes, which shows that neither the unknown key nor the
        // empty word list caused the refusal above.
        QVERIFY(TranscriptWords::decode("{\"words\": [], \"x\": " + nested(10) + "}").ok());
    }
};

LUMVARDE_TEST(DeepJsonTest)

#include "DeepJsonTest.moc"
