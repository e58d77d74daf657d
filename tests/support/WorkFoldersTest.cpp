#include "TestMain.h"
#include "TestSupport.h"

#include "support/Paths.h"
#include "support/WorkFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace lumvarde::support;

namespace {

// The temporary files in `folder`, by name.
QStringList temporaries(const QString &folder)
{
    return QDir(folder).entryList({u"*.tmp"_s}, QDir::Files | QDir::Hidden | QDir::System);
}

// Whether no process holds the lock of any of the named files in `folder` any more.
bool unlocked(const QString &folder, const QStringList &names)
{
    for (const QString &name : names) {
        const int fd =
            ::open(QFile::encodeName(QDir(folder).filePath(name)).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool released = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        if (!released)
            return false;
    }
    return true;
}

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
        const QString olderSound = u".audio-k2x9_q0a.tmp"_s;
        for (const QString &name : {engines, apps, running, other, olderSound})
            QVERIFY(put(dir.filePath(name)));
        QVERIFY(put(dir.filePath(u"target"_s)));
        QVERIFY(QFile::link(dir.filePath(u"target"_s), dir.filePath(linked)));
        const int writer = ::open(QFile::encodeName(dir.filePath(running)).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(writer >= 0);
        QCOMPARE(::flock(writer, LOCK_EX | LOCK_NB), 0);

        QStringList removed = workfolders::removeStale(folder.path());
        removed.sort();
        QStringList expected{apps, engines, olderSound};
        expected.sort();
        QCOMPARE(removed, expected);
        for (const QString &name : {running, linked, other, u"target"_s})
            QVERIFY2(QFileInfo(dir.filePath(name)).exists() || QFileInfo(dir.filePath(name)).isSymLink(),
                     qPrintable(name));
        ::close(writer);
        QCOMPARE(workfolders::removeStale(folder.path()), QStringList{running});
    }

    // A settings save killed outright (kill -9 while it writes) leaves its temporary; the next start
    // opens the settings and leaves none.
    void aSettingsSaveKilledOutrightLeavesNoTemporaryAfterTheNextStart()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString settings = folder.filePath(u"settings.json"_s);
        // The system ends the saver in the middle of writing its temporary, every time.
        QProcess saver;
        saver.start(QStringLiteral(SUPPORT_CHILD), {u"settings-save-cut-off"_s, settings});
        QVERIFY(saver.waitForFinished(120000));
        const QByteArray said = saver.readAllStandardOutput();
        QVERIFY2(said.startsWith("saved") && saver.exitStatus() == QProcess::CrashExit, said.constData());
        QVERIFY2(!temporaries(folder.path()).isEmpty(), "the save was ended before its temporary was made");

        QProcess start;
        start.start(QStringLiteral(SUPPORT_CHILD), {u"settings-open"_s, settings});
        QVERIFY(start.waitForFinished(60000));
        QCOMPARE(start.readAllStandardOutput().trimmed(), QByteArray("opened"));
        QCOMPARE(temporaries(folder.path()), QStringList());
    }

    // A transcription killed outright leaves its decoded sound as a temporary file of the edit
    // folder. A sweep while it runs leaves that file alone (the step holds it); the sweep of the
    // next start removes it.
    void aTranscriptionKilledOutrightLeavesNoTemporaryAfterTheNextSweep()
    {
        const QString engine = paths::bundledEngineDir();
        if (!QFileInfo::exists(engine + u"/helpers/transcribe.py"_s))
            QFAIL("the engine is not laid out in the resources (LUMVARDE_RESOURCES)");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString clip = lumvarde::test::makeTestClip(folder.path(), u"Talk.mov"_s, 30);
        QVERIFY(!clip.isEmpty());
        const QString edit = folder.filePath(u"edit"_s);
        QVERIFY(QDir().mkpath(edit));

        QProcess step;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PATH"_s, engine + u"/bin:"_s + environment.value(u"PATH"_s));
        environment.insert(u"LUMVARDE_PROGRESS"_s, u"1"_s);
        step.setProcessEnvironment(environment);
        step.setWorkingDirectory(engine);
        step.start(engine + u"/python/bin/python3"_s,
                   {u"-m"_s, u"helpers.transcribe"_s, clip, u"-o"_s, edit + u"/transcript.json"_s});
        QVERIFY(step.waitForStarted(60000));
        QTRY_VERIFY_WITH_TIMEOUT(!temporaries(edit).isEmpty() || step.state() == QProcess::NotRunning,
                                 120000);
        const QStringList running = temporaries(edit);
        QVERIFY2(!running.isEmpty(), step.readAllStandardOutput().constData());
        QCOMPARE(workfolders::removeStale(edit), QStringList());
        QCOMPARE(temporaries(edit), running);

        step.kill();
        QVERIFY(step.waitForFinished(60000));
        QCOMPARE(temporaries(edit), running);
        // The step's worker processes share its lock and end a moment after it.
        QTRY_VERIFY_WITH_TIMEOUT(unlocked(edit, running), 60000);
        QCOMPARE(workfolders::removeStale(edit), running);
        QCOMPARE(temporaries(edit), QStringList());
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
