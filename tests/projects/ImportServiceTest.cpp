#include "../project/FakeBookmarks.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/VideoProbe.h"
#include "project/ProjectStore.h"
#include "project/SandboxGrantStore.h"
#include "projects/ImportService.h"
#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <memory>

using namespace Qt::StringLiterals;
namespace VideoProbe = lumvarde::execution::VideoProbe;
using lumvarde::project::ProjectState;
using lumvarde::project::ProjectStatus;
using lumvarde::project::ProjectStore;
using lumvarde::project::ResolvedBookmark;
using lumvarde::project::SandboxAccessMode;
using lumvarde::project::SandboxGrantStore;
using lumvarde::project::SourceIdentity;
using lumvarde::projects::ImportError;
using lumvarde::projects::ImportFailure;
using lumvarde::projects::ImportFileError;
using lumvarde::projects::ImportResult;
using lumvarde::projects::ImportService;
using lumvarde::test::FakeBookmarks;
using lumvarde::test::TempDir;

namespace {

// Every entry of a folder, hidden ones included.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

std::optional<ProjectState> sidecarIn(const QString &folder)
{
    const QByteArray bytes = lumvarde::test::readFile(folder + u"/project.app.json"_s);
    auto decoded = ProjectStore::decodeAndMigrate(bytes);
    if (!decoded)
        return std::nullopt;
    return decoded.value();
}

QString failureText(const ImportResult &result)
{
    return result.ok() ? QString() : lumvarde::projects::describe(result.error());
}

// What ffprobe said of the generated clip. Most cases import a copy of it, and each import asks
// ffprobe twice: on a busy machine those starts alone ran the class out of its time. A copy gets
// the clip's answers; any other file is asked about for real.
struct ClipProbes
{
    QByteArray bytes;
    bool video = false;
    bool noAudio = false;
};

bool isCopyOf(const QString &path, const ClipProbes &clip)
{
    return QFileInfo(path).isFile() && lumvarde::test::readFile(path) == clip.bytes;
}

using Probe = QCoro::Task<bool> (*)(QString path, double timeoutSeconds);

// The clip's answer (`answer`) for a copy of it; `ask`'s for any other file.
QCoro::Task<bool> probed(QString path, std::shared_ptr<const ClipProbes> clip, bool ClipProbes::*answer,
                         Probe ask)
{
    if (isCopyOf(path, *clip))
        co_return (*clip).*answer;
    QCoro::Task<bool> asking = ask(std::move(path), 20);
    const bool said = co_await std::move(asking);
    co_return said;
}

} // namespace

class ImportServiceTest : public QObject
{
    Q_OBJECT

    TempDir m_fixtures;
    QString m_clip;
    std::shared_ptr<const ClipProbes> m_clipProbes;
    std::unique_ptr<ProjectStore> m_store;
    SandboxGrantStore m_grants{SandboxAccessMode::direct, std::nullopt};
    QDateTime m_now;

    // A service over this test's store whose clock reads m_now.
    ImportService service(ImportService::ReadIdentity readIdentity = {},
                          ImportService::MakeFolder makeFolder = {})
    {
        return ImportService(ImportService::Config{
            .store = m_store.get(),
            .readIdentity = std::move(readIdentity),
            .grantStore = &m_grants,
            .makeFolder = std::move(makeFolder),
            .now = [this] { return m_now; },
            .probeVideo =
                [clip = m_clipProbes](QString path) {
                    return probed(std::move(path), clip, &ClipProbes::video, &VideoProbe::hasVideoStream);
                },
            .probeNoAudio =
                [clip = m_clipProbes](QString path) {
                    return probed(std::move(path), clip, &ClipProbes::noAudio, &VideoProbe::lacksAudioStream);
                }});
    }

    // A copy of the generated clip under that name.
    QString clipAt(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        return QFile::copy(m_clip, path) ? path : QString();
    }

    ImportResult importAt(ImportService &importer, const QString &path)
    {
        return lumvarde::test::await(importer.importSnapshot(path));
    }

    // A project folder that records `source` as its video.
    void writeProject(const QString &folder, const QString &source,
                      std::optional<SourceIdentity> identity = std::nullopt)
    {
        ProjectState state =
            ProjectState::imported(u"other"_s, source, folder, m_now, std::nullopt, identity);
        QVERIFY(!m_store->write(state).result());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_clip = lumvarde::test::makeTestClip(m_fixtures.path(), u"clip.mov"_s, 0.5);
        QVERIFY(!m_clip.isEmpty());
        auto probes = std::make_shared<ClipProbes>();
        probes->bytes = lumvarde::test::readFile(m_clip);
        probes->video = lumvarde::test::await(VideoProbe::hasVideoStream(m_clip));
        probes->noAudio = lumvarde::test::await(VideoProbe::lacksAudioStream(m_clip));
        QVERIFY(probes->video);
        m_clipProbes = std::move(probes);
    }

    void init()
    {
        m_store = std::make_unique<ProjectStore>();
        m_now = QDateTime(QDate(2026, 5, 4), QTime(20, 30, 15), Qt::UTC);
    }

    void isMovieGoesByTheExtensionAlone_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("movie");
        QTest::newRow("mov") << u"clip.mov"_s << true;
        QTest::newRow("upper case") << u"clip.MOV"_s << true;
        QTest::newRow("mp4") << u"Talk 03.mp4"_s << true;
        QTest::newRow("mkv") << u"clip.mkv"_s << true;
        QTest::newRow("dotted name") << u".mov"_s << true;
        QTest::newRow("text") << u"clip.txt"_s << false;
        QTest::newRow("audio") << u"clip.wav"_s << false;
        QTest::newRow("no extension") << u"clip"_s << false;
    }
    void isMovieGoesByTheExtensionAlone()
    {
        QFETCH(QString, name);
        QFETCH(bool, movie);
        QCOMPARE(ImportService::isMovie(u"/videos/"_s + name), movie);
    }

    void aFirstImportMakesTheClipsFolderAndSidecar()
    {
        TempDir dir;
        const QString video = clipAt(dir.filePath(u"V/Talk.mov"_s));
        ImportService importer = service();

        const ImportResult result = importAt(importer, video);
        QVERIFY2(result.ok(), qPrintable(failureText(result)));
        const QString folder = dir.filePath(u"V/edit/Talk"_s);
        QCOMPARE(result->project.editDirPath(), folder);
        QVERIFY(!result->readSequence);
        QVERIFY(!result->project.edl);
        QVERIFY(!result->project.loadError);

        const std::optional<ProjectState> stored = sidecarIn(folder);
        QVERIFY(stored);
        QCOMPARE(stored->schemaVersion, 1);
        QCOMPARE(stored->displayName, u"Talk"_s);
        QCOMPARE(stored->sourcePath, video);
        QCOMPARE(stored->editDirPath, folder);
        QCOMPARE(stored->status, ProjectStatus::ready);
        QVERIFY(!stored->hasEDL);
        QVERIFY(!stored->approved);
        QCOMPARE(stored->createdAt, m_now);
        QCOMPARE(stored->lastOpenedAt, stored->createdAt);
        QCOMPARE(*stored, result->project.state);
        QVERIFY(!QFile::exists(folder + u"/edit.edl.json"_s));
        QCOMPARE(entries(dir.filePath(u"V"_s)), (QStringList{u"Talk.mov"_s, u"edit"_s}));
    }

    void importingAgainReopensTheSameFolder()
    {
        TempDir dir;
        const QString video = clipAt(dir.filePath(u"V/Talk.mov"_s));
        ImportService importer = service();
        QVERIFY(importAt(importer, video).ok());

        const QDateTime created = m_now;
        m_now = m_now.addSecs(90);
        const ImportResult again = importAt(importer, video);
        QVERIFY2(again.ok(), qPrintable(failureText(again)));
        QCOMPARE(again->project.editDirPath(), dir.filePath(u"V/edit/Talk"_s));
        QVERIFY(again->readSequence);
        QCOMPARE(again->project.state.lastOpenedAt, m_now);
        QCOMPARE(again->project.state.createdAt, created);
        QCOMPARE(sidecarIn(again->project.editDirPath())->lastOpenedAt, m_now);
        QCOMPARE(entries(dir.filePath(u"V/edit"_s)), QStringList{u"Talk"_s});
    }

    // The run of existing names from the stem upward decides which folder a video gets.
    void theFolderChoiceWalksTheRunOfNames()
    {
        TempDir dir;
        const QString root = dir.filePath(u"V/edit"_s);
        const QString mov = clipAt(dir.filePath(u"V/Talk.mov"_s));
        const QString mp4 = clipAt(dir.filePath(u"V/Talk.mp4"_s));
        ImportService importer = service();

        QCOMPARE(importAt(importer, mov)->project.editDirPath(), root + u"/Talk"_s);
        QCOMPARE(importAt(importer, mp4)->project.editDirPath(), root + u"/Talk-2"_s);
        // Each keeps finding its own.
        QCOMPARE(importAt(importer, mov)->project.editDirPath(), root + u"/Talk"_s);
        QCOMPARE(importAt(importer, mp4)->project.editDirPath(), root + u"/Talk-2"_s);
        QCOMPARE(entries(root), (QStringList{u"Talk"_s, u"Talk-2"_s}));
    }

    void anEmptyFolderIsReused()
    {
        TempDir dir;
        const QString video = clipAt(dir.filePath(u"V/Talk.mov"_s));
        QVERIFY(QDir().mkpath(dir.filePath(u"V/edit/Talk"_s)));
        ImportService importer = service();

        QCOMPARE(importAt(importer, video)->project.editDirPath(), dir.filePath(u"V/edit/Talk"_s));
        QVERIFY(sidecarIn(dir.filePath(u"V/edit/Talk"_s)));
    }

    void anOwnProjectLaterInTheRunWinsOverAnEmptyFolder()
    {
        TempDir dir;
        const QString video = clipAt(dir.filePath(u"V/Talk.mov"_s));
        QVERIFY(QDir().mkpath(dir.filePath(u"V/edit/Talk"_s)));
        writeProject(dir.filePath(u"V/edit/Talk-2"_s), video);
        ImportService importer = service();

        const ImportResult result = importAt(importer, video);
        QCOMPARE(result->project.editDirPath(), dir.filePath(u"V/edit/Talk-2"_s));
        QVERIFY(result->readSequence);
        QVERIFY(entries(dir.filePath(u"V/edit/Talk"_s)).isEmpty());
    }

    void aGapEndsTheSearch()
    {
        TempDir dir;
        const QString video = clipAt(dir.filePath(u"V/Talk.mov"_s));
        writeProject(dir.filePath(u"V/edit/Talk"_s), dir.filePath(u"V/Other/Talk.mov"_s));
        writeProject(dir.filePath(u"V/edit/Talk-3"_s), video);
        ImportService importer = service();

        const ImportResult result = importAt(importer, video);
        QCOMPARE(result->project.editDirPath(), dir.filePath(u"V/edit/Talk-2"_s));
        QVERIFY(!result->readSequence);
    }

    void aPlainFileWithTheNameIsPassedOver()
    {
        TempDir dir;
        const QString video = clipAt(dir.filePath(u"V/Talk.mov"_s));
        QVERIFY(lumvarde::test::writeFile(dir.filePath(u"V/edit/Talk"_s), "not a folder"));
        ImportService importer = service();

        QCOMPARE(importAt(importer, video)->project.editDirPath(), dir.filePath(u"V/edit/Talk-2"_s));
        QCOMPARE(lumvarde::test::readFile(dir.filePath(u"V/edit/Talk"_s)), QByteArray("not a folder"));
    }

    void aLinkWithTheNameIsPassedOver_data()
    {
        QTest::addColumn<bool>("holdsOwnProject");
        QTest::newRow("to an empty folder elsewhere") << false;
        QTest::newRow("to a folder holding this video's project") << true;
    }

    void aLinkWithTheNameIsPassedOver()
    {
        QFETCH(bool, holdsOwnProject);
        TempDir dir;
        const QString video = clipAt(dir.filePath(u"V/Talk.mov"_s));
        const QString elsewhere = dir.filePath(u"Documents"_s);
        QVERIFY(QDir().mkpath(elsewhere));
        if (holdsOwnProject)
            writeProject(elsewhere, video);
        QVERIFY(QDir().mkpath(dir.filePath(u"V/edit"_s)));
        QVERIFY(QFile::link(elsewhere, dir.filePath(u"V/edit/Talk"_s)));
        const QStringList before = entries(elsewhere);
        ImportService importer = service();

        QCOMPARE(importAt(importer, video)->project.editDirPath(), dir.filePath(u"V/edit/Talk-2"_s));
        QCOMPARE(entries(elsewhere), before);
    }

    // The folder is chosen, then replaced by a link before the project is written into it.
    void aLinkSwappedInAfterTheChoiceIsNotWrittenThrough()
    {
        TempDir dir;
        const QString video = clipAt(dir.filePath(u"V/Talk.mov"_s));
        const QString elsewhere = dir.filePath(u"Documents"_s);
        QVERIFY(QDir().mkpath(elsewhere));
        ImportService importer = service({}, [&](const QString &path) {
            return QDir().mkpath(QFileInfo(path).absolutePath()) && QFile::link(elsewhere, path) ? 0 : EIO;
        });

        const ImportResult result = importAt(importer, video);
        QVERIFY2(!result, qPrintable(entries(elsewhere).join(u',')));
        QVERIFY2(entries(elsewhere).isEmpty(), qPrintable(entries(elsewhere).join(u',')));
    }

    // A recording overwritten under the same name is another video.
    void aDifferentRecordedSizeMakesTheFolderNotBelong()
    {
        TempDir dir;
        const QString video = clipAt(dir.filePath(u"V/Talk.mov"_s));
        writeProject(dir.filePath(u"V/edit/Talk"_s), video, SourceIdentity{u"volume-1"_s, 1});
        ImportService importer = service([](const QString &path) {
            return std::optional<SourceIdentity>(SourceIdentity{u"volume-1"_s, QFileInfo(path).size()});
        });

        const ImportResult result = importAt(importer, video);
        QCOMPARE(result->project.editDirPath(), dir.filePath(u"V/edit/Talk-2"_s));
        QCOMPARE(result->project.state.sourceIdentity->fileSize, QFileInfo(video).size());
    }

    void aProjectKeptInTheRootIsReopenedInPlaceForItsVideo()
    {
        TempDir dir;
        const QString video = clipAt(dir.filePath(u"V/Talk.mov"_s));
        const QString other = clipAt(dir.filePath(u"V/Intro.mov"_s));
        writeProject(dir.filePath(u"V/edit"_s), video);
        ImportService importer = service();

        const ImportResult own = importAt(importer, video);
        QCOMPARE(own->project.editDirPath(), dir.filePath(u"V/edit"_s));
        QVERIFY(own->readSequence);
        QCOMPARE(importAt(importer, other)->project.editDirPath(), dir.filePath(u"V/edit/Intro"_s));
    }

    // The folder was moved with its edit folder: the recorded path is gone, the bookmark finds
    // the offered file, and the project follows it.
    void aMovedProjectIsFoundThroughItsBookmarkAndRelinked()
    {
        const auto bookmarks = std::make_shared<FakeBookmarks>();
        const lumvarde::project::SandboxScope::ProviderOverride useFakes(bookmarks);
        TempDir dir;
        const QString before = clipAt(dir.filePath(u"V/Talk.mov"_s));
        ImportService importer = service();
        const ImportResult first = importAt(importer, before);
        QVERIFY2(first.ok(), qPrintable(failureText(first)));
        QCOMPARE(first->project.state.sourceBookmark, FakeBookmarks::bookmarkFor(before));

        QVERIFY(QDir().rename(dir.filePath(u"V"_s), dir.filePath(u"W"_s)));
        const QString after = dir.filePath(u"W/Talk.mov"_s);
        bookmarks->resolutions.insert(FakeBookmarks::bookmarkFor(before), ResolvedBookmark{after, true});
        m_now = m_now.addSecs(60);

        const ImportResult again = importAt(importer, after);
        QVERIFY2(again.ok(), qPrintable(failureText(again)));
        QCOMPARE(again->project.editDirPath(), dir.filePath(u"W/edit/Talk"_s));
        QVERIFY(again->readSequence);
        QCOMPARE(again->project.state.sourcePath, after);
        QCOMPARE(again->project.state.lastOpenedAt, m_now);
        QCOMPARE(sidecarIn(again->project.editDirPath())->sourcePath, after);
        QCOMPARE(entries(dir.filePath(u"W/edit"_s)), QStringList{u"Talk"_s});
    }

    void aSandboxedImportKeepsItsProjectsInTheProjectsRoot()
    {
        const auto bookmarks = std::make_shared<FakeBookmarks>();
        const lumvarde::project::SandboxScope::ProviderOverride useFakes(bookmarks);
        SandboxGrantStore grants(SandboxAccessMode::sandboxed, std::nullopt);
        TempDir dir;
        const QString video = clipAt(dir.filePath(u"V/Talk.mov"_s));
        ImportService importer(ImportService::Config{.store = m_store.get(),
                                                     .accessMode = SandboxAccessMode::sandboxed,
                                                     .sandboxedProjectsRoot = dir.filePath(u"Projects"_s),
                                                     .grantStore = &grants});

        const ImportResult result = importAt(importer, video);
        QVERIFY2(result.ok(), qPrintable(failureText(result)));
        QCOMPARE(result->project.editDirPath(), dir.filePath(u"Projects/Talk"_s));
        QCOMPARE(entries(dir.filePath(u"V"_s)), QStringList{u"Talk.mov"_s});
        QVERIFY(bookmarks->lastCreationOptions.testFlag(lumvarde::project::BookmarkOption::securityScope));
        QCOMPARE(grants.storedBookmark(video), FakeBookmarks::bookmarkFor(video));
        QCOMPARE(result->project.state.sourceBookmark, FakeBookmarks::bookmarkFor(video));

        ImportService byDefault(*m_store, grants, SandboxAccessMode::sandboxed);
        const ImportResult underData = importAt(byDefault, clipAt(dir.filePath(u"V/Intro.mov"_s)));
        QVERIFY2(underData.ok(), qPrintable(failureText(underData)));
        QCOMPARE(underData->project.editDirPath(),
                 lumvarde::support::paths::canonicalFolderPath(lumvarde::support::paths::appDataDir()) +
                     u"/Projects/Intro"_s);
    }

    void refusalsLeaveNothingBehind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("makeIt");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("text file") << u"notes.txt"_s << true << u"not a movie file: "_s;
        QTest::newRow("missing") << u"Gone.mov"_s << false << u"source file does not exist: "_s;
        QTest::newRow("folder named like a movie") << u"x.mov"_s << false << u"not a movie file: "_s;
        QTest::newRow("text named like a movie") << u"x.mp4"_s << true << u"not a movie file: "_s;
        QTest::newRow("empty file named like a movie")
            << u"empty.mov"_s << true << u"empty file (0 bytes), not a movie: "_s;
    }
    void refusalsLeaveNothingBehind()
    {
        QFETCH(QString, name);
        QFETCH(bool, makeIt);
        QFETCH(QString, prefix);
        TempDir dir;
        const QString path = dir.filePath(name);
        if (makeIt)
            QVERIFY(lumvarde::test::writeFile(path, name.startsWith(u"empty"_s) ? QByteArray() : "words"));
        if (name == u"x.mov"_s)
            QVERIFY(QDir().mkpath(path));
        const QStringList before = entries(dir.path());
        ImportService importer = service();

        const ImportResult result = importAt(importer, path);
        QVERIFY(!result.ok());
        QCOMPARE(failureText(result), prefix + path);
        QVERIFY(std::holds_alternative<ImportError>(result.error()));
        QCOMPARE(entries(dir.path()), before);
    }

    void dottedNamesGetAFolderInsideTheEditFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("displayName");
        QTest::newRow("empty stem") << u".mov"_s << u"video"_s << u".mov"_s;
        QTest::newRow("dot stem") << u"..mov"_s << u"video"_s << u"..mov"_s;
        QTest::newRow("dot-dot stem") << u"...mov"_s << u"video"_s << u"...mov"_s;
        QTest::newRow("hidden stem") << u".Talk.mov"_s << u"Talk"_s << u".Talk"_s;
    }
    void dottedNamesGetAFolderInsideTheEditFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QFETCH(QString, displayName);
        TempDir dir;
        const QString video = clipAt(dir.filePath(u"V/"_s + name));
        QVERIFY(!video.isEmpty());
        ImportService importer = service();

        const ImportResult result = importAt(importer, video);
        QVERIFY2(result.ok(), qPrintable(failureText(result)));
        const QString root = dir.filePath(u"V/edit"_s);
        QCOMPARE(result->project.editDirPath(), root + u'/' + folder);
        QCOMPARE(QFileInfo(result->project.editDirPath()).absolutePath(), root);
        QCOMPARE(result->project.state.displayName, displayName);
        // Nothing beside the video but the edit folder, and nothing loose in the edit folder.
        QCOMPARE(entries(dir.filePath(u"V"_s)), (QStringList{name, u"edit"_s}));
        QCOMPARE(entries(root), QStringList{folder});
        QVERIFY(entries(dir.path()) == QStringList{u"V"_s});

        // And it finds that project again.
        QCOMPARE(importAt(importer, video)->project.editDirPath(), root + u'/' + folder);
    }

    void aFolderThatCannotBeMadeFailsWithTheSystemsReason_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<ImportFailure>("failure");
        QTest::newRow("permission") << EACCES << ImportFailure::noWritePermission;
        QTest::newRow("not permitted") << EPERM << ImportFailure::noWritePermission;
        QTest::newRow("read-only volume") << EROFS << ImportFailure::readOnlyFolder;
        QTest::newRow("disk full") << ENOSPC << ImportFailure::otherFailure;
    }
    void aFolderThatCannotBeMadeFailsWithTheSystemsReason()
    {
        QFETCH(int, code);
        QFETCH(ImportFailure, failure);
        TempDir dir;
        const QString video = clipAt(dir.filePath(u"V/Talk.mov"_s));
        ImportService importer = service({}, [code](const QString &) { return code; });

        const ImportResult result = importAt(importer, video);
        QVERIFY(!result.ok());
        const auto *error = std::get_if<ImportFileError>(&result.error());
        QVERIFY(error);
        QCOMPARE(error->code, code);
        QCOMPARE(error->path, dir.filePath(u"V/edit/Talk"_s));
        QCOMPARE(lumvarde::projects::importFailure(result.error()), failure);
        QCOMPARE(entries(dir.filePath(u"V"_s)), QStringList{u"Talk.mov"_s});
    }
};

LUMVARDE_TEST(ImportServiceTest)
#include "ImportServiceTest.moc"
