/*
 * Follows a YouTube token between the keychain and the short-lived file through which it is handed
 * over. materialize writes the stored token to a new private file, persist takes the file's text
 * back into the keychain and removes the file, and cleanup only removes it. Most tests use an
 * in-memory keychain that counts stores and can fail once on demand; one puts a fake backend under
 * the real keychain class. They share the private temp directory, so each test must start and end
 * without token files in it.
 */
#include "FakeKeychain.h"
#include "PublishFixture.h"
#include "TestMain.h"

#include "publish/YouTubeTokenStore.h"
#include "support/KeychainHelper.h"
#include "support/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <sys/stat.h>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::publish;
using namespace Qt::StringLiterals;
using lumvarde::test::MemoryTokenKeychain;

namespace {

const QString account = u"settings.youtubeToken.0F2B5C1E-0000-4000-8000-000000000001"_s;

// Uses lstat, so a link would report its own mode and not its target's. The mask drops the file
// type, turning 0100600 into 0600, and -1 can match no real mode.
int modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// Dereferences the directory without a check, so these tests need a private temp directory to
// exist.
QStringList tokenFiles()
{
    return QDir(*paths::privateTempDir()).entryList({u"lumvarde-yt-token-*"_s}, QDir::Files | QDir::Hidden);
}

} // namespace

class YouTubeTokenStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A leftover would spoil the tests that expect no token file; QTest skips the test function
    // when init() fails.
    void init() { QVERIFY(tokenFiles().isEmpty()); }
    void cleanup()
    {
        // A failing check returns before the test's own clean-up, and a file left then would make
        // the next init() fail.
        for (const QString &name : tokenFiles())
            QFile::remove(*paths::privateTempDir() + u'/' + name);
    }

    void storedTokenBecomesAPrivateFile()
    {
        MemoryTokenKeychain keychain;
        // The line break at the end is deliberate: the file must hold the stored text byte for
        // byte.
        const QString token = u"{\"refresh_token\": \"r-1\", \"token\": \"a\"}\n"_s;
        keychain.items.insert(account, token);

        const QString path = YouTubeTokenStore::materialize(account, keychain);
        QCOMPARE(QFileInfo(path).absolutePath(), *paths::privateTempDir());
        // The name carries a UUID in capitals, in groups of 8, 4, 4, 4 and 12 digits, between a
        // fixed start that tokenFiles() looks for and ".json".
        QVERIFY2(QRegularExpression(u"^lumvarde-yt-token-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.json$"_s)
                     .match(QFileInfo(path).fileName())
                     .hasMatch(),
                 qPrintable(path));
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(test::readFile(path), token.toUtf8());

        // A second file for the same account gets its own name, so two runs at once do not write
        // over each other.
        const QString second = YouTubeTokenStore::materialize(account, keychain);
        QVERIFY(second != path);
        YouTubeTokenStore::cleanup(path);
        YouTubeTokenStore::cleanup(second);
        QVERIFY(!QFileInfo::exists(path));
    }

    void noStoredTokenGivesAPathOnly()
    {
        MemoryTokenKeychain keychain;
        // With nothing stored the caller still gets a path where a token can be written later. If
        // none is written, persist stores nothing and does not throw.
        const QString path = YouTubeTokenStore::materialize(account, keychain);
        QVERIFY(!path.isEmpty());
        QVERIFY(!QFileInfo::exists(path));
        YouTubeTokenStore::persist(path, account, keychain);
        QCOMPARE(keychain.stores, 0);
        // A cleanup of a file that is gone says nothing.
        YouTubeTokenStore::cleanup(path);
    }

    void aKeyringFailureLeavesNoFile()
    {
        MemoryTokenKeychain keychain;
        // Makes the next keychain call throw. As materialize then returns no path, the caller
        // could not remove a file, so none may be left behind.
        keychain.failNext = true;
        QVERIFY_THROWS_EXCEPTION(KeychainError,
                                 static_cast<void>(YouTubeTokenStore::materialize(account, keychain)));
        QVERIFY(tokenFiles().isEmpty());
    }

    void persist_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<bool>("stored");

        // White space matters only for deciding whether there is a token: blank text is not
        // stored, while real text keeps its leading spaces and line break.
        QTest::newRow("refreshed token, stored untrimmed") << QByteArray("  {\"token\": \"b\"}\n") << true;
        QTest::newRow("blank") << QByteArray("  \n") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void persist()
    {
        QFETCH(QByteArray, written);
        QFETCH(bool, stored);
        MemoryTokenKeychain keychain;
        keychain.items.insert(account, u"old"_s);
        const QString path = YouTubeTokenStore::materialize(account, keychain);
        // Writes over the file made from "old", in place of a program that refreshed the token. A
        // blank result must leave "old" in the keychain.
        QVERIFY(test::writeFile(path, written));

        YouTubeTokenStore::persist(path, account, keychain);
        QCOMPARE(keychain.items.value(account), stored ? QString::fromUtf8(written) : u"old"_s);
        // The file goes in every row, including those where nothing was stored.
        QVERIFY(!QFileInfo::exists(path));
    }

    void persistFailuresStillRemoveTheFile()
    {
        MemoryTokenKeychain keychain;
        keychain.items.insert(account, u"old"_s);
        QString path = YouTubeTokenStore::materialize(account, keychain);
        QVERIFY(test::writeFile(path, "new"));
        // Set only after materialize, whose own read would otherwise use up the failure.
        keychain.failNext = true;
        QVERIFY_THROWS_EXCEPTION(KeychainError, YouTubeTokenStore::persist(path, account, keychain));
        QVERIFY(!QFileInfo::exists(path));

        path = YouTubeTokenStore::materialize(account, keychain);
        // The byte 0xFF never occurs in UTF-8, so the text cannot be decoded. It must be refused
        // instead of replacing a good token with damaged text.
        QVERIFY(test::writeFile(path, "\xff\xfe not text"));
        QVERIFY_THROWS_EXCEPTION(YouTubeTokenFileError, YouTubeTokenStore::persist(path, account, keychain));
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(keychain.items.value(account), u"old"_s);
    }

    // A link planted at the path is removed, never followed for reading.
    void persistDoesNotFollowALink()
    {
        MemoryTokenKeychain keychain;
        test::TempDir elsewhere;
        QVERIFY(test::writeFile(elsewhere.filePath(u"secret"_s), "other file"));
        // The keychain is empty, so this gives a path without a file, which leaves the name free
        // for the link.
        const QString path = YouTubeTokenStore::materialize(account, keychain);
        QVERIFY(QFile::link(elsewhere.filePath(u"secret"_s), path));
        QVERIFY_THROWS_EXCEPTION(YouTubeTokenFileError, YouTubeTokenStore::persist(path, account, keychain));
        QCOMPARE(keychain.stores, 0);
        // Asks about the link itself, because exists() would follow it to the target. The target
        // must survive, as the next check shows.
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(QFileInfo::exists(elsewhere.filePath(u"secret"_s)));
    }

    void theRealKeyringFollowsTheLaunchChoice_data()
    {
        QTest::addColumn<bool>("leftAlone");
        QTest::newRow("left alone") << true;
        QTest::newRow("in use") << false;
    }

    void theRealKeyringFollowsTheLaunchChoice()
    {
        QFETCH(bool, leftAlone);
        auto store = std::make_shared<test::FakeKeychain>();
        KeychainHelper::setBackend(store);
        // The backend is global to the process, so it is reset even when a failing check leaves
        // the test early.
        const auto restore = qScopeGuard([] { KeychainHelper::setBackend(nullptr); });
        KeychainHelper::set(u"stored"_s, account);
        // Taken after the token is stored, so only the reads that follow are counted.
        const int reads = store->reads;

        RealYouTubeTokenKeychain keychain(leftAlone);
        const QString path = YouTubeTokenStore::materialize(account, keychain);
        QCOMPARE(QFileInfo::exists(path), !leftAlone);
        YouTubeTokenStore::cleanup(path);
        keychain.set(u"refreshed"_s, account);
        // This get() is itself one read of the backend. With the keyring in use, materialize adds
        // the other, which gives 2; left alone, only this one remains.
        QCOMPARE(KeychainHelper::get(account).value_or(QString()), leftAlone ? u"stored"_s : u"refreshed"_s);
        // Left alone, the keyring is not even asked.
        QCOMPARE(store->reads - reads, leftAlone ? 1 : 2);
    }

    void leftoversAreRemovedAtStartUp()
    {
        test::TempDir folder;
        QVERIFY(test::writeFile(folder.filePath(u"lumvarde-yt-token-A.json"_s), "t"));
        QVERIFY(test::writeFile(folder.filePath(u"lumvarde-yt-fields-B.json"_s), "{}"));
        QVERIFY(test::writeFile(folder.filePath(u"other.json"_s), "{}"));
        QVERIFY(test::writeFile(folder.filePath(u".lumvarde-token.x1/token.json"_s), "t"));
        // The 2 stands for the token file and the hidden token folder. The fields file and the
        // unrelated one stay.
        QCOMPARE(YouTubeTokenStore::removeLeftoverFiles(folder.path()), 2);
        QVERIFY(!QFileInfo::exists(folder.filePath(u".lumvarde-token.x1"_s)));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
                 (QStringList{u"lumvarde-yt-fields-B.json"_s, u"other.json"_s}));
    }
};

LUMVARDE_TEST(YouTubeTokenStoreTest)
#include "YouTubeTokenStoreTest.moc"
