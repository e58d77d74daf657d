/*
 * Checks the path and file helpers against the real file system: where the application's folders
 * lie, that private folders and files are open to their owner only, that one folder has one
 * canonical path, and that a file is either replaced whole or left as it was. Tests that change
 * environment variables take their results first, write the variables back and compare last, so a
 * failed comparison can't carry a changed value into later tests.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "support/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace Qt::StringLiterals;

class PathsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ensureDirectoryExistsMakesParentsAndToleratesFailure()
    {
        test::TempDir dir;
        const QString nested = dir.filePath(u"a/b/c"_s);
        paths::ensureDirectoryExists(nested);
        QVERIFY(QFileInfo(nested).isDir());
        paths::ensureDirectoryExists(nested); // existing: fine

        // Under a file, nothing can be made; the call returns quietly.
        QVERIFY(test::writeFile(dir.filePath(u"file"_s), "x"));
        paths::ensureDirectoryExists(dir.filePath(u"file/sub"_s));
        QVERIFY(!QFileInfo::exists(dir.filePath(u"file/sub"_s)));
    }

    void foldersFollowTheXdgVariables()
    {
        const QByteArray state = qgetenv("XDG_STATE_HOME");
        const QByteArray data = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_STATE_HOME", "/x/state");
        // The XDG rules have a relative path ignored, so the data folder must come out as the
        // default under the home folder.
        qputenv("XDG_DATA_HOME", "relative/ignored");
        const QString logs = paths::logsDir();
        const QString appData = paths::appDataDir();
        qputenv("XDG_STATE_HOME", state);
        qputenv("XDG_DATA_HOME", data);
        QCOMPARE(logs, u"/x/state/Lumvarde/Logs"_s);
        QCOMPARE(appData, QDir::homePath() + u"/.local/share/Lumvarde"_s);
    }

    void privateTempDirIsOwnerOnly()
    {
        const auto dir = paths::privateTempDir();
        QVERIFY(dir.has_value());
        struct stat st
        {
        };
        // lstat looks at the entry itself, so a symlink to a fitting folder would not pass.
        QCOMPARE(::lstat(QFile::encodeName(*dir).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(st.st_uid, ::getuid());
    }

    void privateTempDirFallsBackToAFolderOfTheUsersOwn()
    {
        // Without a runtime folder every run of the user meets in /tmp: the folder must still be
        // the user's alone.
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        const auto dir = paths::privateTempDir();
        qputenv("XDG_RUNTIME_DIR", runtime);
        QVERIFY(dir.has_value());
        // The user id keeps accounts apart in the shared /tmp: for id 1000 the folder is
        // /tmp/lumvarde-1000.
        QCOMPARE(*dir, u"/tmp/lumvarde-%1"_s.arg(::getuid()));
        struct stat st
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(*dir).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(st.st_uid, ::getuid());
    }

    void privateDirectoryRefusesASymlink()
    {
        test::TempDir dir;
        QDir().mkpath(dir.filePath(u"elsewhere"_s));
        // The link leads to a folder that exists, so a refusal comes from the link itself and not
        // from a missing target.
        QVERIFY(QFile::link(dir.filePath(u"elsewhere"_s), dir.filePath(u"link"_s)));
        QVERIFY(!paths::ensurePrivateDirectory(dir.filePath(u"link"_s)));
    }

    // What sits beside the program (the frame reader, the child launcher, the resources) is found
    // from its folder; a program whose file a reinstall replaced must still find it.
    void theProgramsFolderHoldsWhenItsFileIsReplaced_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("as started") << false;
        QTest::newRow("replaced while running") << true;
    }

    void theProgramsFolderHoldsWhenItsFileIsReplaced()
    {
        QFETCH(bool, replace);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString bin = dir.path() + u"/bin"_s;
        QVERIFY(QDir().mkpath(bin));
        const QString program = bin + u"/supportchild"_s;
        QVERIFY(QFile::copy(QStringLiteral(SUPPORT_CHILD), program));

        QProcess child;
        child.start(program, {u"program-dir"_s});
        QVERIFY(child.waitForStarted());
        if (replace) {
            // Removing comes first because QFile::copy doesn't overwrite. The copy is a new file
            // under the old name, while the running child still belongs to the removed one, whose
            // /proc/self/exe link Linux now shows with " (deleted)" at the end.
            QVERIFY(QFile::remove(program));
            QVERIFY(QFile::copy(QStringLiteral(SUPPORT_CHILD), program));
        }
        // Input goes out only after the swap, so whatever the child does once it has read the line
        // happens with the new file in place.
        child.write("\n");
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        // The temporary path may itself run through a symlink, so the expected side is made
        // canonical; trimmed() drops the line end.
        QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed(),
                 QFileInfo(bin).canonicalFilePath());
    }

    void canonicalFolderPathIsOneKeyPerFolder_data()
    {
        QTest::addColumn<QString>("given");
        QTest::newRow("plain") << u"p/a/edit"_s;
        QTest::newRow("dotdot and slash") << u"p/a/../a/edit/"_s;
        QTest::newRow("dot") << u"p/./a/edit"_s;
        // The link points to p/a, so link/edit is p/a/edit by another way.
        QTest::newRow("through symlink") << u"link/edit"_s;
    }

    void canonicalFolderPathIsOneKeyPerFolder()
    {
        QFETCH(QString, given);
        test::TempDir dir;
        QDir().mkpath(dir.filePath(u"p/a/edit"_s));
        QVERIFY(QFile::link(dir.filePath(u"p/a"_s), dir.filePath(u"link"_s)));
        QCOMPARE(paths::canonicalFolderPath(dir.filePath(given)), dir.filePath(u"p/a/edit"_s));
    }

    void canonicalFolderPathOfAMissingFolderIsCleaned()
    {
        // A folder that doesn't exist can't be resolved through the file system, so only the text
        // is tidied: a/.. cancels out and the last slash goes.
        QCOMPARE(paths::canonicalFolderPath(u"/nowhere/a/../b/"_s), u"/nowhere/b"_s);
    }

    void atomicWriteReplacesAndLeavesNoTemporaryFile()
    {
        test::TempDir dir;
        const QString target = dir.filePath(u"f.json"_s);
        QVERIFY(test::writeFile(target, "old"));
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The returned optional carries an error, so no value means the write succeeded.
        QVERIFY(!paths::writeFileAtomically(target, "new").has_value());
        QCOMPARE(test::readFile(target), QByteArray("new"));
        // The owner-only permissions set on the old file must carry over to the new one. Qt also
        // reports the User flags, which tell what the current user may do, here the same as the
        // owner.
        QCOMPARE(QFile::permissions(target), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadUser | QFileDevice::WriteUser);
        // QDir leaves out names that start with a dot unless Hidden is given, and a left-over
        // temporary would go unnoticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"f.json"_s});
    }

    void atomicWriteRemovesItsOwnStaleTemporaries()
    {
        test::TempDir dir;
        const QString target = dir.filePath(u"f.json"_s);
        const QString uuid = u"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"_s;
        const QString stale = dir.filePath(u".f.json.%1.tmp"_s.arg(uuid));
        // Turning each 0 into 1 gives a second well-formed id, starting 1F1E and ending E1F1.
        const QString fresh = dir.filePath(u".f.json.%1.tmp"_s.arg(uuid).replace(u'0', u'1'));
        const QString foreign = dir.filePath(u".f.json.notes.tmp"_s);
        const QString otherFile = dir.filePath(u".g.json.%1.tmp"_s.arg(uuid));
        for (const QString &path : {stale, fresh, foreign, otherFile})
            QVERIFY(test::writeFile(path, "half"));
        const auto hourAgo = [](const QString &path) {
            const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
        };
        // The fresh file is left out and keeps its present time, so age is what sets it apart from
        // the stale one. The other two are as old as the stale one and are spared for their names.
        QVERIFY(hourAgo(stale) && hourAgo(foreign) && hourAgo(otherFile));

        QVERIFY(!paths::writeFileAtomically(target, "new").has_value());
        QVERIFY(!QFileInfo::exists(stale));
        QVERIFY(QFileInfo::exists(fresh));   // a save may still be writing it
        QVERIFY(QFileInfo::exists(foreign)); // not a name we make
        QVERIFY(QFileInfo::exists(otherFile));
    }

    void atomicWriteFailureKeepsTheOldFile()
    {
        if (::getuid() == 0)
            QSKIP("root writes into read-only folders");
        test::TempDir dir;
        const QString target = dir.filePath(u"ro/f.json"_s);
        QVERIFY(test::writeFile(target, "old"));
        // Making or renaming a file needs write permission on its folder, so taking that away
        // makes the write fail.
        QFile::setPermissions(dir.filePath(u"ro"_s), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const auto error = paths::writeFileAtomically(target, "new");
        // Write permission returns before the checks, as the temporary folder could not be emptied
        // without it.
        QFile::setPermissions(dir.filePath(u"ro"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(error.has_value());
        QCOMPARE(test::readFile(target), QByteArray("old"));
    }

    void atomicWriteIntoAMissingFolderFails()
    {
        test::TempDir dir;
        const auto error = paths::writeFileAtomically(dir.filePath(u"missing/f.json"_s), "x");
        QVERIFY(error.has_value());
        // The write makes no folders; a caller has to see to that first.
        QVERIFY(!QFileInfo::exists(dir.filePath(u"missing"_s)));
    }

    void unreadableFileIsMovedAside()
    {
        test::TempDir dir;
        const QString target = dir.filePath(u"index.json"_s);
        QVERIFY(test::writeFile(target, "{broken"));
        // The result is the new path, and the file there must hold the same bytes, so nothing of a
        // broken file is lost.
        const auto aside = paths::moveAsideUnreadable(target);
        QVERIFY(aside.has_value());
        QVERIFY(aside->startsWith(target + u".unreadable-"_s));
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(test::readFile(*aside), QByteArray("{broken"));
    }

    void privateFileIsOwnerOnlyAndNew()
    {
        test::TempDir dir;
        const auto path = paths::createPrivateFile(dir.path(), u"lumvarde-"_s, u".json"_s, "{}");
        QVERIFY(path.has_value());
        QVERIFY(QFileInfo(*path).fileName().startsWith(u"lumvarde-"_s));
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(*path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(test::readFile(*path), QByteArray("{}"));
    }
};

LUMVARDE_TEST(PathsTest)
#include "PathsTest.moc"
