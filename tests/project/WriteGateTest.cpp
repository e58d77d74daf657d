/*
 * Checks who may rewrite an edit folder and who has to wait. A run claims a folder by its id,
 * which refuses the surface and other runs until that run releases it. A single rewrite step takes
 * a lease; a second request waits as a coroutine until the first lease is destroyed, unless a
 * run's claim refuses it. The claims are shared by the tests and not reset by init(), so a test
 * that claims a folder must release it.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "project/EDLWriteGate.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QCoroTask>

using namespace lumvarde;
using namespace Qt::StringLiterals;
using Owner = project::EDLWriteGate::Owner;

namespace {

const QString kRefusal = u"Waits until the automatic cut is done."_s;

} // namespace

class WriteGateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<test::TempDir>();
        QVERIFY(QDir().mkpath(m_dir->filePath(u"p/a/edit"_s)));
        QVERIFY(QDir().mkpath(m_dir->filePath(u"p/b/edit"_s)));
        m_edit = m_dir->filePath(u"p/a/edit"_s);
        m_other = m_dir->filePath(u"p/b/edit"_s);
    }

    void unclaimedFolderIsOpen()
    {
        QVERIFY(!project::EDLWriteGate::refusal(m_edit, Owner::surface()));
        QVERIFY(!project::EDLWriteGate::refusal(m_edit, Owner::run(QUuid::createUuid())));
    }

    void claimedFolderRefusesOthers()
    {
        const QUuid a = QUuid::createUuid();
        project::EDLWriteGate::claim(m_edit, a);
        QVERIFY(!project::EDLWriteGate::refusal(m_edit, Owner::run(a)));
        QCOMPARE(project::EDLWriteGate::refusal(m_edit, Owner::surface()), std::optional(kRefusal));
        QCOMPARE(project::EDLWriteGate::refusal(m_edit, Owner::run(QUuid::createUuid())),
                 std::optional(kRefusal));
        QVERIFY(!project::EDLWriteGate::refusal(m_other, Owner::surface()));
        project::EDLWriteGate::release(m_edit, a);
        QVERIFY(!project::EDLWriteGate::refusal(m_edit, Owner::surface()));
    }

    void spellingsOfOneFolderShareTheClaim_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::newRow("trailing slash") << u"p/a/edit/"_s;
        QTest::newRow("dot") << u"p/a/./edit"_s;
        QTest::newRow("detour") << u"p/a/../a/edit/"_s;
        QTest::newRow("through a link") << u"link/edit"_s;
    }

    void spellingsOfOneFolderShareTheClaim()
    {
        QFETCH(QString, spelling);
        // link points at p/a, so link/edit is the claimed folder. Each row has its own temporary
        // directory from init(), without which the name would be taken from the second row on.
        QVERIFY(QFile::link(m_dir->filePath(u"p/a"_s), m_dir->filePath(u"link"_s)));
        const QUuid a = QUuid::createUuid();
        project::EDLWriteGate::claim(m_dir->filePath(spelling), a);
        QCOMPARE(project::EDLWriteGate::refusal(m_edit, Owner::surface()), std::optional(kRefusal));
        // Claimed under one spelling and released under the other, so both calls have to reduce
        // the path to the same folder.
        project::EDLWriteGate::release(m_edit, a);
        QVERIFY(!project::EDLWriteGate::refusal(m_dir->filePath(spelling), Owner::surface()));
    }

    void laterClaimTakesOver()
    {
        const QUuid a = QUuid::createUuid();
        const QUuid b = QUuid::createUuid();
        project::EDLWriteGate::claim(m_edit, a);
        project::EDLWriteGate::claim(m_edit, b);
        // The folder belongs to b by now, so the late release by a must leave the claim alone.
        project::EDLWriteGate::release(m_edit, a);
        QCOMPARE(project::EDLWriteGate::refusal(m_edit, Owner::run(a)), std::optional(kRefusal));
        QCOMPARE(project::EDLWriteGate::refusal(m_edit, Owner::surface()), std::optional(kRefusal));
        QVERIFY(!project::EDLWriteGate::refusal(m_edit, Owner::run(b)));
        project::EDLWriteGate::release(m_edit, b);
    }

    void observersSeeEveryChange()
    {
        QSignalSpy changed(&project::EDLWriteGate::claims(), &project::EDLWriteGateClaims::byEditDirChanged);
        const QUuid a = QUuid::createUuid();
        project::EDLWriteGate::release(m_edit, a); // unclaimed: nothing happens
        QCOMPARE(changed.count(), 0);
        project::EDLWriteGate::claim(m_edit, a);
        // A repeated claim by the same run changes nothing and sends no signal, so the count stays
        // at 1.
        project::EDLWriteGate::claim(m_edit, a);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(project::EDLWriteGate::claims().byEditDirValue().value(m_edit).toUuid(), a);
        // The view that disabled a control is told when the run lets go.
        project::EDLWriteGate::release(m_edit, a);
        QCOMPARE(changed.count(), 2);
        // The whole map is checked, so a claim left over from an earlier test would fail here.
        QVERIFY(project::EDLWriteGate::claims().byEditDir().isEmpty());
    }

    // One rewrite of a folder at a time: the second waits for the first and names it meanwhile.
    void aSecondRewriteWaitsForTheFirst()
    {
        // The first text is the id that holdingStep() reports, the second goes into the sentence
        // from busyText().
        const project::EDLWriteStep level{u"cutGrade"_s, u"the cut level"_s};
        std::optional<project::EDLWriteGate::Lease> first =
            test::await(project::CutRegistry::lease(support::EditFolder(m_edit), Owner::surface(), level));
        QVERIFY(first);
        QCOMPARE(project::EDLWriteGate::holdingStep(m_edit), std::optional(level));
        QCOMPARE(project::EDLWriteGate::busyText(m_edit),
                 std::optional(u"Waits until the cut level is done."_s));
        QVERIFY(!project::EDLWriteGate::busyText(m_other));

        std::optional<QString> holderOnceHeld;
        // Captures nothing: the arguments are kept in the coroutine while it is suspended, whereas
        // captures would live in the lambda object. The holder it writes through must outlive the
        // task.
        const auto takeSecond = [](QString edit, std::optional<QString> *holder) -> QCoro::Task<> {
            std::optional<project::EDLWriteGate::Lease> lease = co_await project::CutRegistry::lease(
                support::EditFolder(edit), Owner::surface(), {u"pauses"_s, u"the pause switch"_s});
            // The lease is a local of the coroutine, so the holder is read while the folder is
            // still held.
            if (lease)
                *holder = project::EDLWriteGate::holdingStep(edit)->id;
        };
        QCoro::Task<> second = takeSecond(m_edit, &holderOnceHeld);
        // Gives the waiting task a chance to run; it must still be without a lease because first
        // is alive.
        QCoreApplication::processEvents();
        QVERIFY(!holderOnceHeld);
        // Destroying the lease is what frees the folder; no release() call is made for it.
        first.reset();
        test::await(std::move(second));
        QCOMPARE(holderOnceHeld, std::optional(u"pauses"_s));
        // The second lease went with its task.
        QVERIFY(!project::EDLWriteGate::holdingStep(m_edit));
    }

    // A run that claims the folder meanwhile ends the wait with its refusal; the run's own steps
    // still take turns.
    void aWaitingRewriteIsRefusedOnceARunClaimsTheFolder()
    {
        std::optional<project::EDLWriteGate::Lease> first = test::await(project::CutRegistry::lease(
            support::EditFolder(m_edit), Owner::surface(), {u"forceCut"_s, u"the redaction"_s}));
        QVERIFY(first);
        QCoro::Task<std::optional<project::EDLWriteGate::Lease>> waiting = project::CutRegistry::lease(
            support::EditFolder(m_edit), Owner::surface(), {u"pauses"_s, u"the pause switch"_s});
        const QUuid run = QUuid::createUuid();
        project::EDLWriteGate::claim(m_edit, run);
        // first is still held here, so the wait can only have ended through the claim.
        QVERIFY(!test::await(std::move(waiting)));
        QCoro::Task<std::optional<project::EDLWriteGate::Lease>> runStep = project::CutRegistry::lease(
            support::EditFolder(m_edit), Owner::run(run), {u"approval"_s, u"the approval"_s});
        // The claim lets the run's own step through, but first must go before that step gets the
        // folder.
        first.reset();
        QVERIFY(test::await(std::move(runStep)));
        project::EDLWriteGate::release(m_edit, run);
    }

private:
    std::unique_ptr<test::TempDir> m_dir;
    QString m_edit;
    QString m_other;
};

LUMVARDE_TEST(WriteGateTest)
#include "WriteGateTest.moc"
