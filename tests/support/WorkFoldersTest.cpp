#include "TestMain.h"
#include "TestSupport.h"

#include "support/Paths.h"
#include "support/WorkFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace lumvarde::support;

namespace {

bool put(const QString &path, const QByteArray &bytes = "{\"half\": ")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class WorkFoldersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What a write killed outright leaves (its temporary file, nobody holding its lock) goes with
    // the next sweep; a write still running, links and files of other shapes stay.
    void theSweepRemovesTheTemporariesOfKilledWrites()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QDir dir(folder.path());
        const QString engines = u".edit.edl.json.k2x9_q0a.tmp"_s;
        const QString apps = u".project.app.json.0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.tmp"_s;
        const QString running = u".edit.edl.json.runs0000.tmp"_s;
        const QString linked = u".final.srt.link0000.tmp"_s;
        const QString other = u"notes.k2x9_q0a.tmp"_s;
        for (const QString &name : {engines, apps, running, other})
            QVERIFY(put(dir.filePath(name)));
        QVERIFY(put(dir.filePath(u"target"_s)));
        QVERIFY(QFile::link(dir.filePath(u"target"_s), dir.filePath(linked)));
        const int writer = ::open(QFile::encodeName(dir.filePath(running)).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(writer >= 0);
        QCOMPARE(::flock(writer, LOCK_EX | LOCK_NB), 0);

        QStringList removed = workfolders::removeStale(folder.path());
        removed.sort();
        QStringList expected{apps, engines};
        expected.sort();
        QCOMPARE(removed, expected);
        for (const QString &name : {running, linked, other, u"target"_s})
            QVERIFY2(QFileInfo(dir.filePath(name)).exists() || QFileInfo(dir.filePath(name)).isSymLink(),
                     qPrintable(name));
        ::close(writer);
        QCOMPARE(workfolders::removeStale(folder.path()), QStringList{running});
    }

    // The app's own atomic write holds its temporary until the rename and leaves nothing.
    void anAtomicWriteLeavesNoTemporary()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(!paths::writeFileAtomically(folder.filePath(u"edit.edl.json"_s), "{}\n"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"edit.edl.json"_s});
    }
};

LUMVARDE_TEST(WorkFoldersTest)
#include "WorkFoldersTest.moc"
