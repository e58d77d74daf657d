/*
 * Tests the bar that tells the user when a project's source file is missing, is a different file
 * or was refused. The first test feeds facts straight into SourceStatusModel and compares the
 * texts it derives; the later ones give the model a session and let it find the facts itself
 * through real files, a written mount table or a scripted identity. Relinking is covered both from
 * a bookmark and by the user's choice, including a refused relink and one answered after the
 * review was replaced. The last test loads the QML bar in each state. Model checks and relinks
 * finish through the event loop, so those tests wait with QTRY macros before they compare.
 */
#include "SurfaceFixture.h"
#include "TestMain.h"
#include "ViewScene.h"

#include "project/EDLWriteGate.h"
#include "project/SandboxGrantStore.h"
#include "project/SourceRelinkService.h"
#include "review/MountWatcher.h"
#include "review/SourceStatusModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::review;
using namespace Qt::StringLiterals;

namespace {

using SourceStatusModelFacts = SourceStatusModel::Facts;

// The real files of the fixture, with a mount table that lists no volume; none when it could not
// be written.
std::optional<SourceStatusModel::Probes> realFilesNoMounts(const test::SurfaceFixture &f)
{
    const QString table = f.dir.filePath(u"mountinfo"_s);
    if (!test::writeFile(table, ""))
        return std::nullopt;
    // Only the mount table is replaced. The identity probe keeps its default, so these tests work
    // on the files themselves.
    SourceStatusModel::Probes probes;
    probes.mountTable = table;
    return probes;
}

// The expected sentences are spelled out here instead of being asked from the model, so a change
// of wording there shows up as a failed test.
const QString kLock =
    u"Until then, Export and Enhance stay locked. To link the file, choose “Relink source…” in the "
    u"bar at the top of the review."_s;
const QString kMoved = u"The original was probably renamed or moved. Link the new file to keep working."_s;
const QString kOtherCard =
    u"This file belongs to a different card or version. Insert the original card or link the right file."_s;

// Fills in just the path and whether the file exists; the rows below start from this and switch on
// one more fact at a time.
SourceStatusModelFacts facts(const QString &path, bool exists)
{
    SourceStatusModelFacts made;
    made.sourcePath = path;
    made.fileExists = exists;
    return made;
}

// What the model is told about files: which identity the source has now, and how often it asked.
struct FileWorld
{
    // Guards the identity and the counter, so the probe may run on another thread while the test
    // calls set().
    QMutex mutex;
    std::optional<project::SourceIdentity> identity;
    int identityReads = 0;

    SourceStatusModel::Probes probes(const QString &mountTable)
    {
        SourceStatusModel::Probes probes;
        // The probe keeps a pointer to this object, so a FileWorld must be declared before the
        // model that uses it and so be destroyed after it.
        probes.currentIdentity = [this](const QString &) {
            QMutexLocker lock(&mutex);
            ++identityReads;
            return identity;
        };
        probes.mountTable = mountTable;
        return probes;
    }
    int reads()
    {
        QMutexLocker lock(&mutex);
        return identityReads;
    }
    void set(std::optional<project::SourceIdentity> now)
    {
        QMutexLocker lock(&mutex);
        identity = std::move(now);
    }
};

const QByteArray kSourceImports = "import QtQuick\nimport Lumvarde.Review\n";

} // namespace

class SourceStatusTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theBarNamesTheProblem_data()
    {
        QTest::addColumn<SourceStatusModelFacts>("facts");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("blockReason");

        // With nothing wrong the bar is hidden, yet the title and status still hold the texts for
        // a refused file. Only barVisible() says whether they apply.
        QTest::newRow("there") << facts(u"/videos/talk.mov"_s, true) << false << u"Different source file"_s
                               << SourceStatusModel::refusalText() << QString();
        // A relative path counts as not found even though fileExists is true. The block reason is
        // the status, a space and the lock sentence.
        QTest::newRow("relative path") << facts(u"videos/talk.mov"_s, true) << true
                                       << u"Source file not found"_s << kMoved << kMoved + u' ' + kLock;
        QTest::newRow("gone") << facts(u"/videos/talk.mov"_s, false) << true << u"Source file not found"_s
                              << kMoved << kMoved + u' ' + kLock;
        SourceStatusModelFacts other = facts(u"/videos/talk.mov"_s, true);
        other.sourceIsOtherFile = true;
        QTest::newRow("another file")
            << other << true << u"Different source file"_s << kOtherCard << kOtherCard + u' ' + kLock;
        // While healing runs, the same short text serves as status and block reason, without the
        // lock sentence: the user is not yet asked to relink.
        SourceStatusModelFacts healing = facts(u"/videos/talk.mov"_s, false);
        healing.isAutoHealing = true;
        QTest::newRow("healing") << healing << true << u"Source file not found"_s
                                 << u"Checking whether the file was renamed…"_s
                                 << u"Checking whether the file was renamed…"_s;
        // A refusal reaches the model as text from the export notice. It brings up the bar but
        // leaves the block reason empty, unlike a missing or different file.
        SourceStatusModelFacts refused = facts(u"/videos/talk.mov"_s, true);
        refused.exportNoticeNextStep = SourceStatusModel::refusalText();
        QTest::newRow("export refused the file")
            << refused << true << u"Different source file"_s << SourceStatusModel::refusalText() << QString();
        SourceStatusModelFacts enhanceRefused = facts(u"/videos/talk.mov"_s, true);
        enhanceRefused.enhanceRefusal = SourceStatusModel::refusalText();
        QTest::newRow("enhance refused the file") << enhanceRefused << true << u"Different source file"_s
                                                  << SourceStatusModel::refusalText() << QString();
        // The old refusal is still among the facts, but a relink since then outweighs it and the
        // bar goes away. The texts stay as they were in the refused row.
        SourceStatusModelFacts relinked = refused;
        relinked.relinkedSinceSourceRejection = true;
        QTest::newRow("relinked since") << relinked << false << u"Different source file"_s
                                        << SourceStatusModel::refusalText() << QString();
    }
    void theBarNamesTheProblem()
    {
        QFETCH(SourceStatusModelFacts, facts);
        QFETCH(bool, visible);
        QFETCH(QString, title);
        QFETCH(QString, status);
        QFETCH(QString, blockReason);
        SourceStatusModel model;
        // Without a session no file is looked at, so the results follow from the given facts
        // alone.
        model.setFacts(facts);
        QCOMPARE(model.barVisible(), visible);
        QCOMPARE(model.title(), title);
        QCOMPARE(model.statusText(), status);
        QCOMPARE(model.sourceBlockReason(), blockReason);
    }

    void aFileOfAnotherSizeOnTheSameVolumeIsAnotherFile()
    {
        test::SurfaceFixture f;
        const QString table = f.dir.filePath(u"mountinfo"_s);
        // One mount, the root. The line uses the kernel's mountinfo layout.
        QVERIFY(test::writeFile(table, "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"));
        FileWorld world;
        world.set(project::SourceIdentity{u"vol-1"_s, 200});
        project::Project project = f.project();
        // The project remembers 100 bytes on vol-1, while the probe now reports 200 on the same
        // volume. The size alone makes it another file.
        project.state.sourceIdentity = project::SourceIdentity{u"vol-1"_s, 100};

        SourceStatusModel model(world.probes(table));
        // The spy is set up before the session is given, so it cannot miss the first check.
        QSignalSpy checked(&model, &SourceStatusModel::checked);
        model.setSession(f.make(project));
        QTRY_VERIFY(!checked.isEmpty());
        QVERIFY(model.facts().sourceIsOtherFile);
        QVERIFY(!model.sourceAvailable());
        QCOMPARE(model.title(), u"Different source file"_s);
        QVERIFY(model.sourceBlockReason().endsWith(kLock));

        // The card comes back: a mount change checks again.
        world.set(project::SourceIdentity{u"vol-1"_s, 100});
        // The table is written after the new identity is set. The other way round, the check
        // started by this write could still read 200 and leave the model reporting another file.
        QVERIFY(test::writeFile(
            table, "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:17 / /media/card rw - exfat /dev/sdb1 rw\n"));
        QTRY_VERIFY(!model.facts().sourceIsOtherFile);
        QVERIFY(model.sourceAvailable());
        QVERIFY(!model.barVisible());
    }

    void withoutAStoredIdentityNoFileIsAnother()
    {
        test::SurfaceFixture f;
        const QString table = f.dir.filePath(u"mountinfo"_s);
        QVERIFY(test::writeFile(table, ""));
        FileWorld world;
        // The probe does find an identity, but the project has none stored to compare it with, so
        // the file is accepted.
        world.set(project::SourceIdentity{u"vol-2"_s, 5});
        SourceStatusModel model(world.probes(table));
        QSignalSpy checked(&model, &SourceStatusModel::checked);
        model.setSession(f.make());
        // Without this wait, the two checks below could pass on the facts the model starts with,
        // before any file was looked at.
        QTRY_VERIFY(!checked.isEmpty());
        QVERIFY(!model.facts().sourceIsOtherFile);
        QVERIFY(model.sourceAvailable());
    }

    void theKernelsMountTableIsWatchedWithoutReadingIt()
    {
        MountWatcher watcher;
        QCOMPARE(watcher.table(), u"/proc/self/mountinfo"_s);
        // Nothing mounts here during the test: no change is reported while the event loop runs.
        QSignalSpy changes(&watcher, &MountWatcher::mountsChanged);
        // A mountinfo file in /proc always counts as readable, so a watcher that waited for mere
        // readability would report a change here although nothing was mounted.
        QCoreApplication::processEvents();
        QVERIFY(changes.isEmpty());
    }

    void aMovedFileIsRelinkedOnceFromItsBookmark()
    {
        test::SurfaceFixture f;
        const QString table = f.dir.filePath(u"mountinfo"_s);
        QVERIFY(test::writeFile(table, ""));
        const QString moved = f.dir.filePath(u"renamed.mov"_s);
        // The project still names the old path, while the bookmark below is made from the new one.
        // Healing therefore has a missing file and a way to find it.
        QVERIFY(QFile::rename(f.sourcePath(), moved));
        project::Project project = f.project();
        project.state.sourceBookmark =
            project::SourceRelinkService::makeBookmark(moved, project::SandboxAccessMode::direct, f.grants);
        QVERIFY(project.state.sourceBookmark);
        // The project has to be recorded before healing starts, because the test later reads the
        // new path from the recorded state. An empty result means that the write succeeded.
        auto writing = f.store.write(project.state);
        writing.waitForFinished();
        QVERIFY(!writing.result());
        f.selected = project.state.editDirPath;

        SourceStatusModel::Probes probes;
        probes.mountTable = table;
        SourceStatusModel model(probes);
        QList<bool> healing;
        // Healing can begin and end between two polls of a QTRY macro. Noting the flag at each
        // changed signal keeps the brief true value on record.
        connect(&model, &SourceStatusModel::changed, &model, [&] { healing << model.isAutoHealing(); });
        model.setSession(f.make(project));
        QTRY_VERIFY(healing.contains(true));
        // This wait comes second on purpose: before healing has started, the flag is false as well
        // and the test would go on too early.
        QTRY_VERIFY(!model.isAutoHealing());
        QCOMPARE(project::SourceRelinkService::recordedState(f.editDir())->sourcePath, moved);
        // The list must hold the project's edit folder exactly once, so a second reload would fail
        // the test too.
        QTRY_COMPARE(f.reloads, QStringList{project.state.editDirPath});

        // One attempt per surface.
        const int changes = healing.size();
        // A repeated call must not emit changed at all, so the list of recorded flags keeps its
        // length.
        auto again = model.attemptAutoHeal();
        QCOMPARE(healing.size(), changes);
    }

    // While the project is open, the bar follows the file: it comes when the file is removed and
    // goes when the file is put back, with no export, relink or reopening in between.
    void aSourceRemovedAndPutBackIsToldWhileOpen()
    {
        test::SurfaceFixture f;
        std::optional<SourceStatusModel::Probes> probes = realFilesNoMounts(f);
        QVERIFY(probes);
        SourceStatusModel model(*probes);
        model.setSession(f.make(f.project()));
        // The source must first be seen as available; only then does the bar further down prove
        // that the removal was noticed.
        QTRY_VERIFY(model.sourceAvailable());
        QVERIFY(!model.barVisible());

        const QString aside = f.dir.filePath(u"aside/talk.mov"_s);
        QVERIFY(QDir().mkpath(QFileInfo(aside).absolutePath()));
        // The mount table stays empty and no facts are set by hand, so only the file's
        // disappearance can prompt the model to look again.
        QVERIFY(QFile::rename(f.sourcePath(), aside));
        QTRY_VERIFY(model.barVisible());
        QCOMPARE(model.title(), u"Source file not found"_s);

        QVERIFY(QFile::rename(aside, f.sourcePath()));
        QTRY_VERIFY(!model.barVisible());
        QVERIFY(model.sourceAvailable());
    }

    void aFailedRelinkSaysWhyAndFreesTheButton()
    {
        test::SurfaceFixture f;
        std::optional<SourceStatusModel::Probes> probes = realFilesNoMounts(f);
        QVERIFY(probes);
        SourceStatusModel model(*probes);
        model.setSession(f.make());
        // An automatic run holds the edit folder: the relink is refused.
        const QUuid runId = QUuid::createUuid();
        project::EDLWriteGate::claim(f.editDir(), runId);
        // A failing QVERIFY returns from the test at once. The guard gives the folder back on that
        // path too, so the claim does not linger.
        const auto release = qScopeGuard([&] { project::EDLWriteGate::release(f.editDir(), runId); });
        const QString chosen = f.dir.filePath(u"other.mov"_s);
        QVERIFY(test::writeFile(chosen, "other bytes"));
        QSignalSpy checked(&model, &SourceStatusModel::checked);
        model.relinkTo(QUrl::fromLocalFile(chosen).toString());
        // Waits for the refusal to be handled; the error text and the button title are read after
        // that.
        QTRY_VERIFY(!model.isRelinking());
        QVERIFY(model.relinkErrorText().startsWith(u"Relinking failed: "_s));
        QVERIFY(model.relinkButtonTitle() == u"Relink source…"_s);
        // A refused relink must not count as one: with this flag set, an earlier refusal by export
        // would no longer show the bar.
        QVERIFY(!model.facts().relinkedSinceSourceRejection);
    }

    // The library's update of a relinked project can make the project's review anew before the
    // relink has answered: the review shown then still says that the approval was withdrawn.
    void aRelinkAnsweredAfterTheReviewWasMadeAnewSaysTheApprovalWent()
    {
        test::SurfaceFixture f;
        test::cuts::Json approved = test::cuts::document(test::cuts::threeSegments());
        // Approver, digest and source fingerprint together make this an approved cut, which gives
        // the relink an approval to withdraw.
        approved["source"]["path"] = "talk.mov";
        approved["audit"]["approved_by"] = "ann";
        approved["audit"]["approved_digest"] = "sha256:" + std::string(64, 'b');
        approved["audit"]["source_fingerprint"] =
            test::cuts::Json::array({{{"role", "source"},
                                      {"name", "talk.mov"},
                                      {"size_bytes", 11},
                                      {"duration_s", 4.0},
                                      {"algorithm", "sha256"},
                                      {"sha256", std::string(64, 'a')}}});
        QVERIFY(test::cuts::write(f.editDir() + u"/edit.edl.json"_s, approved));
        project::Project project = f.project();
        project.edl = test::cuts::decoded(approved);
        auto writing = f.store.write(project.state);
        writing.waitForFinished();
        QVERIFY(!writing.result());
        std::optional<SourceStatusModel::Probes> probes = realFilesNoMounts(f);
        QVERIFY(probes);
        SourceStatusModel model(*probes);
        model.setSession(f.make(project));
        const QString renamed = f.dir.filePath(u"renamed.mov"_s);
        QVERIFY(QFile::rename(f.sourcePath(), renamed));

        // The model takes the chosen file as URL text, such as a file dialog gives, not as a plain
        // path.
        model.relinkTo(QUrl::fromLocalFile(renamed).toString());
        // Makes sure that the relink is still under way when the review is replaced. If it had
        // already been answered, the test would no longer cover a late answer.
        QVERIFY(model.isRelinking());
        // The new review is made from a project that already carries the new path, as it would
        // after the library's update.
        project.state.sourcePath = renamed;
        ReviewSession *made = f.make(project); // the first review goes
        model.setSession(made);
        QTRY_VERIFY(!model.isRelinking());
        // The notice has to land on the new review, since the one that was open when the relink
        // began is gone.
        QCOMPARE(made->sourceApprovalNotice(), SourceStatusModel::approvalWithdrawnText());
        QVERIFY(!model.barVisible());
        // The title reports the finished relink even though the bar itself is hidden.
        QCOMPARE(model.title(), u"Source relinked"_s);
    }

    void theBarIsShownInEachState()
    {
        SourceStatusModelFacts missing = facts(u"/media/card/talk.mov"_s, false);
        SourceStatusModelFacts other = facts(u"/media/card/talk.mov"_s, true);
        other.sourceIsOtherFile = true;
        SourceStatusModelFacts healing = missing;
        healing.isAutoHealing = true;
        SourceStatusModelFacts failed = missing;
        // The error comes on top of a missing file, so the bar has both the problem and the failed
        // attempt to show.
        failed.relinkErrorText = u"Relinking failed: an automatic cut is working on this project."_s;
        const QList<QPair<QString, SourceStatusModelFacts>> states = {{u"missing"_s, missing},
                                                                      {u"other-file"_s, other},
                                                                      {u"healing"_s, healing},
                                                                      {u"relink-failed"_s, failed}};
        for (const auto &[name, state] : states) {
            // Each state gets a fresh scene, so nothing carries over from the one before. The
            // session is null, which leaves the facts to the test.
            test::ViewScene scene(kSourceImports, "SourceStatusBar { width: 560 }",
                                  {{u"session"_s, QVariant::fromValue<ReviewSession *>(nullptr)}},
                                  {{600, 140}, {12, 12}, 560});
            QVERIFY(scene.root());
            // The bar makes its own model; the test fetches that one through the property and does
            // not pass one in.
            auto *model = scene.root()->property("model").value<SourceStatusModel *>();
            QVERIFY(model);
            model->setFacts(state);
            // Waits until the bar has been laid out; before that, the visibility checks and the
            // picture would say little.
            QTRY_VERIFY(scene.root()->height() > 0);
            // The healing line and the relink button take turns: in every state exactly one of
            // them is visible.
            QCOMPARE(scene.find(u"sourceStatus.healing"_s)->isVisible(), state.isAutoHealing);
            QCOMPARE(scene.find(u"sourceStatus.relink"_s)->isVisible(), !state.isAutoHealing);
            // Saves one picture for each state, for example source-status-missing.png.
            scene.save(u"source-status-%1.png"_s.arg(name));
        }
    }
};

LUMVARDE_TEST(SourceStatusTest)
#include "SourceStatusTest.moc"
