/*
 * Checks what the bars for the pause judge and the noise check say and allow in each situation.
 * Most tests build a Facts value with the helpers below, pass it to a bar model through setFacts
 * and read back the texts and enabled flags, so no engine has to run. Two tests attach a session
 * from a SurfaceFixture instead, because the feedback draft and the write lease reach the bar
 * through it. AnomalyBarModel serves both the scan bar and the judge's card, and showsScan() tells
 * which one applies. The last test loads the QML bars without a session, sets facts on the model
 * each one exposes and saves a picture of every state.
 */
#include "SurfaceFixture.h"
#include "TestMain.h"
#include "ViewScene.h"
#include "project/EDLWriteGate.h"

#include "cut/ApproveModel.h"
#include "review/JudgeBars.h"

#include <QQuickItem>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace lumvarde::review;
using namespace Qt::StringLiterals;

namespace {

using JudgeState = cut::JudgeModel::State;
using JudgeFacts = JudgeBarModel::Facts;
using AnomalyFacts = AnomalyBarModel::Facts;

// The judge's engine child ended by the SIGINT the application sent it.
EngineError stoppedByUs()
{
    // 130 is 128 plus 2, the usual exit status for a process ended by SIGINT. The bars answer this
    // error with an offer to try again, and show neither a reason nor a tooltip.
    return EngineError::nonZeroExit(u"helpers.cut_decision"_s, 130, u"KeyboardInterrupt"_s, std::nullopt,
                                    true);
}

// An ordinary failure with a traceback of several lines. The tests take the expected texts from
// its reason() for the status and its description() for the tooltip, so they hold whatever wording
// EngineError chooses.
EngineError crashed()
{
    return EngineError::nonZeroExit(u"helpers.cut_decision"_s, 1,
                                    u"Traceback (most recent call last):\nValueError: bad frame"_s);
}

// The result line, the sticky notices and the last error keep their defaults; a test that needs
// one sets it on the returned value.
JudgeFacts judge(JudgeState state, std::optional<QString> message = std::nullopt,
                 std::optional<QString> note = std::nullopt)
{
    JudgeFacts facts;
    facts.state = std::move(state);
    facts.message = std::move(message);
    facts.runNote = std::move(note);
    return facts;
}

// An analysis is present by default, so the bar shows the judge's card. Tests of the scan bar set
// hasAnalysis to false themselves.
AnomalyFacts anomaly(AnomalyBarModel::JudgeState state)
{
    AnomalyFacts facts;
    facts.state = state;
    facts.hasAnalysis = true;
    return facts;
}

AnomalyFacts anomaly(AnomalyBarModel::JudgeState state, const EngineError &error)
{
    AnomalyFacts facts = anomaly(state);
    facts.error = error;
    return facts;
}

const QByteArray kJudgeImports = "import QtQuick\nimport Lumvarde.Review\n";

} // namespace

class JudgeBarsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theJudgeBarSaysWhereTheJudgeStands_data()
    {
        QTest::addColumn<JudgeFacts>("facts");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("idle") << judge(JudgeState::idle())
                              << u"Let the image AI suggest which pauses to keep."_s << QString();
        QTest::newRow("running") << judge(JudgeState::running()) << u"The image AI is judging the pauses…"_s
                                 << QString();
        // A progress message takes the place of the general running text.
        QTest::newRow("running with a message")
            << judge(JudgeState::running(), u"Frame 4 of 12"_s) << u"Frame 4 of 12"_s << QString();
        QTest::newRow("succeeded") << judge(JudgeState::succeeded())
                                   << u"Suggestions applied: you can still adjust every pause."_s
                                   << QString();
        // The message left from the run is still set here, and the result line has to win over it:
        // the status must not go on saying that frames are being sent once the judge is done.
        JudgeFacts matchedNothing = judge(JudgeState::succeeded(), u"Sending frames to Gemini…"_s);
        matchedNothing.resultLine = u"No suggestion matched this cut: nothing changed."_s;
        QTest::newRow("succeeded, saying what changed")
            << matchedNothing << u"No suggestion matched this cut: nothing changed."_s << QString();
        // The run note follows the reason for skipping, joined by one space, in the same status
        // line.
        QTest::newRow("skipped with a note")
            << judge(JudgeState::skipped(
                         u"Vision check skipped: no assistant can see frames. Choose one in Settings."_s),
                     std::nullopt, u"(Gemini judged instead.)"_s)
            << u"Vision check skipped: no assistant can see frames. Choose one in Settings. (Gemini judged instead.)"_s
            << QString();
        QTest::newRow("stopped by the app")
            << judge(JudgeState::failed(stoppedByUs()))
            << u"Generating the suggestions stopped before it finished. Try again."_s << QString();
        // Only the short reason goes into the status; the full description is left to the tooltip.
        QTest::newRow("crashed") << judge(JudgeState::failed(crashed()))
                                 << u"The suggestions could not be generated. "_s + crashed().reason()
                                 << crashed().description();
    }
    void theJudgeBarSaysWhereTheJudgeStands()
    {
        QFETCH(JudgeFacts, facts);
        QFETCH(QString, status);
        QFETCH(QString, tooltip);
        JudgeBarModel bar;
        bar.setFacts(facts);
        QCOMPARE(bar.statusText(), status);
        QCOMPARE(bar.tooltip(), tooltip);
    }

    void theJudgesWarningsListNoticesBeforeItsError()
    {
        // The judge is idle on purpose: notices and the last error are listed whatever its state,
        // and do not need a failed run to show.
        JudgeFacts facts = judge(JudgeState::idle());
        facts.sticky = {u"First notice."_s, u"Second notice."_s};
        facts.lastError = u"The cut changed during the run. Nothing was written."_s;
        JudgeBarModel bar;
        bar.setFacts(facts);
        QCOMPARE(bar.warnings(), (QStringList{u"First notice."_s, u"Second notice."_s,
                                              u"The cut changed during the run. Nothing was written."_s}));
    }

    void theAnomalyJudgeReadsAsThePauseJudge_data()
    {
        QTest::addColumn<AnomalyFacts>("facts");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("tooltip");
        using S = AnomalyBarModel::JudgeState;
        QTest::newRow("idle") << anomaly(S::Idle) << u"Let the AI suggest which noises to cut."_s
                              << QString();
        QTest::newRow("running") << anomaly(S::Running) << u"The AI is judging the noises…"_s << QString();
        QTest::newRow("succeeded") << anomaly(S::Succeeded)
                                   << u"Suggestions applied: a second speaker is kept by default."_s
                                   << QString();
        QTest::newRow("failed") << anomaly(S::Failed, crashed())
                                << u"The suggestions could not be generated. "_s + crashed().reason()
                                << crashed().description();
        // A refusal by the application has a reason but no engine output behind it, so unlike a
        // crash it leaves the tooltip empty.
        const EngineError refused =
            EngineError::appRefusal(u"anomaly"_s, u"An automatic cut is working on this project."_s);
        QTest::newRow("refused")
            << anomaly(S::Failed, refused)
            << u"The suggestions could not be generated. An automatic cut is working on this project."_s
            << QString();
    }
    void theAnomalyJudgeReadsAsThePauseJudge()
    {
        QFETCH(AnomalyFacts, facts);
        QFETCH(QString, status);
        QFETCH(QString, tooltip);
        AnomalyBarModel bar;
        bar.setFacts(facts);
        // Guards the premise of these rows: with an analysis present the status belongs to the
        // judge's card and not to the scan.
        QVERIFY(!bar.showsScan());
        QCOMPARE(bar.statusText(), status);
        QCOMPARE(bar.tooltip(), tooltip);
    }

    void theHintIsSentOnlyWhenThereIsOneAndNothingRuns()
    {
        using S = AnomalyBarModel::JudgeState;
        AnomalyBarModel bar;
        AnomalyFacts facts = anomaly(S::Idle);
        // A hint of nothing but spaces and line breaks counts as empty. The field stays open for
        // typing, but there is nothing to send.
        facts.hint = u"  \n "_s;
        bar.setFacts(facts);
        QVERIFY(bar.hintEnabled());
        QVERIFY(!bar.sendEnabled());
        facts.hint = u"the second speaker is my co-host: keep"_s;
        bar.setFacts(facts);
        QVERIFY(bar.sendEnabled());
        // The hint is still the one that could be sent a moment ago, so the approval alone closes
        // both the field and the button.
        for (auto approve :
             {AnomalyBarModel::ApproveState::Approving, AnomalyBarModel::ApproveState::SubmittingFeedback}) {
            facts.approveState = approve;
            bar.setFacts(facts);
            QVERIFY(!bar.hintEnabled());
            QVERIFY(!bar.sendEnabled());
        }
        // The approval goes back to idle first, so that the running judge is the only thing left
        // that can block sending.
        facts.approveState = AnomalyBarModel::ApproveState::Idle;
        facts.state = S::Running;
        bar.setFacts(facts);
        QVERIFY(!bar.sendEnabled());
    }

    void theHintIsTheApprovalsFeedbackDraft()
    {
        // Declared before the bar, so the bar is destroyed while the fixture and its session still
        // exist.
        test::SurfaceFixture f;
        AnomalyBarModel bar;
        bar.setSession(f.make());
        // The bar and the approval share one draft: text set through the bar is read from the
        // approve model, and text set there comes back through the bar.
        bar.setHint(u"keep the co-host"_s);
        QCOMPARE(f.session->approveModel()->feedbackDraft(), u"keep the co-host"_s);
        f.session->approveModel()->setFeedbackDraft(u"cut the phone"_s);
        QCOMPARE(bar.hint(), u"cut the phone"_s);
        // The fixture's cut has no anomaly analysis: the scan stands in place of the card.
        QVERIFY(bar.showsScan());
    }

    // Another step rewrites the cut: the scan and the check wait for it and name it.
    void theNoiseBarsAreHeldWhileAnotherStepRewritesTheCut()
    {
        test::SurfaceFixture f;
        AnomalyBarModel bar;
        bar.setSession(f.make());
        // The baseline: without it, the checks under the lease could pass on a scan that was never
        // available.
        QVERIFY(bar.scanEnabled());
        // Takes the write lease on the fixture's own edit folder, as a second writer would. The
        // last name given, "the cut level", is the one the waiting text repeats.
        std::optional<project::EDLWriteGate::Lease> lease = test::await(project::CutRegistry::lease(
            support::EditFolder(f.editDir()), project::EDLWriteGate::Owner::surface(),
            {u"cutGrade"_s, u"the cut level"_s}));
        // An empty optional would mean the lease was not granted, and the checks below would then
        // test nothing.
        QVERIFY(lease);
        QVERIFY(bar.held());
        QVERIFY(!bar.scanEnabled());
        QVERIFY(!bar.hintEnabled());
        QCOMPARE(bar.scanStatusText(), u"Waits until the cut level is done."_s);
        // Emptying the optional destroys the lease and so gives it back. The bar has to notice by
        // itself, as no new facts or session are passed to it.
        lease.reset();
        QVERIFY(!bar.held());
        QVERIFY(bar.scanEnabled());
    }

    void theScanNeedsTheSource_data()
    {
        QTest::addColumn<AnomalyFacts>("facts");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<bool>("enabled");
        using S = AnomalyBarModel::JudgeState;
        // Both problems hold at once, and the missing source wins: the status does not mention the
        // crash, the tooltip is empty and the scan cannot be started, since another run would have
        // nothing to read.
        AnomalyFacts missing = anomaly(S::Failed, crashed());
        missing.hasAnalysis = false;
        missing.sourceAvailable = false;
        QTest::newRow("source missing, last run failed")
            << missing << u"Source file not found: see the note above."_s << QString() << false;
        AnomalyFacts idle = anomaly(S::Idle);
        idle.hasAnalysis = false;
        QTest::newRow("idle")
            << idle
            << u"Not yet checked for noise (ringing, door slam, second speaker …). Start the scan. "
               u"Everything stays local by default."_s
            << QString() << true;
        // A stopped or failed scan leaves the button enabled, so the user can start it again from
        // the same bar.
        AnomalyFacts stopped = anomaly(S::Failed, stoppedByUs());
        stopped.hasAnalysis = false;
        QTest::newRow("stopped") << stopped << u"The anomaly scan stopped before it finished. Try again."_s
                                 << QString() << true;
        AnomalyFacts failed = anomaly(S::Failed, crashed());
        failed.hasAnalysis = false;
        QTest::newRow("failed") << failed << u"The anomaly scan failed. "_s + crashed().reason()
                                << crashed().description() << true;
    }
    void theScanNeedsTheSource()
    {
        QFETCH(AnomalyFacts, facts);
        QFETCH(QString, status);
        QFETCH(QString, tooltip);
        QFETCH(bool, enabled);
        AnomalyBarModel bar;
        bar.setFacts(facts);
        // Every row sets hasAnalysis to false, which is what puts the scan bar in place of the
        // card.
        QVERIFY(bar.showsScan());
        QCOMPARE(bar.scanStatusText(), status);
        QCOMPARE(bar.scanTooltip(), tooltip);
        QCOMPARE(bar.scanEnabled(), enabled);
    }

    void theBarsAreShownInEachState()
    {
        using S = AnomalyBarModel::JudgeState;
        const QList<QPair<QString, JudgeFacts>> judgeStates = {
            {u"idle"_s, judge(JudgeState::idle())},
            {u"running"_s, judge(JudgeState::running(), u"Judging 3 of 7 pauses…"_s)},
            {u"stopped"_s, judge(JudgeState::failed(stoppedByUs()))},
        };
        for (const auto &[name, facts] : judgeStates) {
            // With a null session the facts come from this test alone, through the model the bar
            // exposes as its "model" property.
            test::ViewScene scene(kJudgeImports, "JudgeBar { width: 560 }",
                                  {{u"session"_s, QVariant::fromValue<ReviewSession *>(nullptr)}},
                                  {{600, 160}, {12, 12}, 560});
            QVERIFY(scene.root());
            auto *bar = scene.root()->property("model").value<JudgeBarModel *>();
            QVERIFY(bar);
            // The facts in the list are const, so the notice is added to a copy. Only the stopped
            // picture carries one, which shows the bar with a warning beside its status.
            JudgeFacts shown = facts;
            if (name == u"stopped"_s)
                shown.sticky = {u"A redaction may leave a word audible at 0:12."_s};
            bar->setFacts(shown);
            // The spinner follows the facts through QML bindings, so the check retries while the
            // event loop runs. It also requires the spinner to be hidden in the two states that
            // are not running.
            QTRY_COMPARE(scene.find(u"bar.spinner"_s)->isVisible(), name == u"running"_s);
            scene.save(u"judge-bar-%1.png"_s.arg(name));
        }
        {
            test::ViewScene scene(kJudgeImports, "AnomalyBar { width: 560 }",
                                  {{u"session"_s, QVariant::fromValue<ReviewSession *>(nullptr)}},
                                  {{600, 180}, {12, 12}, 560});
            QVERIFY(scene.root());
            auto *bar = scene.root()->property("model").value<AnomalyBarModel *>();
            // A failed judge can be asked again: with a hint present and nothing running, the send
            // button has to be enabled even though the error is showing.
            AnomalyFacts facts = anomaly(S::Failed, crashed());
            facts.hint = u"the second speaker is my co-host: keep"_s;
            bar->setFacts(facts);
            QTRY_VERIFY(scene.find(u"anomalyBar.send"_s)->isEnabled());
            scene.save(u"anomaly-bar-failed.png"_s);
        }
        // The facts differ only in whether the source is there, so the button's state can come
        // from nothing else. Each pass builds a new scene, and no state carries over from the one
        // before.
        for (bool sourceAvailable : {true, false}) {
            test::ViewScene scene(kJudgeImports, "AnomalyScanBar { width: 560 }",
                                  {{u"session"_s, QVariant::fromValue<ReviewSession *>(nullptr)}},
                                  {{600, 120}, {12, 12}, 560});
            QVERIFY(scene.root());
            auto *bar = scene.root()->property("model").value<AnomalyBarModel *>();
            AnomalyFacts facts = anomaly(S::Idle);
            facts.hasAnalysis = false;
            facts.sourceAvailable = sourceAvailable;
            bar->setFacts(facts);
            QTRY_COMPARE(scene.find(u"bar.action"_s)->isEnabled(), sourceAvailable);
            scene.save(sourceAvailable ? u"scan-bar-idle.png"_s : u"scan-bar-source-missing.png"_s);
        }
    }
};

LUMVARDE_TEST(JudgeBarsTest)
#include "JudgeBarsTest.moc"
