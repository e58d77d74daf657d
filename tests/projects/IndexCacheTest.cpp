/*
 * Tests the list of known projects that IndexCache keeps in index.json: its order, its text form,
 * and what a load makes of a damaged file. A test gets a fresh temporary folder from init(),
 * builds a cache on a container path inside it, and then either saves and loads through that cache
 * or writes the file by hand before loading. A save answers nullopt on success and an error
 * otherwise, so comparing with nullopt is the success check.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "projects/IndexCache.h"
#include "support/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::projects;
using namespace Qt::StringLiterals;
using project::ProjectStatus;
using Json = nlohmann::json;

namespace {

// The trailing Z makes the result UTC. Fractions are accepted too: "10:00:00.750" keeps its 750
// milliseconds. A malformed time gives an invalid QDateTime, not an error.
QDateTime at(const QString &time)
{
    return QDateTime::fromString(u"2026-05-04T"_s + time + u"Z"_s, Qt::ISODate);
}

// The folder is derived from the name, so "b" gives /videos/b_edit, and two calls with one name
// describe the same project folder.
IndexEntry entry(const QString &name, const QString &time, ProjectStatus status = ProjectStatus::ready)
{
    return IndexEntry(u"/videos/"_s + name + u"_edit"_s, name, at(time), status);
}

QStringList names(const QList<IndexEntry> &entries)
{
    QStringList out;
    for (const IndexEntry &e : entries)
        out.append(e.displayName);
    return out;
}

} // namespace

class IndexCacheTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and again for each data row, so a file written
    // for one row cannot reach the next.
    void init()
    {
        m_dir = std::make_unique<test::TempDir>();
        m_container = m_dir->filePath(u"support/Lumvarde"_s);
        m_file = m_container + u"/index.json"_s;
    }

    void noFileYetReadsEmptyAndTheFirstSaveMakesIt()
    {
        IndexCache cache(m_container);
        QVERIFY(cache.load().result().isEmpty());
        // init() only names the container, so the save has to make the folders as well as the
        // file.
        QCOMPARE(cache.save({entry(u"a"_s, u"10:00:00"_s)}).result(), std::nullopt);
        QVERIFY(QFileInfo(m_file).isFile());
        QCOMPARE(names(cache.load().result()), QStringList{u"a"_s});
    }

    void savedNewestFirstTiesInGivenOrder()
    {
        IndexCache cache(m_container);
        // Two entries share 11:00:00. They must come back in the order given, so the sort by time
        // has to be stable.
        QCOMPARE(cache
                     .save({entry(u"ten"_s, u"10:00:00"_s), entry(u"noon"_s, u"12:00:00"_s),
                            entry(u"eleven"_s, u"11:00:00"_s), entry(u"eleven-too"_s, u"11:00:00"_s)})
                     .result(),
                 std::nullopt);
        QCOMPARE(names(cache.load().result()),
                 (QStringList{u"noon"_s, u"eleven"_s, u"eleven-too"_s, u"ten"_s}));
    }

    void theTextForm()
    {
        IndexCache cache(m_container);
        // The 750 milliseconds are there to be dropped: the file is expected to hold 10:00:00Z, in
        // whole seconds.
        QCOMPARE(cache
                     .save({IndexEntry(u"/videos/talk_edit"_s, u"talk"_s, at(u"10:00:00.750"_s),
                                       ProjectStatus::proposed)})
                     .result(),
                 std::nullopt);
        const QByteArray text = test::readFile(m_file);
        QVERIFY(!text.contains("\\/"));
        QVERIFY(text.contains('\n'));
        // Comparing parsed values ignores key order and white space, which is why the raw text is
        // checked separately for both.
        QVERIFY(Json::parse(text.constData(), text.constData() + text.size()) ==
                Json::parse(R"([{"displayName": "talk", "editDirPath": "/videos/talk_edit",
                                "lastOpenedAt": "2026-05-04T10:00:00Z", "status": "proposed"}])"));
        // Keys sorted within the object.
        QVERIFY(text.indexOf("displayName") < text.indexOf("editDirPath"));
        QVERIFY(text.indexOf("lastOpenedAt") < text.indexOf("status"));

        QCOMPARE(cache.save({}).result(), std::nullopt);
        QCOMPARE(test::readFile(m_file).trimmed(), QByteArray("[]"));
    }

    void oneBadEntrySkipsOnlyItself_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QTest::newRow("missing key") << QByteArray(
            R"({"displayName": "x", "lastOpenedAt": "2026-05-04T10:00:00Z", "status": "ready"})");
        QTest::newRow("wrong type") << QByteArray(
            R"({"displayName": 7, "editDirPath": "/x", "lastOpenedAt": "2026-05-04T10:00:00Z", "status": "ready"})");
        QTest::newRow("not a date") << QByteArray(
            R"({"displayName": "x", "editDirPath": "/x", "lastOpenedAt": "yesterday", "status": "ready"})");
        QTest::newRow("number status") << QByteArray(
            R"({"displayName": "x", "editDirPath": "/x", "lastOpenedAt": "2026-05-04T10:00:00Z", "status": 3})");
        // Every field here has the right type. The entry is refused because its folder is not an
        // absolute path.
        QTest::newRow("relative folder") << QByteArray(
            R"({"displayName": "x", "editDirPath": "x_edit", "lastOpenedAt": "2026-05-04T10:00:00Z", "status": "ready"})");
        QTest::newRow("not an object") << QByteArray(R"("x")");
        QTest::newRow("null") << QByteArray("null");
    }

    void oneBadEntrySkipsOnlyItself()
    {
        QFETCH(QByteArray, bad);
        // The bad element sits between two good ones, so a load that stopped at it would lose "b".
        // The unknown key "extra" must not cost "b" its place either.
        const QByteArray file = R"([
            {"displayName": "a", "editDirPath": "/v/a_edit", "lastOpenedAt": "2026-05-04T12:00:00Z", "status": "approved"},
            )" + bad + R"(,
            {"displayName": "b", "editDirPath": "/v/b_edit", "lastOpenedAt": "2026-05-04T10:00:00Z", "status": "rendered", "extra": true}
        ])";
        QVERIFY(test::writeFile(m_file, file));
        IndexCache cache(m_container);
        // This has to come before the load. It also makes the warning a requirement: the test
        // fails if the message does not appear.
        QTest::ignoreMessage(QtWarningMsg, "index.json: skipped 1 unreadable entries");
        const QList<IndexEntry> entries = cache.load().result();
        QCOMPARE(entries, (QList<IndexEntry>{
                              IndexEntry(u"/v/a_edit"_s, u"a"_s, at(u"12:00:00"_s), ProjectStatus::approved),
                              IndexEntry(u"/v/b_edit"_s, u"b"_s, at(u"10:00:00"_s), ProjectStatus::rendered),
                          }));
    }

    void anUnknownStatusReadsAsReady()
    {
        // A text that names no known status keeps the entry and falls back to ready, whereas a
        // number in the same place drops the entry.
        QVERIFY(test::writeFile(m_file, R"([{"displayName": "a", "editDirPath": "/v/a_edit",
                                              "lastOpenedAt": "2026-05-04T12:00:00Z", "status": "archived"}])"));
        IndexCache cache(m_container);
        QCOMPARE(cache.load().result().value(0).status, ProjectStatus::ready);
    }

    void aFileThatIsNotAnIndexIsMovedAsideBeforeTheNextSave_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("one bad byte")
            << QByteArray("[{\"displayName\": \"a\"\x01, \"editDirPath\": \"/v/a\"}]");
        QTest::newRow("an object") << QByteArray(R"({"projects": []})");
        QTest::newRow("empty file") << QByteArray();
        // The brackets balance, so it is the depth that makes this unreadable. A parser that
        // recursed once per level could run out of stack here.
        QTest::newRow("nested 100,000 deep")
            << QByteArray(
                   R"([{"displayName": "a", "editDirPath": "/v/a", "lastOpenedAt": "2026-05-05T08:00:00Z", "x": )") +
                   QByteArray(100000, '[') + QByteArray(100000, ']') + "}]";
    }

    void aFileThatIsNotAnIndexIsMovedAsideBeforeTheNextSave()
    {
        QFETCH(QByteArray, content);
        QVERIFY(test::writeFile(m_file, content));
        IndexCache cache(m_container);
        QTest::ignoreMessage(QtWarningMsg, "index.json could not be read; the library starts empty");
        QVERIFY(cache.load().result().isEmpty());
        // Loading alone leaves the damaged file where it is, byte for byte. The save is what moves
        // it.
        QCOMPARE(test::readFile(m_file), content);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"moved the unreadable index.json aside"_s));
        QCOMPARE(cache.save({entry(u"a"_s, u"10:00:00"_s)}).result(), std::nullopt);
        const QStringList aside = QDir(m_container).entryList({u"index.json.unreadable-*"_s});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(test::readFile(m_container + u'/' + aside.first()), content);
        QCOMPARE(names(cache.load().result()), QStringList{u"a"_s});
    }

    void upsertReplacesInPlaceOrAppends()
    {
        IndexCache cache(m_container);
        QCOMPARE(cache.save({entry(u"a"_s, u"12:00:00"_s), entry(u"b"_s, u"11:00:00"_s)}).result(),
                 std::nullopt);
        // The entry keeps the folder /videos/b_edit while its name becomes "b2", so upsert() has
        // to match on the folder. Its time moves from 11:00 to 13:00, which puts it ahead of "a"
        // at 12:00 when the list is loaded again.
        IndexEntry renamed = entry(u"b"_s, u"13:00:00"_s, ProjectStatus::rendered);
        renamed.displayName = u"b2"_s;
        QCOMPARE(cache.upsert(renamed).result(), std::nullopt);
        QCOMPARE(cache.load().result(), (QList<IndexEntry>{renamed, entry(u"a"_s, u"12:00:00"_s)}));
        QCOMPARE(cache.upsert(entry(u"c"_s, u"09:00:00"_s)).result(), std::nullopt);
        QCOMPARE(cache.load().result().size(), 3);
    }

    void aGivenFolderIsTheOnlyOneTouched()
    {
        IndexCache cache(m_container);
        QCOMPARE(cache.save({entry(u"a"_s, u"10:00:00"_s)}).result(), std::nullopt);
        QVERIFY(!QFileInfo::exists(paths::appDataDir() + u"/index.json"_s));

        IndexCache standard;
        QCOMPARE(standard.filePath(), paths::appDataDir() + u"/index.json"_s);
    }

    void aFolderThatCannotBeMadeFailsTheSave()
    {
        // A plain file takes the name of the container's parent folder, so the container cannot be
        // created inside it.
        QVERIFY(test::writeFile(m_dir->filePath(u"support"_s), "a file where the folder should be"));
        IndexCache cache(m_container);
        QVERIFY(cache.save({entry(u"a"_s, u"10:00:00"_s)}).result().has_value());
        QVERIFY(cache.load().result().isEmpty());
    }

private:
    std::unique_ptr<test::TempDir> m_dir;
    QString m_container;
    QString m_file;
};

LUMVARDE_TEST(IndexCacheTest)
#include "IndexCacheTest.moc"
