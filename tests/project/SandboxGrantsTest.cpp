/*
 * Tests the store of sandbox grants and the access tokens it hands out against a fake bookmark
 * provider. init() installs the fake before a slot builds its store, since the constructor already
 * resolves what the grants file holds. A slot scripts the fake (resolutions for what a bookmark
 * leads to, refused for starts that fail, unmakeable for bookmarks that cannot be made) and then
 * looks at the tokens, the stored bookmarks or the file. Slots that pass std::nullopt as the
 * location work in memory alone.
 */
#include "FakeBookmarks.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "project/SandboxGrantStore.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace lumvarde;
using namespace lumvarde::project;
using namespace Qt::StringLiterals;
using Json = nlohmann::json;

namespace {

// Builds the file as the store expects it: one object from path to base64 bookmark. Bookmarks are
// raw bytes, which a JSON string could not hold as they are.
QByteArray grantFile(const QMap<QString, QByteArray> &grants)
{
    Json json = Json::object();
    for (auto it = grants.cbegin(); it != grants.cend(); ++it)
        json[it.key().toStdString()] = it.value().toBase64().toStdString();
    return QByteArray::fromStdString(json.dump(2));
}

QStringList keysOf(const QString &path)
{
    const QByteArray bytes = test::readFile(path);
    QStringList keys;
    const Json json = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    for (const auto &[key, value] : json.items())
        keys.append(QString::fromStdString(key));
    return keys;
}

} // namespace

class SandboxGrantsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_fake = std::make_shared<test::FakeBookmarks>();
        m_override = std::make_unique<SandboxScope::ProviderOverride>(m_fake);
        m_dir = std::make_unique<test::TempDir>();
        m_file = m_dir->filePath(u"grants.json"_s);
    }

    // The override goes first, so the fake is out of use before the slot's own reference to it is
    // dropped.
    void cleanup()
    {
        m_override.reset();
        m_fake.reset();
    }

    // In direct mode no bookmark is returned and no file appears. The token exists all the same
    // and reports neither active nor failed, so callers can hold and release it as in the other
    // mode.
    void directModeRegistersAndStartsNothing()
    {
        SandboxGrantStore store(SandboxAccessMode::direct, m_file);
        QCOMPARE(store.registerGrant(u"/m/clip.mov"_s), std::nullopt);
        QVERIFY(!QFileInfo::exists(m_file));
        QVERIFY(store.scopes({u"/m/clip.mov"_s}).isEmpty());

        AccessToken token = SandboxScope::access(u"/m/clip.mov"_s, SandboxAccessMode::direct);
        QVERIFY(!token->isActive());
        QVERIFY(!token->didFailToStart());
        token->release();
        token.reset();
        QVERIFY(m_fake->started.isEmpty());
        QVERIFY(m_fake->stopped.isEmpty());
    }

    // A resolution of nullopt makes a bookmark unresolvable; "/kept" has no entry and resolves.
    // The pruning happens in the constructor, so the message must be announced before the store is
    // built.
    void directModeStillPrunesTheFile()
    {
        m_fake->resolutions.insert(test::FakeBookmarks::bookmarkFor(u"/gone"_s), std::nullopt);
        QVERIFY(
            test::writeFile(m_file, grantFile({{u"/gone"_s, test::FakeBookmarks::bookmarkFor(u"/gone"_s)},
                                               {u"/kept"_s, test::FakeBookmarks::bookmarkFor(u"/kept"_s)}})));
        QTest::ignoreMessage(QtInfoMsg, "sandbox: pruned 1 unresolvable grant(s)");
        SandboxGrantStore store(SandboxAccessMode::direct, m_file);
        QCOMPARE(keysOf(m_file), QStringList{u"/kept"_s});
        QCOMPARE(store.storedBookmark(u"/kept"_s), test::FakeBookmarks::bookmarkFor(u"/kept"_s));
        QCOMPARE(store.storedBookmark(u"/gone"_s), std::nullopt);
    }

    void aGrantOnADiskThatIsNotConnectedIsKept()
    {
        // "USB" is not mounted now; "DISK" is, so what is missing there is really gone.
        const QString media = m_dir->filePath(u"media"_s);
        const QString unplugged = media + u"/user/USB/Talk.mov"_s;
        const QString deleted = media + u"/user/DISK/Old.mov"_s;
        QVERIFY(QDir().mkpath(media + u"/user/DISK"_s));
        VolumeIdentity::SystemTables volumes;
        volumes.mountInfo = m_dir->filePath(u"mountinfo"_s);
        volumes.mediaRoots = {media};
        // Two lines in the format of /proc/self/mountinfo, one for the root and one for DISK. The
        // fifth field is the mount point, and USB has none.
        QVERIFY(test::writeFile(volumes.mountInfo, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                                   "40 22 8:17 / " +
                                                       QFile::encodeName(media) +
                                                       "/user/DISK rw - ext4 /dev/sdb1 rw\n"));
        // Both bookmarks fail alike, so resolving cannot tell the two cases apart; the mount table
        // has to.
        for (const QString &path : {unplugged, deleted})
            m_fake->resolutions.insert(test::FakeBookmarks::bookmarkFor(path), std::nullopt);
        QVERIFY(test::writeFile(m_file, grantFile({{unplugged, test::FakeBookmarks::bookmarkFor(unplugged)},
                                                   {deleted, test::FakeBookmarks::bookmarkFor(deleted)}})));
        QTest::ignoreMessage(QtInfoMsg, "sandbox: pruned 1 unresolvable grant(s)");
        SandboxGrantStore store(SandboxAccessMode::direct, m_file, volumes);
        QCOMPARE(keysOf(m_file), QStringList{unplugged});
        QCOMPARE(store.storedBookmark(unplugged), test::FakeBookmarks::bookmarkFor(unplugged));
    }

    void aFileWhoseGrantsAllResolveIsNotRewritten()
    {
        const QByteArray bytes = grantFile({{u"/a"_s, test::FakeBookmarks::bookmarkFor(u"/a"_s)}});
        QVERIFY(test::writeFile(m_file, bytes));
        const QDateTime before = QFileInfo(m_file).lastModified();
        // The metadata change time moves even when a rewrite leaves the same bytes, so it catches
        // a write that the content check would miss.
        const auto inode = QFileInfo(m_file).fileTime(QFileDevice::FileMetadataChangeTime);
        SandboxGrantStore store(SandboxAccessMode::sandboxed, m_file);
        QCOMPARE(test::readFile(m_file), bytes);
        QCOMPARE(QFileInfo(m_file).lastModified(), before);
        QCOMPARE(QFileInfo(m_file).fileTime(QFileDevice::FileMetadataChangeTime), inode);
    }

    // The bookmark is made for the path as it was given, but the entry is found later under
    // "clip.mov": the key is the standardized path, with "a/.." folded away.
    void registrationIsSavedAndReadBack()
    {
        {
            SandboxGrantStore store(SandboxAccessMode::sandboxed, m_file);
            QCOMPARE(store.registerGrant(m_dir->filePath(u"a/../clip.mov"_s)),
                     test::FakeBookmarks::bookmarkFor(m_dir->filePath(u"a/../clip.mov"_s)));
            QVERIFY(m_fake->lastCreationOptions.testFlag(BookmarkOption::securityScope));
            QCOMPARE(store.registerGrant(u"/x"_s, QByteArray("fake:/given")), QByteArray("fake:/given"));
        }
        // The first store is gone by now, so what this one finds can have come from the file
        // alone.
        SandboxGrantStore reread(SandboxAccessMode::sandboxed, m_file);
        QVERIFY(reread.storedBookmark(m_dir->filePath(u"clip.mov"_s)).has_value());
        QCOMPARE(reread.storedBookmark(u"/x"_s), QByteArray("fake:/given"));
        QCOMPARE(QFileInfo(m_file).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());
    }

    void aStoreWithoutLocationKeepsGrantsInMemory()
    {
        SandboxGrantStore store(SandboxAccessMode::sandboxed, std::nullopt);
        QVERIFY(store.registerGrant(u"/m/clip.mov"_s).has_value());
        QVERIFY(store.storedBookmark(u"/m/clip.mov"_s).has_value());
    }

    void aFailedBookmarkStoresNothing()
    {
        m_fake->unmakeable.insert(u"/m/clip.mov"_s);
        SandboxGrantStore store(SandboxAccessMode::sandboxed, m_file);
        QCOMPARE(store.registerGrant(u"/m/clip.mov"_s), std::nullopt);
        QVERIFY(!QFileInfo::exists(m_file));
    }

    // Comparing plain string starts would wrongly let "/Users/u/Movies" cover
    // "/Users/u/MoviesOld/clip.mov"; the match must end at a slash or at the end of the path. The
    // root needs care, as it already ends in a slash.
    void coveringIgnoresCaseAndNeedsAWholeComponent_data()
    {
        QTest::addColumn<QString>("grant");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("covered");
        QTest::newRow("the folder itself") << u"/Users/u/Movies"_s << u"/Users/u/Movies"_s << true;
        QTest::newRow("a file inside") << u"/Users/u/Movies"_s << u"/Users/u/Movies/clip.mov"_s << true;
        QTest::newRow("other case") << u"/Users/u/Movies"_s << u"/users/u/movies/Clip.MOV"_s << true;
        QTest::newRow("a sibling with the same start")
            << u"/Users/u/Movies"_s << u"/Users/u/MoviesOld/clip.mov"_s << false;
        QTest::newRow("the root covers all") << u"/"_s << u"/anything/at/all.mov"_s << true;
        QTest::newRow("dot segments") << u"/Users/u/Movies"_s << u"/Users/u/x/../Movies/clip.mov"_s << true;
    }

    void coveringIgnoresCaseAndNeedsAWholeComponent()
    {
        QFETCH(QString, grant);
        QFETCH(QString, path);
        QFETCH(bool, covered);
        SandboxGrantStore store(SandboxAccessMode::sandboxed, std::nullopt);
        QVERIFY(store.registerGrant(grant).has_value());
        const QList<AccessToken> tokens = store.scopes({path});
        QCOMPARE(tokens.size(), covered ? 1 : 0);
        if (covered)
            QVERIFY(tokens.first()->isActive());
    }

    // Two grants cover the clip, so there are two tokens. /m/a.mov and /m/b.mov are both covered
    // by /m alone, which yields one token and not one for each path.
    void tokensPerGrantNotPerPath()
    {
        SandboxGrantStore store(SandboxAccessMode::sandboxed, std::nullopt);
        store.registerGrant(u"/m"_s);
        store.registerGrant(u"/m/clip.mov"_s);
        QCOMPARE(store.scopes({u"/m/clip.mov"_s}).size(), 2);
        QCOMPARE(store.scopes({u"/m/a.mov"_s, u"/m/b.mov"_s}).size(), 1);
        QVERIFY(store.scopes({}).isEmpty());
    }

    // The failed token is returned and not dropped, so a caller can tell a refused start from a
    // path without a grant, which gives an empty list. The logged message hides the path.
    void aRefusedStartIsStillHandedBack()
    {
        SandboxGrantStore store(SandboxAccessMode::sandboxed, std::nullopt);
        store.registerGrant(u"/m"_s);
        m_fake->refused.insert(u"/m"_s);
        QTest::ignoreMessage(QtCriticalMsg,
                             "sandbox: startAccessingSecurityScopedResource FAILED for <private>");
        const QList<AccessToken> tokens = store.scopes({u"/m/clip.mov"_s});
        QCOMPARE(tokens.size(), 1);
        QVERIFY(tokens.first()->didFailToStart());
        QVERIFY(!tokens.first()->isActive());
    }

    // Unlike loading a file, scopes() does not prune: a bookmark that fails now may resolve again
    // later. The resolution is set after registerGrant(), so the grant is in the store before it
    // breaks.
    void anUnresolvableGrantIsSkippedAndKept()
    {
        SandboxGrantStore store(SandboxAccessMode::sandboxed, std::nullopt);
        store.registerGrant(u"/m"_s);
        m_fake->resolutions.insert(test::FakeBookmarks::bookmarkFor(u"/m"_s), std::nullopt);
        QVERIFY(store.scopes({u"/m/clip.mov"_s}).isEmpty());
        QVERIFY(store.storedBookmark(u"/m"_s).has_value());
    }

    // The true marks the resolved bookmark as stale. scopes() then hands out a token for /new,
    // makes a fresh bookmark for it and moves the entry from /old to /new, in memory and in the
    // file.
    void aStaleGrantFollowsTheMovedFolder()
    {
        SandboxGrantStore store(SandboxAccessMode::sandboxed, m_file);
        store.registerGrant(u"/old"_s);
        m_fake->resolutions.insert(test::FakeBookmarks::bookmarkFor(u"/old"_s),
                                   ResolvedBookmark{u"/new"_s, true});
        const QList<AccessToken> tokens = store.scopes({u"/old/clip.mov"_s});
        QCOMPARE(tokens.size(), 1);
        QCOMPARE(tokens.first()->path(), u"/new"_s);
        QCOMPARE(store.storedBookmark(u"/old"_s), std::nullopt);
        QCOMPARE(store.storedBookmark(u"/new"_s), test::FakeBookmarks::bookmarkFor(u"/new"_s));
        QCOMPARE(keysOf(m_file), QStringList{u"/new"_s});
    }

    // Access to /new was refused, so no new bookmark may take the place of the old one. The caller
    // still gets one token.
    void aStaleGrantWhoseStartWasRefusedStays()
    {
        SandboxGrantStore store(SandboxAccessMode::sandboxed, std::nullopt);
        store.registerGrant(u"/old"_s);
        m_fake->resolutions.insert(test::FakeBookmarks::bookmarkFor(u"/old"_s),
                                   ResolvedBookmark{u"/new"_s, true});
        m_fake->refused.insert(u"/new"_s);
        QTest::ignoreMessage(QtCriticalMsg,
                             "sandbox: startAccessingSecurityScopedResource FAILED for <private>");
        QCOMPARE(store.scopes({u"/old"_s}).size(), 1);
        QVERIFY(store.storedBookmark(u"/old"_s).has_value());
        QCOMPARE(store.storedBookmark(u"/new"_s), std::nullopt);
    }

    // Starting access to /new is not refused here, but making its bookmark fails. The old stale
    // entry is still better than none, so it stays and the caller gets its token.
    void aStaleGrantThatCannotBeRemintedIsKept()
    {
        SandboxGrantStore store(SandboxAccessMode::sandboxed, std::nullopt);
        store.registerGrant(u"/old"_s);
        m_fake->resolutions.insert(test::FakeBookmarks::bookmarkFor(u"/old"_s),
                                   ResolvedBookmark{u"/new"_s, true});
        m_fake->unmakeable.insert(u"/new"_s);
        QTest::ignoreMessage(
            QtCriticalMsg,
            "sandbox: stale bookmark could not be re-minted, keeping the old one for <private>");
        QCOMPARE(store.scopes({u"/old"_s}).size(), 1);
        QVERIFY(store.storedBookmark(u"/old"_s).has_value());
    }

    // Starts and stops must balance. The second release() and the destructor after it add nothing,
    // so the path appears once in stopped; a token dropped without release() stops its access on
    // destruction.
    void aTokenStopsItsAccessOnce()
    {
        AccessToken token = SandboxScope::access(u"/m/clip.mov"_s, SandboxAccessMode::sandboxed);
        QVERIFY(token->isActive());
        token->release();
        token->release();
        QVERIFY(!token->isActive());
        token.reset();
        QCOMPARE(m_fake->stopped, QStringList{u"/m/clip.mov"_s});

        // Dropped without a release.
        SandboxScope::access(u"/m/other.mov"_s, SandboxAccessMode::sandboxed).reset();
        QCOMPARE(m_fake->stopped, (QStringList{u"/m/clip.mov"_s, u"/m/other.mov"_s}));
    }

    // Reading leaves a broken file where it is. The first write moves it to a name with a suffix
    // and then creates a new one, so the old bytes can still be recovered.
    void anUnreadableFileIsMovedAsideBeforeItIsReplaced()
    {
        const QByteArray garbage = "{\"/m\": 42, trailing";
        QVERIFY(test::writeFile(m_file, garbage));
        SandboxGrantStore store(SandboxAccessMode::sandboxed, m_file);
        QCOMPARE(store.storedBookmark(u"/m"_s), std::nullopt);
        QCOMPARE(test::readFile(m_file), garbage);

        store.registerGrant(u"/m"_s);
        QCOMPARE(keysOf(m_file), QStringList{u"/m"_s});
        const QStringList aside = QDir(m_dir->path()).entryList({u"grants.json.unreadable-*"_s});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(test::readFile(m_dir->filePath(aside.first())), garbage);
    }

    // The link is resolved though "missing" does not exist: the result is real/clip.mov. Where
    // there is no link to follow, just the dot segments are folded, giving /no/such/file.
    void standardizeResolvesLinksOfTheExistingPart()
    {
        QVERIFY(QDir().mkpath(m_dir->filePath(u"real"_s)));
        QVERIFY(QFile::link(m_dir->filePath(u"real"_s), m_dir->filePath(u"link"_s)));
        QCOMPARE(SandboxGrantStore::standardize(m_dir->filePath(u"link/./missing/../clip.mov"_s)),
                 m_dir->filePath(u"real/clip.mov"_s));
        QCOMPARE(SandboxGrantStore::standardize(u"/no/such/./place/../file"_s), u"/no/such/file"_s);
    }

private:
    std::shared_ptr<test::FakeBookmarks> m_fake;
    std::unique_ptr<SandboxScope::ProviderOverride> m_override;
    std::unique_ptr<test::TempDir> m_dir;
    QString m_file;
};

LUMVARDE_TEST(SandboxGrantsTest)
#include "SandboxGrantsTest.moc"
