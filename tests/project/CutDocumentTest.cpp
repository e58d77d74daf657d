#include "CutFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/Job.h"
#include "project/CutDocument.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

#include <type_traits>

using namespace lumvarde;
using namespace lumvarde::project;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;

namespace {

cuts::Json shorterCut()
{
    return cuts::document(
        cuts::Json::array({cuts::segment(true, 0, 10, {0, 9}), cuts::segment(false, 10, 30, nullptr)}));
}

// Writing the cut takes a folder's lease: a cut cannot write itself to a path, and only the
// registry makes a lease.
template <typename T>
concept WritesToAPath = requires(const T &value, const QString &path)
{
    value.write(path);
};
static_assert(!WritesToAPath<EDL>);
static_assert(!std::is_default_constructible_v<CutLease>);
static_assert(!std::is_constructible_v<CutLease, support::EditFolder>);
static_assert(!std::is_constructible_v<CutLease, QString>);

const EDLWriteStep kStep{u"test"_s, u"the test"_s};

// The number of segments of the cut the document holds; -1 for none.
qsizetype segmentsOf(const CutDocument &document)
{
    return document.edl() ? document.edl()->segments.size() : -1;
}

} // namespace

class CutDocumentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<test::TempDir>();
        m_edit = m_dir->filePath(u"p/edit"_s);
        QVERIFY(QDir().mkpath(m_edit));
        QVERIFY(cuts::write(m_edit + u"/edit.edl.json"_s, cuts::document(cuts::threeSegments())));
    }

    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void readsTheCutWithItsDigest()
    {
        const std::shared_ptr<CutDocument> document = CutDocument::forEditDir(m_edit);
        test::await(document->refresh());
        QVERIFY(document->edl());
        QCOMPARE(document->edl()->segments.size(), 3);
        QCOMPARE(document->revision(), CutDocument::revisionOf(test::readFile(m_edit + u"/edit.edl.json"_s)));
    }

    // Reads in turn of one cut, another, the first again and a broken file: each read gives the
    // cut the file holds now, never the one read before it.
    void eachReadGivesTheCutTheFileHoldsNow()
    {
        const support::EditFolder folder(m_edit);
        const QString path = m_edit + u"/edit.edl.json"_s;
        const QByteArray three = test::readFile(path);
        QCOMPARE(CutDocument::readNow(folder).edl->segments.size(), 3);
        QVERIFY(cuts::write(path, shorterCut()));
        QCOMPARE(CutDocument::readNow(folder).edl->segments.size(), 2);
        QVERIFY(test::writeFile(path, three));
        QCOMPARE(CutDocument::readNow(folder).edl->segments.size(), 3);
        QVERIFY(test::writeFile(path, three.left(three.size() / 2)));
        const CutRead broken = CutDocument::readNow(folder);
        QVERIFY(!broken.edl);
        QVERIFY(!broken.error().isEmpty());
    }

    void everySpellingOfTheFolderSharesOneDocument()
    {
        const std::shared_ptr<CutDocument> a = CutDocument::forEditDir(m_edit);
        const std::shared_ptr<CutDocument> b = CutDocument::forEditDir(m_dir->filePath(u"p/./edit/"_s));
        QCOMPARE(a.get(), b.get());
    }

    // The app's own writers and another program alike: the document reads the new bytes.
    void anOutsideRewriteIsReadWithoutBeingAsked_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("rewritten in place") << false;
        QTest::newRow("replaced by a rename") << true;
    }

    void anOutsideRewriteIsReadWithoutBeingAsked()
    {
        QFETCH(bool, replaced);
        const std::shared_ptr<CutDocument> document = CutDocument::forEditDir(m_edit);
        test::await(document->refresh());
        const QString before = document->revision();
        const QString file = m_edit + u"/edit.edl.json"_s;
        if (replaced) {
            QVERIFY(cuts::write(m_edit + u"/other.json"_s, shorterCut()));
            QVERIFY(QFile::remove(file));
            QVERIFY(QFile::rename(m_edit + u"/other.json"_s, file));
        } else {
            QVERIFY(cuts::write(file, shorterCut()));
        }
        // Reads go to a worker, which a loaded machine may keep waiting for seconds.
        QTRY_COMPARE_WITH_TIMEOUT(segmentsOf(*document), 2, 60000);
        QVERIFY(document->revision() != before);

        // A second rewrite after a replace is seen as well: the new file is watched.
        QVERIFY(cuts::write(file, cuts::document(cuts::threeSegments())));
        QTRY_COMPARE_WITH_TIMEOUT(document->revision(), before, 60000);
    }

    // While another program still has the replaced cut open, the system tells of its end only
    // once that program lets go: the new file is watched before it is read all the same, so a
    // rewrite in place in the meantime is seen.
    void aRewriteWhileTheReplacedCutIsStillOpenIsRead()
    {
        const std::shared_ptr<CutDocument> document = CutDocument::forEditDir(m_edit);
        test::await(document->refresh());
        const QString before = document->revision();
        const QString file = m_edit + u"/edit.edl.json"_s;
        QFile held(file);
        QVERIFY(held.open(QIODevice::ReadOnly));
        QVERIFY(cuts::write(m_edit + u"/other.json"_s, shorterCut()));
        QVERIFY(QFile::remove(file));
        QVERIFY(QFile::rename(m_edit + u"/other.json"_s, file));
        QTRY_COMPARE_WITH_TIMEOUT(segmentsOf(*document), 2, 60000);

        QVERIFY(cuts::write(file, cuts::document(cuts::threeSegments())));
        QTRY_COMPARE_WITH_TIMEOUT(document->revision(), before, 60000);
        held.close();
    }

    void sameBytesAreNoChange()
    {
        const std::shared_ptr<CutDocument> document = CutDocument::forEditDir(m_edit);
        test::await(document->refresh());
        QSignalSpy changed(document.get(), &CutDocument::changed);
        test::await(document->refresh());
        QCOMPARE(changed.count(), 0);
    }

    // A refresh asked while an earlier read runs ends only after a read that saw its state.
    void aRefreshDuringAReadSeesTheLaterFile()
    {
        const std::shared_ptr<CutDocument> document = CutDocument::forEditDir(m_edit);
        test::await(document->refresh());
        QCoro::Task<> first = document->refresh();
        QVERIFY(cuts::write(m_edit + u"/edit.edl.json"_s, shorterCut()));
        QCoro::Task<> second = document->refresh();
        test::await(std::move(second));
        QCOMPARE(document->edl()->segments.size(), 2);
        test::await(std::move(first));
    }

    void anUnreadableCutSaysWhy()
    {
        test::writeFile(m_edit + u"/edit.edl.json"_s, "{ not json");
        const std::shared_ptr<CutDocument> document = CutDocument::forEditDir(m_edit);
        test::await(document->refresh());
        QVERIFY(!document->edl());
        QVERIFY(!document->readError().isEmpty());
        QVERIFY(!document->revision().isEmpty());
    }

    // A pipe put where the cut should be is refused unread: neither a read nor the document's
    // refresh waits for a writer that never comes.
    void aPipeAtTheCutsNameIsRefusedUnread()
    {
        const QString file = m_edit + u"/edit.edl.json"_s;
        QVERIFY(QFile::remove(file));
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        const CutRead read = CutDocument::readNow(support::EditFolder(m_edit));
        QVERIFY(!read.bytes && !read.edl && !read.missing);
        QVERIFY(std::holds_alternative<EDLFileError>(*read.failure));
        const std::shared_ptr<CutDocument> document = CutDocument::forEditDir(m_edit);
        test::await(document->refresh());
        QVERIFY(!document->edl());
        QVERIFY(!document->readError().isEmpty());
    }

    void aMissingCutIsMissingAndALinkToNothingIsNot()
    {
        const QString file = m_edit + u"/edit.edl.json"_s;
        QVERIFY(QFile::remove(file));
        const CutRead missing = CutDocument::readNow(support::EditFolder(m_edit));
        QVERIFY(missing.missing && !missing.result().ok());
        QVERIFY(QFile::link(m_edit + u"/gone.json"_s, file));
        const CutRead dangling = CutDocument::readNow(support::EditFolder(m_edit));
        QVERIFY(!dangling.missing && !dangling.bytes);
    }

    // An edit holds the folder's lease while it reads and changes the cut, proves the write by
    // reading it back, and the document shows the new cut once the edit is done.
    void anEditWritesProvesAndRefreshes()
    {
        const std::shared_ptr<CutDocument> document = CutDocument::forEditDir(m_edit);
        test::await(document->refresh());
        QSignalSpy changed(document.get(), &CutDocument::changed);
        auto heldWhileApplying = std::make_shared<std::optional<EDLWriteStep>>();
        const CutEdit edit = test::await(
            document->edit(CutOwner::surface(), kStep,
                           [heldWhileApplying, folder = document->folder()](const CutRead &current) {
                               *heldWhileApplying = CutRegistry::holdingStep(folder);
                               if (!current.edl)
                                   return CutChange::decline(current.error());
                               return CutChange::to(cuts::decoded(shorterCut()));
                           }));
        QCOMPARE(edit.outcome, CutEdit::Outcome::written);
        QCOMPARE(*heldWhileApplying, std::optional(kStep));
        QCOMPARE(edit.before.edl->segments.size(), 3);
        QCOMPARE(test::readFile(m_edit + u"/edit.edl.json"_s), edit.bytes);
        QCOMPARE(edit.edl->segments.size(), 2);
        QCOMPARE(segmentsOf(*document), 2);
        QCOMPARE(document->revision(), CutDocument::revisionOf(edit.bytes));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!CutRegistry::holdingStep(document->folder()));
    }

    void aDeclinedEditLeavesTheFile()
    {
        const QByteArray before = test::readFile(m_edit + u"/edit.edl.json"_s);
        const std::shared_ptr<CutDocument> document = CutDocument::forEditDir(m_edit);
        const CutEdit edit = test::await(document->edit(CutOwner::surface(), kStep, [](const CutRead &) {
            return CutChange::decline(u"changed meanwhile"_s);
        }));
        QCOMPARE(edit.outcome, CutEdit::Outcome::declined);
        QCOMPARE(edit.reason, u"changed meanwhile"_s);
        QCOMPARE(test::readFile(m_edit + u"/edit.edl.json"_s), before);
        QVERIFY(!CutRegistry::holdingStep(document->folder()));
    }

    // While an automatic cut run claims the folder, only that run's edits get the lease.
    void anEditWaitsForTheClaimingRunsOwnSteps_data()
    {
        QTest::addColumn<bool>("byTheRun");
        QTest::newRow("another writer") << false;
        QTest::newRow("the run itself") << true;
    }

    void anEditWaitsForTheClaimingRunsOwnSteps()
    {
        QFETCH(bool, byTheRun);
        const QByteArray before = test::readFile(m_edit + u"/edit.edl.json"_s);
        const QUuid run = QUuid::createUuid();
        CutRegistry::claim(support::EditFolder(m_edit), run);
        const std::shared_ptr<CutDocument> document = CutDocument::forEditDir(m_edit);
        auto applied = std::make_shared<bool>(false);
        const CutEdit edit = test::await(document->edit(byTheRun ? CutOwner::run(run) : CutOwner::surface(),
                                                        kStep, [applied](const CutRead &) {
                                                            *applied = true;
                                                            return CutChange::to(cuts::decoded(shorterCut()));
                                                        }));
        CutRegistry::release(support::EditFolder(m_edit), run);
        QCOMPARE(edit.outcome, byTheRun ? CutEdit::Outcome::written : CutEdit::Outcome::refused);
        QCOMPARE(*applied, byTheRun);
        if (!byTheRun) {
            QCOMPARE(edit.reason, u"Waits until the automatic cut is done."_s);
            QCOMPARE(test::readFile(m_edit + u"/edit.edl.json"_s), before);
        }
    }

    // A run's claim outranks a lease taken before it: that lease no longer writes.
    void aLeaseTakenBeforeARunsClaimNoLongerWrites()
    {
        const QByteArray before = test::readFile(m_edit + u"/edit.edl.json"_s);
        const support::EditFolder folder(m_edit);
        const std::optional<CutLease> lease = CutRegistry::tryLease(folder, CutOwner::surface(), kStep);
        QVERIFY(lease);
        QVERIFY(!CutRegistry::tryLease(folder, CutOwner::surface(), kStep));
        const QUuid run = QUuid::createUuid();
        CutRegistry::claim(folder, run);
        const EDLResult<QByteArray> written = lease->write(cuts::decoded(shorterCut()));
        CutRegistry::release(folder, run);
        QVERIFY(!written.ok());
        QCOMPARE(written.error(), EDLFailure(EDLWriteError::folderClaimed()));
        QCOMPARE(describe(written.error()), u"Waits until the automatic cut is done."_s);
        QCOMPARE(test::readFile(m_edit + u"/edit.edl.json"_s), before);
        QVERIFY(lease->write(cuts::decoded(shorterCut())).ok());
    }

    // An engine step's rewrite starts only once the folder's stopped children have exited, and
    // the document reads what the step wrote.
    void aRewriteRunsAfterTheStoppedChildrenAndIsReadBack()
    {
        const support::EditFolder folder(m_edit);
        execution::Job stopping(u"judge"_s);
        const std::shared_ptr<execution::EngineProcessLifetime> child = stopping.makeProcessLifetime();
        child->markRunning();
        CutRegistry::registerStoppingJob(&stopping, folder);
        const std::shared_ptr<CutDocument> document = CutDocument::of(folder);
        test::await(document->refresh());

        auto childRanDuringStep = std::make_shared<std::optional<bool>>();
        auto heldDuringStep = std::make_shared<std::optional<EDLWriteStep>>();
        QCoro::Task<bool> rewriting =
            document->rewrite(CutOwner::surface(), kStep,
                              [child, childRanDuringStep, heldDuringStep,
                               file = folder.cut()](CutLease lease) -> QCoro::Task<> {
                                  *childRanDuringStep = child->isRunning();
                                  *heldDuringStep = CutRegistry::holdingStep(lease.folder());
                                  // The engine writes the file itself.
                                  cuts::write(file, shorterCut());
                                  co_return;
                              });
        QTimer::singleShot(0, [child] { child->exited(); });
        QVERIFY(test::await(std::move(rewriting)));
        QCOMPARE(*childRanDuringStep, std::optional(false));
        QCOMPARE(*heldDuringStep, std::optional(kStep));
        QCOMPARE(segmentsOf(*document), 2);
        QVERIFY(!CutRegistry::holdingStep(folder));
    }

    void aRewriteRefusedByARunNeverRunsItsStep()
    {
        const support::EditFolder folder(m_edit);
        const QUuid run = QUuid::createUuid();
        CutRegistry::claim(folder, run);
        auto ran = std::make_shared<bool>(false);
        const bool leased = test::await(
            CutDocument::of(folder)->rewrite(CutOwner::surface(), kStep, [ran](CutLease) -> QCoro::Task<> {
                *ran = true;
                co_return;
            }));
        CutRegistry::release(folder, run);
        QVERIFY(!leased);
        QVERIFY(!*ran);
    }

    // A lease handed to a worker may end there: the folder is let go on the GUI thread, where the
    // views and the waiting writers hear of it.
    void aLeaseEndingOnAWorkerLetsGoOnTheGuiThread()
    {
        const support::EditFolder folder(m_edit);
        std::optional<CutLease> lease = CutRegistry::tryLease(folder, CutOwner::surface(), kStep);
        QVERIFY(lease);
        QSemaphore go;
        auto held = std::make_shared<std::optional<CutLease>>(lease);
        QFuture<void> worker = QtConcurrent::run([held, &go] {
            go.acquire();
            held->reset();
        });
        lease.reset();
        QVERIFY(CutRegistry::holdingStep(folder));
        QList<bool> onGuiThread;
        const QMetaObject::Connection watch =
            connect(&CutRegistry::instance(), &CutRegistry::byEditDirChanged, this,
                    [&onGuiThread] { onGuiThread.append(QThread::currentThread() == qApp->thread()); });
        QCoro::Task<std::optional<CutLease>> next = CutRegistry::lease(folder, CutOwner::surface(), kStep);
        go.release();
        QVERIFY(test::await(std::move(next)));
        disconnect(watch);
        worker.waitForFinished();
        QVERIFY(!onGuiThread.isEmpty());
        QVERIFY(!onGuiThread.contains(false));
    }

private:
    std::unique_ptr<test::TempDir> m_dir;
    QString m_edit;
};

LUMVARDE_TEST(CutDocumentTest)
#include "CutDocumentTest.moc"
