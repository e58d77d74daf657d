/*
 * Drives the project store against real folders and compares the bytes on disk before and after.
 * The store's calls return futures; in most tests resultOf waits for each one, while the ordering
 * tests queue many before waiting. A load reads sidecar and cut, derives the status, and rebuilds
 * a sidecar that is missing or unreadable if there is a cut. Changes go through mutate, which
 * reads, alters and replaces the sidecar in turn. Two rules recur: a file that cannot be
 * understood is not lost, and a refused or failed change leaves the folder as it was.
 */
#include "ProjectTestSupport.h"
#include "TestMain.h"

#include "project/ProjectStore.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

using namespace lumvarde;
using namespace lumvarde::project;
using namespace Qt::StringLiterals;
using test::edl::fixture;
using test::edl::parsed;
using test::edl::patched;
using test::project::contents;
using test::project::entries;
using test::project::failureText;
using test::project::resultOf;
using test::project::sidecarBytes;

namespace {

QString sidecarIn(const QString &dir)
{
    return dir + u"/project.app.json"_s;
}

// The part after the prefix is left open, so the tests depend on the number and content of the
// files moved aside and not on how the rest of the name is formed.
QStringList asideFiles(const QString &dir)
{
    return QDir(dir).entryList({u"project.app.json.unreadable-*"_s}, QDir::Files | QDir::Hidden);
}

// A name ending in .tmp after a finished call would mean that a write left its unfinished file
// behind.
bool hasTemporaryFile(const QString &dir)
{
    const QStringList names = entries(dir);
    return std::any_of(names.begin(), names.end(),
                       [](const QString &name) { return name.endsWith(u".tmp"_s); });
}

} // namespace

// One store handles several folders, and each test makes its own, so the read counter and any
// changes kept for later start afresh.
class ProjectStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anEmptyFolderIsNoProject()
    {
        test::TempDir dir;
        ProjectStore store;
        const ProjectResult<Project> result = resultOf(store.loadProject(dir.path()));
        QVERIFY(!result.ok());
        QCOMPARE(describe(result.error()),
                 u"no project at %1: neither project.app.json nor edit.edl.json present"_s.arg(dir.path()));
        // The failed load must not leave a sidecar behind, or the next load would find a project
        // here.
        QCOMPARE(entries(dir.path()), QStringList());
        // This asks only whether the folder exists; it need not hold a project.
        QVERIFY(resultOf(store.editDirExists(dir.path())));
        QVERIFY(!resultOf(store.editDirExists(dir.filePath(u"missing"_s))));
    }

    // With a cut present the store could rebuild the sidecar, as it does for an unreadable one.
    // The second row makes sure that a newer sidecar is not replaced that way.
    void aNewerSidecarIsRefusedAndLeftAlone_data()
    {
        QTest::addColumn<bool>("withCut");
        QTest::newRow("sidecar only") << false;
        QTest::newRow("with a cut") << true;
    }

    void aNewerSidecarIsRefusedAndLeftAlone()
    {
        QFETCH(bool, withCut);
        test::TempDir dir;
        // The unknown key stands for data that this version would drop on a rewrite, which is why
        // the file has to stay untouched.
        QVERIFY(test::writeFile(sidecarIn(dir.path()),
                                sidecarBytes(dir.path(), R"([["/schemaVersion", 2], ["/newThing", true]])")));
        if (withCut)
            QVERIFY(test::writeFile(dir.filePath(u"edit.edl.json"_s), fixture("cut.edl.json")));
        const auto before = contents(dir.path());
        const QString refusal =
            u"project.app.json schemaVersion 2 is newer than supported 1; update Lumvarde to "
            u"open this project"_s;
        ProjectStore store;

        const auto loaded = resultOf(store.loadProjectSnapshot(dir.path()));
        QVERIFY(!loaded.ok());
        QCOMPARE(describe(loaded.error()), refusal);
        // The error carries both numbers, the version found and the one supported, and not only
        // the text.
        QCOMPARE(std::get<ProjectStoreError>(loaded.error()),
                 ProjectStoreError::forwardIncompatible(2, ProjectState::currentSchemaVersion));

        // Neither a change with a state to fall back on nor a plain write replaces it.
        ProjectState fallback = *ProjectStore::decodeAndMigrate(sidecarBytes(dir.path()));
        // A starting state does replace a sidecar that cannot be decoded, see
        // aStartingStateReplacesAnUnreadableSidecarWithoutLosingIt. A newer version is the
        // exception and fails with the same refusal.
        const auto mutated = resultOf(
            store.mutate(dir.path(), fallback, [](ProjectState &state) { state.displayName = u"x"_s; }));
        QVERIFY(!mutated.ok());
        QCOMPARE(describe(mutated.error()), refusal);
        // A write answers with its failure or with nothing, so has_value() means here that it
        // failed. This is the reverse of ok() on the other results.
        const auto written = resultOf(store.write(fallback));
        QVERIFY(written.has_value());
        QCOMPARE(describe(*written), refusal);
        QCOMPARE(describe(resultOf(store.readSidecar(dir.path())).error()), refusal);

        QCOMPARE(contents(dir.path()), before);
    }

    void aRelativeFolderIsNeverWritten_data()
    {
        QTest::addColumn<bool>("asNewProject");
        QTest::newRow("write") << false;
        QTest::newRow("new project") << true;
    }

    void aRelativeFolderIsNeverWritten()
    {
        QFETCH(bool, asNewProject);
        test::TempDir dir;
        ProjectState state = *ProjectStore::decodeAndMigrate(sidecarBytes(dir.filePath(u"talk.edit"_s)));
        state.editDirPath = u"talk.edit"_s;
        ProjectStore store;
        const QString previous = QDir::currentPath();
        // The relative folder would be created below the current directory. Pointing that at the
        // temporary folder lets the last check see any file written by mistake.
        QVERIFY(QDir::setCurrent(dir.path()));
        const std::optional<ProjectFailure> failure =
            resultOf(asNewProject ? store.writeNewProject(state) : store.write(state));
        // Restored before the first check, because a failing check returns from the function and
        // would leave later tests in the wrong directory. The write has already finished, as
        // resultOf waited for it.
        QDir::setCurrent(previous);

        QVERIFY(failure.has_value());
        QCOMPARE(describe(*failure), u"the project's folder \"talk.edit\" is not an absolute path"_s);
        QCOMPARE(entries(dir.path()), QStringList());
    }

    void aCutAloneGetsASidecarBack()
    {
        test::TempDir dir;
        const QString folder = dir.filePath(u"talk.edit"_s);
        QVERIFY(test::writeFile(folder + u"/edit.edl.json"_s, fixture("cut.edl.json")));
        // One second of slack keeps the comparison valid even if createdAt has lost its fraction.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        ProjectStore store;

        const auto loaded = resultOf(store.loadProject(folder));
        QVERIFY2(loaded.ok(), qPrintable(failureText(loaded)));
        const ProjectState &state = loaded->state;
        QCOMPARE(state.schemaVersion, 1);
        QCOMPARE(state.displayName, u"talk"_s);
        QCOMPARE(state.sourcePath, u"/videos/talk.mov"_s);
        QCOMPARE(state.editDirPath, folder);
        QVERIFY(state.createdAt >= before && state.createdAt <= QDateTime::currentDateTimeUtc());
        QCOMPARE(state.lastOpenedAt, state.createdAt);
        // The cut has segments but no approval, which makes the project proposed.
        QCOMPARE(state.status, ProjectStatus::proposed);
        QVERIFY(state.hasEDL);
        QVERIFY(!state.approved);
        QVERIFY(loaded->edl.has_value());
        QVERIFY(!loaded->loadError);

        const auto onDisk = ProjectStore::decodeAndMigrate(test::readFile(sidecarIn(folder)));
        QVERIFY(onDisk.ok());
        QCOMPARE(onDisk->schemaVersion, 1);
        QCOMPARE(onDisk->displayName, u"talk"_s);
        QCOMPARE(onDisk->editDirPath, folder);
        // Compared in seconds because the file drops the fraction that the loaded state may still
        // have.
        QCOMPARE(onDisk->createdAt.toSecsSinceEpoch(), state.createdAt.toSecsSinceEpoch());
        // The sidecar is the only file added; neither a temporary file nor one moved aside is
        // left.
        QCOMPARE(entries(folder), (QStringList{u"edit.edl.json"_s, u"project.app.json"_s}));
    }

    // A failure recorded while the project's folder was moved away is not lost: the project's
    // next load once the folder is back carries it, and so does its sidecar; a change after the
    // return goes over it, not under it.
    void aChangeKeptWhileTheFolderIsAwayIsMadeOnItsReturn_data()
    {
        QTest::addColumn<bool>("mutatedFirst");
        QTest::newRow("loaded on return") << false;
        QTest::newRow("changed on return") << true;
    }

    void aChangeKeptWhileTheFolderIsAwayIsMadeOnItsReturn()
    {
        QFETCH(bool, mutatedFirst);
        test::TempDir dir;
        const QString folder = dir.filePath(u"talk.edit"_s);
        QVERIFY(test::writeFile(folder + u"/edit.edl.json"_s, fixture("cut.edl.json")));
        ProjectStore store;
        // The first load writes the missing sidecar, so the folder that is moved away below is a
        // complete project.
        QVERIFY(resultOf(store.loadProject(folder)).ok());
        const QString away = dir.filePath(u"elsewhere"_s);
        QVERIFY(QDir().rename(folder, away));

        // The time is 2026-01-01 00:00:00 UTC, a whole second, so the record compares equal after
        // passing through the file.
        const RenderErrorInfo failure{u"render"_s, 1, u"the source went away"_s,
                                      QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC), true};
        // Unlike a plain mutate, this call keeps the change for later if it cannot be made now.
        // Returning nullopt from the function means that it accepts the change.
        const auto kept = resultOf(
            store.mutateOrKeep(folder, [failure](ProjectState &state) -> std::optional<ProjectChangeError> {
                state.lastRenderError = failure;
                return std::nullopt;
            }));
        // Being kept is a success without a state: ok() holds, but there is nothing to show yet.
        QVERIFY(kept.ok());
        QVERIFY(!kept.value());
        // The folder must not be made anew to hold the change, as it would then stand in the way
        // of the real one coming back.
        QVERIFY(!QFileInfo::exists(folder));

        QVERIFY(QDir().rename(away, folder));
        if (mutatedFirst) {
            // The kept change is made before this one, so the state returned has both the new name
            // and the recorded failure.
            const auto renamed = resultOf(store.mutate(
                folder, std::nullopt, [](ProjectState &state) { state.displayName = u"renamed"_s; }));
            QVERIFY(renamed.ok() && renamed.value());
            QCOMPARE(renamed.value()->lastRenderError, std::optional<RenderErrorInfo>(failure));
        }
        const auto loaded = resultOf(store.loadProject(folder));
        QVERIFY2(loaded.ok(), qPrintable(failureText(loaded)));
        QCOMPARE(loaded->state.lastRenderError, std::optional<RenderErrorInfo>(failure));
        // The row shows the failure because this cut is not rendered; a rendered row would hide
        // it.
        QVERIFY(loaded->failedExport().has_value());
        const auto onDisk = ProjectStore::decodeAndMigrate(test::readFile(sidecarIn(folder)));
        QCOMPARE(onDisk->lastRenderError, std::optional<RenderErrorInfo>(failure));
        // Made once: a change clearing it later stays cleared.
        QVERIFY(resultOf(store.mutate(folder, std::nullopt, [](ProjectState &state) {
                    state.lastRenderError.reset();
                })).ok());
        // If the kept change were made at each load, the error cleared just before would be back
        // here.
        QVERIFY(!resultOf(store.loadProject(folder))->state.lastRenderError);
    }

    // A relative source is looked for in the edit folder and then in up to four folders above it.
    // From a/b/c/d/talk.edit the last place tried is a.
    void aRelativeSourceIsFoundAboveTheFolder_data()
    {
        QTest::addColumn<QString>("sourceAt"); // relative to the temp folder; empty: nowhere
        QTest::addColumn<QString>("expected"); // relative to the temp folder; empty: not found
        QTest::newRow("in the edit folder")
            << u"a/b/c/d/talk.edit/clip.final.mov"_s << u"a/b/c/d/talk.edit/clip.final.mov"_s;
        QTest::newRow("four folders above") << u"a/clip.final.mov"_s << u"a/clip.final.mov"_s;
        QTest::newRow("five folders above") << u"clip.final.mov"_s << QString();
        QTest::newRow("nowhere") << QString() << QString();
    }

    void aRelativeSourceIsFoundAboveTheFolder()
    {
        QFETCH(QString, sourceAt);
        QFETCH(QString, expected);
        test::TempDir dir;
        const QString folder = dir.filePath(u"a/b/c/d/talk.edit"_s);
        // The folders above the edit folder are d, c, b and a; the temp folder is the fifth.
        QVERIFY(test::writeFile(folder + u"/edit.edl.json"_s,
                                patched(fixture("cut.edl.json"), R"([["/source/path", "clip.final.mov"]])")));
        if (!sourceAt.isEmpty())
            QVERIFY(test::writeFile(dir.filePath(sourceAt), "video"));
        ProjectStore store;
        const auto loaded = resultOf(store.loadProject(folder));
        QVERIFY2(loaded.ok(), qPrintable(failureText(loaded)));
        // A source that is not found leaves the path empty, and the load still succeeds.
        QCOMPARE(loaded->state.sourcePath, expected.isEmpty() ? QString() : dir.filePath(expected));
        // The name comes from the source path in the cut and loses only its last suffix:
        // clip.final.mov gives clip.final, while the folder would have given talk. It is set even
        // if the file is not found.
        QCOMPARE(loaded->state.displayName, u"clip.final"_s);
    }

    void aRelativeSourceMustMatchTheRecordedSize_data()
    {
        QTest::addColumn<QByteArray>("fingerprint"); // the cut's audit.source_fingerprint, or empty for none
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("bound");
        // The size of 5 fits the text video, while the other text has 11 bytes. The first row is
        // accepted although the recorded hash is just ab, so finding the source rests on the size
        // and not on the hash.
        const QByteArray fiveBytes =
            R"([{"role": "source", "name": "clip.mov", "size_bytes": 5, "duration_s": 1,
                                         "algorithm": "sha256", "sha256": "ab"}])";
        QTest::newRow("recorded size matches") << fiveBytes << QByteArray("video") << true;
        QTest::newRow("another size") << fiveBytes << QByteArray("a text file") << false;
        // With no size recorded, a file of any length above zero is taken, and an empty one is
        // not.
        QTest::newRow("no fingerprint, some bytes") << QByteArray() << QByteArray("video") << true;
        QTest::newRow("no fingerprint, empty file") << QByteArray() << QByteArray() << false;
    }

    void aRelativeSourceMustMatchTheRecordedSize()
    {
        QFETCH(QByteArray, fingerprint);
        QFETCH(QByteArray, content);
        QFETCH(bool, bound);
        test::TempDir dir;
        // The clip lies two folders above the cut, in the temporary folder, well within the range
        // of the search.
        const QString folder = dir.filePath(u"edit/clip"_s);
        // The outer list stays open so that the fingerprint can be added; the closing bracket
        // follows where the cut is written.
        QByteArray patch = R"([["/source/path", "clip.mov"])";
        if (!fingerprint.isEmpty())
            patch += R"(, ["/audit/source_fingerprint", )" + fingerprint + "]";
        QVERIFY(test::writeFile(folder + u"/edit.edl.json"_s, patched(fixture("cut.edl.json"), patch + "]")));
        QVERIFY(test::writeFile(dir.filePath(u"clip.mov"_s), content));
        ProjectStore store;
        const auto loaded = resultOf(store.loadProject(folder));
        QVERIFY2(loaded.ok(), qPrintable(failureText(loaded)));
        QCOMPARE(loaded->state.sourcePath, bound ? dir.filePath(u"clip.mov"_s) : QString());
    }

    // The rows fail at different stages: the text does not parse, the version is unknown, or a
    // required key is missing. The store treats them alike, unlike a version that is too new.
    void anUnreadableSidecarIsMovedAsideBeforeItIsRebuilt_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("{\"schemaVersion\": 1, \"displayName\"");
        QTest::newRow("schemaVersion 0") << sidecarBytes(u"/x"_s, R"([["/schemaVersion", 0]])");
        QTest::newRow("missing key") << sidecarBytes(u"/x"_s, R"([["/createdAt"]])");
    }

    void anUnreadableSidecarIsMovedAsideBeforeItIsRebuilt()
    {
        QFETCH(QByteArray, bytes);
        test::TempDir dir;
        QVERIFY(test::writeFile(sidecarIn(dir.path()), bytes));
        ProjectStore store;

        // Without a cut there is nothing to rebuild from: the load fails and the file stays.
        const auto failed = resultOf(store.loadProject(dir.path()));
        QVERIFY(!failed.ok());
        QVERIFY2(describe(failed.error()).startsWith(u"project.app.json could not be decoded: "_s),
                 qPrintable(describe(failed.error())));
        // Nothing is moved aside either, since that would leave the folder without any sidecar.
        QCOMPARE(entries(dir.path()), QStringList{u"project.app.json"_s});

        // With a cut in place the same load can rebuild the sidecar, and the approved status now
        // comes from the cut.
        QVERIFY(test::writeFile(dir.filePath(u"edit.edl.json"_s), fixture("approved.edl.json")));
        const auto loaded = resultOf(store.loadProject(dir.path()));
        QVERIFY2(loaded.ok(), qPrintable(failureText(loaded)));
        QCOMPARE(loaded->state.status, ProjectStatus::approved);
        const QStringList aside = asideFiles(dir.path());
        QCOMPARE(aside.size(), 1);
        // The old bytes are kept exactly, so whatever a person could still recover from them is
        // not lost.
        QCOMPARE(test::readFile(dir.filePath(aside.first())), bytes);
        QVERIFY(ProjectStore::decodeAndMigrate(test::readFile(sidecarIn(dir.path()))).ok());
    }

    // The sidecar is fine here, but a cut that is present and does not read ends the load. The
    // store does not fall back to a row without a cut, and the error is the cut's own kind.
    void aBrokenCutEndsTheLoad()
    {
        test::TempDir dir;
        QVERIFY(test::writeFile(dir.filePath(u"edit.edl.json"_s), "{}"));
        QVERIFY(test::writeFile(sidecarIn(dir.path()), sidecarBytes(dir.path())));
        const auto before = contents(dir.path());
        ProjectStore store;
        const auto loaded = resultOf(store.loadProject(dir.path()));
        QVERIFY(!loaded.ok());
        QVERIFY(std::holds_alternative<EDLFailure>(loaded.error()));
        QCOMPARE(contents(dir.path()), before);
    }

    // The folder's contents outweigh the stored status. Without a cut it is a matter of
    // transcripts; with one, of its segments, its approval and a finished render. The stored value
    // plays a part only where no cut is present.
    void theStatusComesFromTheFolder_data()
    {
        QTest::addColumn<QByteArray>("stored"); // status in the sidecar; empty: no sidecar
        QTest::addColumn<QString>("cut");       // fixture; empty: no cut
        QTest::addColumn<QByteArray>("cutPatch");
        QTest::addColumn<QStringList>("emptyFiles");
        QTest::addColumn<QStringList>("filledFiles");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("approved");

        const QStringList none;
        QTest::newRow("non-empty transcript")
            << QByteArray("ready") << QString() << QByteArray() << none << QStringList{u"transcript.json"_s}
            << u"transcribed"_s << false;
        // Either transcript is enough: the raw one is empty here and the clean one has content.
        QTest::newRow("non-empty clean transcript")
            << QByteArray("ready") << QString() << QByteArray() << QStringList{u"transcript.json"_s}
            << QStringList{u"transcript.clean.json"_s} << u"transcribed"_s << false;
        QTest::newRow("zero-byte transcript, stored ready")
            << QByteArray("ready") << QString() << QByteArray() << QStringList{u"transcript.json"_s} << none
            << u"ready"_s << false;
        // An approval cannot outlive its cut, so the status falls back to transcribed although no
        // transcript file is there.
        QTest::newRow("stored approved, cut gone") << QByteArray("approved") << QString() << QByteArray()
                                                   << none << none << u"transcribed"_s << false;
        QTest::newRow("cut with segments") << QByteArray("ready") << u"cut.edl.json"_s << QByteArray() << none
                                           << none << u"proposed"_s << false;
        // A cut with an empty list of segments suggests nothing yet, so even a stored rendered
        // falls back to transcribed.
        QTest::newRow("cut without segments")
            << QByteArray("rendered") << u"cut.edl.json"_s << QByteArray(R"([["/segments", []]])") << none
            << none << u"transcribed"_s << false;
        // The cut is marked approved, but without a source fingerprint the approval does not
        // count, and both the status and the approved flag show that.
        QTest::newRow("approval bound to no source")
            << QByteArray("approved") << u"approved.edl.json"_s
            << QByteArray(R"([["/audit/source_fingerprint", []]])") << none << none << u"proposed"_s << false;
        QTest::newRow("approved, zero-byte render")
            << QByteArray("ready") << u"approved.edl.json"_s << QByteArray() << QStringList{u"render.mp4"_s}
            << none << u"approved"_s << true;
        // Only a render with content counts. The rows around this one show that an empty file or a
        // folder of the same name leaves the project approved.
        QTest::newRow("approved, non-empty render")
            << QByteArray("ready") << u"approved.edl.json"_s << QByteArray() << none
            << QStringList{u"render.mp4"_s} << u"rendered"_s << true;
        // Writing a file below render.mp4 makes that name a folder.
        QTest::newRow("approved, render is a folder")
            << QByteArray("ready") << u"approved.edl.json"_s << QByteArray() << none
            << QStringList{u"render.mp4/part"_s} << u"approved"_s << true;
        // A rebuilt sidecar does not look at the render yet.
        QTest::newRow("rebuilt, non-empty render")
            << QByteArray() << u"approved.edl.json"_s << QByteArray() << none << QStringList{u"render.mp4"_s}
            << u"approved"_s << true;
    }

    void theStatusComesFromTheFolder()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, cut);
        QFETCH(QByteArray, cutPatch);
        QFETCH(QStringList, emptyFiles);
        QFETCH(QStringList, filledFiles);
        QFETCH(QString, status);
        QFETCH(bool, approved);
        test::TempDir dir;
        if (!stored.isEmpty()) {
            // The stored hasEDL is true in these rows even without a cut, so the check below
            // proves that the row's value comes from the folder.
            QVERIFY(test::writeFile(
                sidecarIn(dir.path()),
                sidecarBytes(dir.path(), "[[\"/status\", \"" + stored + "\"], [\"/hasEDL\", true]]")));
        }
        if (!cut.isEmpty())
            QVERIFY(test::writeFile(dir.filePath(u"edit.edl.json"_s),
                                    patched(fixture(qPrintable(cut)), cutPatch)));
        for (const QString &name : emptyFiles)
            QVERIFY(test::writeFile(dir.filePath(name), QByteArray()));
        for (const QString &name : filledFiles)
            QVERIFY(test::writeFile(dir.filePath(name), "{}"));
        const QByteArray sidecarBefore = test::readFile(sidecarIn(dir.path()));

        ProjectStore store;
        const auto loaded = resultOf(store.loadProject(dir.path()));
        QVERIFY2(loaded.ok(), qPrintable(failureText(loaded)));
        QCOMPARE(support::rawValue(loaded->state.status), status);
        QCOMPARE(loaded->state.approved, approved);
        // An empty cut column means that no cut was written, so both the flag and the loaded cut
        // have to be missing then.
        QCOMPARE(loaded->state.hasEDL, !cut.isEmpty());
        QCOMPARE(loaded->edl.has_value(), !cut.isEmpty());
        // Derived values live in the row only.
        if (!stored.isEmpty())
            QCOMPARE(test::readFile(sidecarIn(dir.path())), sidecarBefore);
    }

    void readsAreNumberedConsecutively()
    {
        test::TempDir dir;
        QVERIFY(test::writeFile(dir.filePath(u"one/edit.edl.json"_s), fixture("cut.edl.json")));
        ProjectStore store;
        const auto first = resultOf(store.loadProjectSnapshot(dir.filePath(u"one"_s)));
        QVERIFY(first.ok());
        QCOMPARE(first->readSequence, std::optional<std::uint64_t>(1));
        const auto second = resultOf(store.loadProjectSnapshot(dir.filePath(u"one"_s)));
        QCOMPARE(second->readSequence, std::optional<std::uint64_t>(2));
        // A failed read and a plain load use up their numbers; one counter serves every folder.
        QVERIFY(!resultOf(store.loadProjectSnapshot(dir.filePath(u"empty"_s))).ok());
        QVERIFY(resultOf(store.loadProject(dir.filePath(u"one"_s))).ok());
        const auto fifth = resultOf(store.loadProjectSnapshot(dir.filePath(u"one"_s)));
        QCOMPARE(fifth->readSequence, std::optional<std::uint64_t>(5));
        // Reading does not alter the project, so the rows are equal although their numbers are 2
        // and 5.
        QCOMPARE(fifth->project, second->project);
    }

    // The calls are queued without waiting, so the numbers have to follow the order of the calls:
    // the first gets 1 and the last 20.
    void snapshotsQueuedTogetherKeepTheirOrder()
    {
        test::TempDir dir;
        QVERIFY(test::writeFile(dir.filePath(u"edit.edl.json"_s), fixture("cut.edl.json")));
        ProjectStore store;
        QList<QFuture<ProjectResult<ProjectSnapshot>>> futures;
        for (int i = 0; i < 20; ++i)
            futures.append(store.loadProjectSnapshot(dir.path()));
        // result() blocks until that read is done, so no separate wait is needed.
        for (int i = 0; i < futures.size(); ++i)
            QCOMPARE(futures[i].result()->readSequence, std::optional<std::uint64_t>(i + 1));
    }

    void mutationsApplyInOrderAndNoneIsLost()
    {
        test::TempDir dir;
        ProjectStore store;
        // The display name starts empty, so that it will hold nothing but the digits appended
        // below.
        const ProjectState start =
            ProjectState::imported(u""_s, u"/videos/talk.mov"_s, dir.path(), QDateTime::currentDateTimeUtc());
        QVERIFY(!resultOf(store.write(start)).has_value());

        // Queued one after another without waiting: each sees the one before.
        QList<QFuture<ProjectResult<std::optional<ProjectState>>>> futures;
        for (int i = 0; i < 30; ++i) {
            // The counter is captured by value because the function may run after the loop has
            // moved on.
            futures.append(store.mutate(dir.path(), std::nullopt, [i](ProjectState &state) {
                state.displayName += QString::number(i % 10);
            }));
        }
        // And from several threads at once: none of them is lost.
        QThreadPool callers;
        // Four threads of a separate pool make the calls overlap. Each waits for its own change,
        // and a pool of its own keeps that waiting from blocking the global one.
        callers.setMaxThreadCount(4);
        QList<QFuture<void>> calls;
        for (int i = 0; i < 40; ++i) {
            calls.append(QtConcurrent::run(&callers, [&store, &dir] {
                // Reading the volume and adding one is a change that would be lost if two calls
                // worked from the same old state.
                store
                    .mutate(dir.path(), std::nullopt,
                            [](ProjectState &state) { state.bedVolume = state.bedVolume.value_or(0) + 1; })
                    .waitForFinished();
            }));
        }
        // The tasks refer to the store and the folder by reference, so all of them must end before
        // any check below can return from the function.
        for (auto &call : calls)
            call.waitForFinished();
        QString expected;
        for (int i = 0; i < 30; ++i) {
            expected += QString::number(i % 10);
            const auto result = futures[i].result();
            QVERIFY2(result.ok(), qPrintable(failureText(result)));
            // After the third change, for example, the name must begin with 012. A change that was
            // skipped or made out of turn would break this prefix.
            QVERIFY2((*result)->displayName.startsWith(expected),
                     qPrintable((*result)->displayName + u" vs "_s + expected));
        }
        const auto final = resultOf(store.readSidecar(dir.path()));
        QCOMPARE((*final)->displayName, expected);
        // Forty calls add one each, starting from no volume, which counts as 0. Any lost update
        // would leave less than 40.
        QCOMPARE((*final)->bedVolume, std::optional<double>(40));
        QVERIFY(!hasTemporaryFile(dir.path()));
        QCOMPARE(entries(dir.path()), QStringList{u"project.app.json"_s});
    }

    void callersAwaitTheStore()
    {
        test::TempDir dir;
        QVERIFY(test::writeFile(dir.filePath(u"edit.edl.json"_s), fixture("approved.edl.json")));
        ProjectStore store;
        // The captures live in the lambda object and not in the coroutine. They remain valid
        // because await returns its value before this full expression ends and the temporary
        // lambda is destroyed.
        const ProjectStatus status = test::await([&store, &dir]() -> QCoro::Task<ProjectStatus> {
            const ProjectResult<ProjectSnapshot> snapshot = co_await store.loadProjectSnapshot(dir.path());
            co_return snapshot->project.status();
        }());
        QCOMPARE(status, ProjectStatus::approved);
    }

    // With no sidecar and no starting state there is nothing to change. That is not an error: the
    // result is ok and empty, and the function is not called.
    void mutateWithoutAnyStateWritesNothing()
    {
        test::TempDir dir;
        ProjectStore store;
        bool called = false;
        const auto result =
            resultOf(store.mutate(dir.path(), std::nullopt, [&called](ProjectState &) { called = true; }));
        QVERIFY(result.ok());
        QVERIFY(!result->has_value());
        QVERIFY(!called);
        QCOMPARE(entries(dir.path()), QStringList());
    }

    void mutateFromAStartingStateMakesTheFolder()
    {
        test::TempDir dir;
        // Neither new nor talk.edit exists yet, so the store has to make both folders.
        const QString folder = dir.filePath(u"new/talk.edit"_s);
        ProjectStore store;
        const ProjectState start =
            ProjectState::imported(u"talk"_s, u"/videos/talk.mov"_s, folder, QDateTime::currentDateTimeUtc());
        // The change does nothing, yet the starting state is written, because there was no sidecar
        // before.
        const auto result = resultOf(store.mutate(folder, start, [](ProjectState &) {}));
        QVERIFY2(result.ok(), qPrintable(failureText(result)));
        QCOMPARE((*result)->status, ProjectStatus::ready);
        QCOMPARE(entries(folder), QStringList{u"project.app.json"_s});
        QCOMPARE(ProjectStore::decodeAndMigrate(test::readFile(sidecarIn(folder)))->displayName, u"talk"_s);
    }

    void aStartingStateReplacesAnUnreadableSidecarWithoutLosingIt()
    {
        test::TempDir dir;
        QVERIFY(test::writeFile(sidecarIn(dir.path()), "garbage"));
        ProjectStore store;
        // Without a starting state there is nothing to put in the place of the unreadable file, so
        // the change fails and the file stays where it is.
        QVERIFY(!resultOf(store.mutate(dir.path(), std::nullopt, [](ProjectState &) {})).ok());
        QCOMPARE(entries(dir.path()), QStringList{u"project.app.json"_s});

        const ProjectState start = ProjectState::imported(u"talk"_s, u"/videos/talk.mov"_s, dir.path(),
                                                          QDateTime::currentDateTimeUtc());
        QVERIFY(resultOf(store.mutate(dir.path(), start, [](ProjectState &) {})).ok());
        const QStringList aside = asideFiles(dir.path());
        QCOMPARE(aside.size(), 1);
        QCOMPARE(test::readFile(dir.filePath(aside.first())), QByteArray("garbage"));
    }

    void aRefusedChangeLeavesTheFile()
    {
        test::TempDir dir;
        QVERIFY(test::writeFile(sidecarIn(dir.path()), sidecarBytes(dir.path())));
        const auto before = contents(dir.path());
        ProjectStore store;
        // The function alters the state first and refuses afterwards. Its edit is thrown away, so
        // a function may check its conditions at any point before it returns.
        const auto result = resultOf(store.mutate(dir.path(), std::nullopt, [](ProjectState &state) {
            state.displayName = u"changed"_s;
            return std::optional<ProjectChangeError>(ProjectChangeError{u"no thanks"_s});
        }));
        QVERIFY(!result.ok());
        QCOMPARE(describe(result.error()), u"no thanks"_s);
        QCOMPARE(contents(dir.path()), before);
    }

    void aFailedWriteKeepsTheOldFileAndNoTemporary()
    {
        test::TempDir dir;
        ProjectStore store;
        // A non-finite volume cannot be encoded.
        QVERIFY(test::writeFile(sidecarIn(dir.path()), sidecarBytes(dir.path())));
        const auto before = contents(dir.path());
        // JSON cannot hold infinity, so this fails in encoding, before the file on disk is
        // replaced.
        const auto badVolume = resultOf(store.mutate(dir.path(), std::nullopt, [](ProjectState &state) {
            state.bedVolume = std::numeric_limits<double>::infinity();
        }));
        QVERIFY(!badVolume.ok());
        QCOMPARE(contents(dir.path()), before);

        // A folder in the sidecar's place cannot be replaced.
        const QString blocked = dir.filePath(u"blocked"_s);
        // The sidecar's name is taken by a folder that is not empty, and a file cannot be renamed
        // over that. This reaches a failure later than the one above, when the new content is
        // already encoded.
        QVERIFY(QDir().mkpath(sidecarIn(blocked) + u"/inside"_s));
        const auto written = resultOf(
            store.write(ProjectState::imported(u"x"_s, QString(), blocked, QDateTime::currentDateTimeUtc())));
        QVERIFY(written.has_value());
        QVERIFY(QFileInfo(sidecarIn(blocked)).isDir());
        // Whatever was written on the way has to be removed again when the last step fails.
        QVERIFY(!hasTemporaryFile(blocked));
        QCOMPARE(entries(blocked), QStringList{u"project.app.json"_s});
    }

    void aWriteReplacesTheSidecar()
    {
        test::TempDir dir;
        QVERIFY(test::writeFile(sidecarIn(dir.path()), sidecarBytes(dir.path(), R"([["/oldKey", 1]])")));
        ProjectStore store;
        ProjectState state = *ProjectStore::decodeAndMigrate(sidecarBytes(dir.path()));
        state.displayName = u"renamed"_s;
        QVERIFY(!resultOf(store.write(state)).has_value());
        const QByteArray bytes = test::readFile(sidecarIn(dir.path()));
        QCOMPARE(*ProjectStore::decodeAndMigrate(bytes), state);
        // The sidecar is written from the state alone and not merged with what was there, so
        // unknown keys disappear.
        QVERIFY(!bytes.contains("oldKey"));
        QCOMPARE(entries(dir.path()), QStringList{u"project.app.json"_s});
        QVERIFY(resultOf(store.write(ProjectState{})).has_value()); // no folder named
    }

    void anUnfilteredErrorTailIsDroppedFromItsOwnFile()
    {
        test::TempDir dir;
        // The record has no stderrTailFiltered, so its tail must not be kept, neither in the
        // loaded state nor in the file.
        const QByteArray patch = R"([["/lastRenderError", {"step": "render", "exitCode": 1,
            "stderrTail": "token=hunter2", "timestamp": "2026-05-05T09:00:00Z"}], ["/status", "approved"]])";
        QVERIFY(test::writeFile(sidecarIn(dir.path()), sidecarBytes(dir.path(), patch)));
        ProjectStore store;
        // A plain load writes here: the tail has to leave the file as well, and not just the row.
        const auto loaded = resultOf(store.loadProject(dir.path()));
        QVERIFY(loaded.ok());
        QCOMPARE(loaded->state.lastRenderError->stderrTail, QString());
        const test::edl::Json onDisk = parsed(test::readFile(sidecarIn(dir.path())));
        QVERIFY(onDisk["lastRenderError"]["stderrTail"] == "");
        // The rewritten record is marked as filtered, as its tail is now empty.
        QVERIFY(onDisk["lastRenderError"]["stderrTailFiltered"] == true);
        QVERIFY(onDisk["lastRenderError"]["exitCode"] == 1);
        // The stored status is written back, not the derived one.
        QVERIFY(onDisk["status"] == "approved");
        // There is no cut, so the row's status falls back to transcribed while the file keeps the
        // stored word.
        QCOMPARE(loaded->state.status, ProjectStatus::transcribed);
    }

    void aCopiedProjectNeverWritesIntoTheOriginal()
    {
        test::TempDir dir;
        const QString original = dir.filePath(u"original.edit"_s);
        const QString copy = dir.filePath(u"copy.edit"_s);
        // The unfiltered tail matters here: in a project's own folder it makes a load rewrite the
        // sidecar, so this test would notice a load writing to the recorded folder.
        const QByteArray patch = R"([["/lastRenderError", {"step": "render", "stderrTail": "secret",
            "timestamp": "2026-05-05T09:00:00Z"}]])";
        for (const QString &folder : {original, copy}) {
            QVERIFY(test::writeFile(folder + u"/edit.edl.json"_s, fixture("cut.edl.json")));
            // Both sidecars name the original folder, as a copy made in a file manager does.
            QVERIFY(test::writeFile(sidecarIn(folder), sidecarBytes(original, patch)));
        }
        const auto originalBefore = contents(original);
        const auto copyBefore = contents(copy);
        ProjectStore store;

        // Loading the copy describes the copy, and leaves both folders as they are.
        const auto loaded = resultOf(store.loadProjectSnapshot(copy));
        QVERIFY2(loaded.ok(), qPrintable(failureText(loaded)));
        // The folder that was asked for replaces the one recorded in the sidecar, but only in the
        // row.
        QCOMPARE(loaded->project.editDirPath(), copy);
        // The copy's sidecar belongs to the original by its record, so even the dropping of the
        // tail is not written back on a load.
        QCOMPARE(contents(copy), copyBefore);
        QCOMPARE(readSidecarPath(store, copy), copy);

        // Changing it writes into the copy, with its own folder recorded.
        const auto changed = resultOf(store.mutate(copy, std::nullopt, [](ProjectState &state) {
            state.lastOpenedAt = QDateTime::currentDateTimeUtc();
        }));
        QVERIFY2(changed.ok(), qPrintable(failureText(changed)));
        // A change made on purpose settles the matter: from here on the copy's sidecar names the
        // copy.
        QCOMPARE((*changed)->editDirPath, copy);
        QCOMPARE(ProjectStore::decodeAndMigrate(test::readFile(sidecarIn(copy)))->editDirPath, copy);
        // A write of the loaded row lands in the copy as well.
        QVERIFY(!resultOf(store.write(loaded->project.state)).has_value());
        // The source is given only if the sidecar names the folder it lies in, so this answer also
        // proves that the record was corrected.
        QCOMPARE(ProjectState::recordedSourcePath(copy + u"/edit.edl.json"_s),
                 std::optional<QString>(u"/videos/talk.mov"_s));

        // Checked last, so that it covers the load, the change and the write together.
        QCOMPARE(contents(original), originalBefore);
    }

private:
    // Tells which folder the state read by the store names. It returns an empty text both if the
    // read fails and if there is no sidecar, so a comparison with a real path fails in either
    // case.
    static QString readSidecarPath(ProjectStore &store, const QString &folder)
    {
        const auto read = resultOf(store.readSidecar(folder));
        return read.ok() && read->has_value() ? (*read)->editDirPath : QString();
    }
};

LUMVARDE_TEST(ProjectStoreTest)
#include "ProjectStoreTest.moc"
