/*
 * Tests the approval gate on two levels: the model alone, and the QML item rendered in a scene.
 * Some tests hand the model plain facts and compare the texts it derives; others give it a session
 * from SurfaceFixture, whose redaction ledger supplies the open warnings. Dismissing those takes
 * two steps, a request on the session and then a confirmation. Changes that come through the
 * ledger or the scene may arrive late, so they are polled with QTRY_VERIFY, while results of
 * setFacts are compared at once.
 */
#include "SurfaceFixture.h"
#include "TestMain.h"
#include "ViewScene.h"

#include "project/RedactionWarningLedger.h"
#include "review/ApprovalGateModel.h"
#include "review/ReviewSession.h"
#include "ui/WarningsSection.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace lumvarde::review;
using namespace Qt::StringLiterals;

namespace {

// Text and fallback get the same string, so the expected wording holds whichever of the two the
// model shows. Notices passed without a code are the ones the tests expect among the warnings.
EngineNotice notice(std::optional<QString> code, const QString &text)
{
    EngineNotice made;
    made.code = std::move(code);
    made.text = text;
    made.fallback = text;
    return made;
}

// The order is given by hand here, so a test can make one run plainly later than another, such as
// 4 after 3.
EngineRunNotices run(int order, QList<EngineNotice> notices)
{
    return EngineRunNotices{order, std::move(notices)};
}

const QByteArray kGateImports = "import QtQuick\nimport Lumvarde.Review\n";

} // namespace

class ApprovalGateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows lie on both sides of the app's own contract, 1.6, which is itself accepted. 1.10
    // must be refused because 10 is greater than 6; compared as text or as a decimal it would fall
    // below 1.6.
    void aCutFromANewerContractIsRefused_data()
    {
        QTest::addColumn<std::optional<QString>>("version");
        QTest::addColumn<bool>("refused");
        QTest::newRow("1.7") << std::optional<QString>(u"1.7"_s) << true;
        QTest::newRow("2.0") << std::optional<QString>(u"2.0"_s) << true;
        QTest::newRow("1.10 (minor compares as a number)") << std::optional<QString>(u"1.10"_s) << true;
        QTest::newRow("1.6") << std::optional<QString>(u"1.6"_s) << false;
        QTest::newRow("1.5") << std::optional<QString>(u"1.5"_s) << false;
        QTest::newRow("0.9") << std::optional<QString>(u"0.9"_s) << false;
        // A version that cannot be parsed is treated like a missing one: the gate gives no reason
        // and does not refuse.
        QTest::newRow("unparsable") << std::optional<QString>(u"one.six"_s) << false;
        QTest::newRow("none") << std::optional<QString>() << false;
    }
    void aCutFromANewerContractIsRefused()
    {
        QFETCH(std::optional<QString>, version);
        QFETCH(bool, refused);
        ApprovalGateModel gate;
        // Facts is filled by position, so a change in the order of its fields changes what this
        // line sets.
        gate.setFacts({version, {}, std::nullopt, false});
        QCOMPARE(gate.newerBuildReason().isEmpty(), !refused);
        if (refused) {
            // Checked only for refused rows, which all carry a version; the row "none" holds an
            // empty optional that must not be dereferenced.
            QCOMPARE(gate.newerBuildReason(),
                     u"This project comes from a newer version (contract %1, this app: "
                     u"1.6): update the app"_s.arg(*version));
        }
    }

    // The code of a notice decides its list: kept speech is information, a notice without a code
    // is a warning. The second call replaces the first, so nothing from run 3 may remain once run
    // 4 is set.
    void theLatestRunSplitsIntoWarningsAndInformation()
    {
        ApprovalGateModel gate;
        ApprovalGateModel::Facts facts;
        facts.latestRun =
            run(3, {notice(u"untranscribed_speech_kept"_s, u"Speech without words was kept."_s)});
        gate.setFacts(facts);
        QCOMPARE(gate.runInfo(), QStringList{u"Speech without words was kept."_s});
        QVERIFY(gate.runWarnings().isEmpty());

        facts.latestRun = run(4, {notice(std::nullopt, u"Something odd."_s)});
        gate.setFacts(facts);
        QCOMPARE(gate.runWarnings(), QStringList{u"Something odd."_s});
        QVERIFY(gate.runInfo().isEmpty());
        // A warning from a run cannot be dismissed by itself; the button belongs to the open
        // redaction warnings.
        QVERIFY(!gate.showsDismiss());
    }

    // Here the notices reach the gate through the session instead of setFacts and must be split by
    // the same rule. They are put into the fixture before make() builds the session.
    void theProposalRunsNoticesShowUntilALaterRun()
    {
        test::SurfaceFixture f;
        f.proposeRun = EngineRunNotices::next({notice(std::nullopt, u"From the proposal."_s),
                                               notice(u"untranscribed_speech_kept"_s, u"Speech kept."_s)});
        ApprovalGateModel gate;
        gate.setSession(f.make());
        QCOMPARE(gate.runWarnings(), QStringList{u"From the proposal."_s});
        QCOMPARE(gate.runInfo(), QStringList{u"Speech kept."_s});
    }

    void aRedactionWarningOpensTheBlockUntilDismissed()
    {
        test::SurfaceFixture f;
        ReviewSession *session = f.make();
        ApprovalGateModel gate;
        gate.setSession(session);
        QVERIFY(gate.openWarnings().isEmpty());
        QVERIFY(!gate.showsDismiss());

        const EngineNotice warning =
            notice(u"legacy_redactions_not_carried"_s, u"Redactions were not carried over."_s);
        // The result is kept in a variable until the test ends, and the gate is polled because the
        // warning may show up after this call has returned.
        auto recording = session->redactionWarnings()->record({warning});
        QTRY_VERIFY(!gate.openWarnings().isEmpty());
        QVERIFY(gate.showsDismiss());
        // The count is taken from the gate itself, so the check does not depend on how many lines
        // one notice produces.
        QCOMPARE(gate.openWarningsHeadline(), ui::WarningsSection::headline(gate.openWarnings().size()));

        // The request is made on the session and the confirmation on the gate, the same two steps
        // the user takes.
        session->beginRedactionDismiss();
        gate.confirmRedactionDismiss();
        QTRY_VERIFY(gate.openWarnings().isEmpty());
        QVERIFY(!gate.showsDismiss());
    }

    // Goes through the rendered item: the button only opens a question, and answering it with
    // cancel leaves the notice in the ledger.
    void theDismissalAsksFirst()
    {
        test::SurfaceFixture f;
        ReviewSession *session = f.make();
        auto recording = session->redactionWarnings()->record(
            {notice(u"legacy_redactions_not_carried"_s, u"Redactions were not carried over."_s)});
        test::ViewScene scene(kGateImports, "ApprovalGate { width: 560 }",
                              {{u"session"_s, QVariant::fromValue(session)}}, {{600, 700}, {12, 12}, 560});
        QVERIFY(scene.root());
        QTRY_VERIFY(scene.find(u"approvalGate.dismiss"_s)->isVisible());
        // Emits the button's signal directly, so the test does not depend on where the button lies
        // or on mouse events.
        QVERIFY(QMetaObject::invokeMethod(scene.find(u"approvalGate.dismiss"_s), "clicked"));
        // Looked up as a plain QObject and read through its property, which also works for QML
        // objects that are not items, such as popups.
        QObject *confirm = scene.root()->findChild<QObject *>(u"approvalGate.confirmDismiss"_s);
        QVERIFY(confirm);
        QTRY_VERIFY(confirm->property("visible").toBool());
        QVERIFY(session->confirmsRedactionDismiss());
        scene.save(u"approval-gate-confirm-dismiss.png"_s);
        // Cancelled on the session, not in the dialog, so this also shows that the dialog follows
        // the session's state.
        session->cancelRedactionDismiss();
        QTRY_VERIFY(!confirm->property("visible").toBool());
        QVERIFY(!session->redactionWarnings()->notices().isEmpty());
    }

    void theGateIsShownInEachState()
    {
        test::SurfaceFixture f;
        ReviewSession *session = f.make();
        {
            test::ViewScene scene(kGateImports, "ApprovalGate { width: 560 }",
                                  {{u"session"_s, QVariant::fromValue(session)}},
                                  {{600, 700}, {12, 12}, 560});
            QVERIFY(scene.root());
            // Waits until the layout has given the gate a height; otherwise the saved picture
            // could show an empty item.
            QTRY_VERIFY(scene.find(u"approveGate"_s) && scene.find(u"approveGate"_s)->height() > 0);
            QVERIFY(!scene.find(u"approvalGate.dismiss"_s)->isVisible());
            scene.save(u"approval-gate-clean.png"_s);
        }
        {
            // The null pointer keeps its type so that it fits the session property. Without a
            // session, the facts set below are the only source of what is shown.
            test::ViewScene scene(kGateImports, "ApprovalGate { width: 560 }",
                                  {{u"session"_s, QVariant::fromValue<ReviewSession *>(nullptr)}},
                                  {{600, 560}, {12, 12}, 560});
            QVERIFY(scene.root());
            auto *gate = scene.root()->property("model").value<ApprovalGateModel *>();
            QVERIFY(gate);
            // Chosen to fill every part at once: contract 1.7 is above 1.6 and brings the line
            // about the newer build, the open warning brings the dismiss button, and the run adds
            // one warning and one piece of information.
            ApprovalGateModel::Facts facts;
            facts.contractVersion = u"1.7"_s;
            facts.openWarnings = {u"A redaction may leave a word audible at 0:12."_s};
            facts.latestRun =
                run(9, {notice(std::nullopt, u"The music bed was shortened."_s),
                        notice(u"untranscribed_speech_kept"_s, u"Speech without words was kept."_s)});
            gate->setFacts(facts);
            QTRY_VERIFY(scene.find(u"approvalGate.dismiss"_s)->isVisible());
            QVERIFY(scene.find(u"approvalGate.newerBuild"_s)->isVisible());
            QVERIFY(scene.find(u"approvalGate.info"_s));
            scene.save(u"approval-gate-warnings.png"_s);
        }
    }
};

LUMVARDE_TEST(ApprovalGateTest)
#include "ApprovalGateTest.moc"
