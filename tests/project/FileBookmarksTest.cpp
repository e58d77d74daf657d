/*
 * Makes bookmarks for real files in a temporary folder, moves, replaces or deletes the files, and
 * checks what the bookmarks then resolve to: a path with a stale mark, or nothing. Each test
 * starts from a new folder holding one clip, made by the setup that Qt Test runs before it. The
 * last test looks up a volume's UUID through a mount table and a link folder that it writes
 * itself, so the machine's own disks do not matter.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "project/FileBookmarks.h"
#include "project/VolumeIdentity.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace lumvarde;
using namespace lumvarde::project;
using namespace Qt::StringLiterals;

class FileBookmarksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<test::TempDir>();
        m_clip = m_dir->filePath(u"clip.mov"_s);
        QVERIFY(test::writeFile(m_clip, "frames"));
    }

    void aFileInPlaceResolvesToItself()
    {
        FileBookmarks bookmarks;
        const auto data = bookmarks.makeBookmark(m_clip, {});
        QVERIFY(data.has_value());
        QCOMPARE(bookmarks.resolve(*data, {}), (ResolvedBookmark{m_clip, false}));
    }

    void aRenamedFileIsFoundInItsFolder()
    {
        FileBookmarks bookmarks;
        const auto data = bookmarks.makeBookmark(m_clip, {});
        // A rename within one folder keeps the inode, so the file can still be told from others
        // once its old path is gone.
        QVERIFY(QFile::rename(m_clip, m_dir->filePath(u"renamed.mov"_s)));
        QCOMPARE(bookmarks.resolve(*data, {}), (ResolvedBookmark{m_dir->filePath(u"renamed.mov"_s), true}));
    }

    void anotherFileAtThePathResolvesStale()
    {
        FileBookmarks bookmarks;
        const auto data = bookmarks.makeBookmark(m_clip, {});
        // Written beside it and moved over it, so it cannot share the old file's inode.
        QVERIFY(test::writeFile(m_dir->filePath(u"take2"_s), "another take"));
        // The system call is used directly because QFile::rename refuses a target that exists, and
        // here the clip's path must be taken over.
        QVERIFY(::rename(QFile::encodeName(m_dir->filePath(u"take2"_s)).constData(),
                         QFile::encodeName(m_clip).constData()) == 0);
        QCOMPARE(bookmarks.resolve(*data, {}), (ResolvedBookmark{m_clip, true}));
    }

    void aDeletedFileResolvesNowhere()
    {
        FileBookmarks bookmarks;
        const auto data = bookmarks.makeBookmark(m_clip, {});
        QVERIFY(QFile::remove(m_clip));
        QCOMPARE(bookmarks.resolve(*data, {}), std::nullopt);
    }

    void noBookmarkForWhatIsNotThere()
    {
        FileBookmarks bookmarks;
        QCOMPARE(bookmarks.makeBookmark(m_dir->filePath(u"missing.mov"_s), {}), std::nullopt);
        QCOMPARE(bookmarks.makeBookmark(QString(), {}), std::nullopt);
        QCOMPARE(bookmarks.resolve("not a bookmark", {}), std::nullopt);
        // Being valid JSON is not enough: a relative path would depend on the current directory.
        QCOMPARE(
            bookmarks.resolve(R"({"bookmark":1,"path":"relative.mov","device":1,"inode":1,"size":1})", {}),
            std::nullopt);
    }

    // The mount table names the source device; the UUID link pointing at it names the volume.
    void theVolumeUUIDComesFromTheMountOfTheFile()
    {
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(m_clip).constData(), &st), 0);
        // The third field of a mount table row is the device as major:minor, the same pair that
        // stat reports for the file.
        const QString device = u"%1:%2"_s.arg(::major(st.st_dev)).arg(::minor(st.st_dev));
        const QString mountInfo = m_dir->filePath(u"mountinfo"_s);
        // The first row has another device number and must be passed over. In the second the space
        // in the source is written as \040 and has to be decoded before it equals the link target
        // "/dev/fake disk1".
        QVERIFY(test::writeFile(
            mountInfo, u"21 27 0:999 / /proc rw,relatime - proc proc rw\n"
                       "27 1 %1 / / rw,relatime shared:1 - ext4 /dev/fake\\040disk1 rw\n"_s.arg(device)
                           .toUtf8()));
        const QString byUuid = m_dir->filePath(u"by-uuid"_s);
        QVERIFY(QDir().mkpath(byUuid));
        QVERIFY(QFile::link(u"/dev/other-disk"_s, byUuid + u"/0000-1111"_s));
        QVERIFY(QFile::link(u"/dev/fake disk1"_s, byUuid + u"/3f1c2a4e-5b6d-4e7f-8a9b-0c1d2e3f4a5b"_s));

        QCOMPARE(VolumeIdentity::volumeUUID(m_clip, {mountInfo, byUuid}),
                 std::optional(u"3f1c2a4e-5b6d-4e7f-8a9b-0c1d2e3f4a5b"_s));
        QCOMPARE(VolumeIdentity::volumeUUID(m_dir->filePath(u"missing.mov"_s), {mountInfo, byUuid}),
                 std::nullopt);
        QCOMPARE(VolumeIdentity::volumeUUID(m_clip, {mountInfo, m_dir->filePath(u"no-links"_s)}),
                 std::nullopt);

        // No row carries the clip's device number now, so there is no source to look for among the
        // links.
        QVERIFY(test::writeFile(mountInfo, "27 1 0:999 / / rw - tmpfs tmpfs rw\n"));
        QCOMPARE(VolumeIdentity::volumeUUID(m_clip, {mountInfo, byUuid}), std::nullopt);
    }

private:
    std::unique_ptr<test::TempDir> m_dir;
    QString m_clip;
};

LUMVARDE_TEST(FileBookmarksTest)
#include "FileBookmarksTest.moc"
