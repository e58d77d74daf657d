/*
 * Checks which card the auto-cut banner shows and what its texts say, mostly by handing
 * AutoCutBannerModel a set of facts and reading the answers back. The helpers build these facts
 * from the phase of a run and, where it matters, the state of its coordinator. Tests that go
 * through several situations change their local facts and pass the whole set again. One test uses
 * a real session to check that the banner writes and follows the settings, and the last one loads
 * the QML banner once for each state and saves a picture.
 */
#include "SurfaceFixture.h"
#include "TestMain.h"
#include "ViewScene.h"

#include "autocut/steps/CutLevelRerunStep.h"
#include "autocut/steps/ExportStep.h"
#include "autocut/steps/VisionJudgeStep.h"
#include "review/AutoCutBannerModel.h"

#include <QQuickItem>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace lumvarde::review;
using namespace Qt::StringLiterals;

namespace {

using Facts = AutoCutBannerModel::Facts;
using Phase = AutoCutBannerModel::Phase;
using State = AutoCutBannerModel::CoordinatorState;
using Card = AutoCutBannerModel::Card;
using Content = AutoCutBannerModel::Content;
using VisionRow = AutoCutBannerModel::VisionRow;
// The texts of the steps, as the coordinator's state carries them.
autocut::AutoCutStepTexts judgeStep()
{
    // Taken from the step itself, so its name is not repeated here. The expected texts are
    // literals, though: "Vision judge is running…" has to change when the step's name does.
    return autocut::VisionJudgeStep::texts();
}
autocut::AutoCutStepTexts renderStep()
{
    return autocut::ExportStep::texts();
}
autocut::AutoCutStepTexts cutGradeStep()
{
    // The title of this step is what the failure test expects after the colon, "Apply cut level".
    return autocut::CutLevelRerunStep::texts();
}

// A coordinator left out is nullopt, which is not the same as State::idle(). The other facts keep
// their defaults, and as those show no card by themselves, a card in these tests comes from the
// run.
Facts withRun(Phase phase, std::optional<State> coordinator = std::nullopt)
{
    Facts facts;
    facts.phase = std::move(phase);
    facts.coordinator = std::move(coordinator);
    return facts;
}

// The outcome is the same one even in tests whose coordinator failed, rendered or is idle, so the
// differences they expect come from the coordinator's state alone.
Phase finished()
{
    return Phase::finished(
        autocut::AutoCutRun::Outcome::of(autocut::AutoCutRun::Outcome::Kind::landedOnApproval));
}

const QByteArray kBannerImports = "import QtQuick\nimport Lumvarde.Review\n";

} // namespace

class AutoCutBannerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the facts, the card and the content of that card. A waiting card has no
    // content of this kind, and neither has a missing card, so both are paired with Content::None.
    void theCardFollowsTheRun_data()
    {
        QTest::addColumn<Facts>("facts");
        QTest::addColumn<Card>("card");
        QTest::addColumn<Content>("content");

        // Without a run the autonomy level decides: the default shows nothing, while automatic
        // shows the idle box.
        Facts standard;
        QTest::newRow("standard, no run") << standard << Card::None << Content::None;
        Facts automatic;
        automatic.autonomy = preferences::AutonomyLevel::automatic;
        QTest::newRow("auto, no run") << automatic << Card::Boxed << Content::Idle;
        QTest::newRow("queued") << withRun(Phase::queued(2)) << Card::Waiting << Content::None;
        QTest::newRow("blocked") << withRun(Phase::blocked(readiness::FixAction::retry(),
                                                           u"The engine is not ready."_s))
                                 << Card::Waiting << Content::None;
        // No coordinator state exists yet in this phase, so the box shows the idle content, and it
        // does so without the automatic level.
        QTest::newRow("proposing") << withRun(Phase::proposing()) << Card::Boxed << Content::Idle;
        QTest::newRow("running") << withRun(Phase::coordinating(), State::running(judgeStep())) << Card::Boxed
                                 << Content::Running;
        QTest::newRow("landed") << withRun(finished(), State::landedOnApproval({})) << Card::Boxed
                                << Content::Landed;
        // The phase still carries a landed outcome here, yet the content is Failed, because the
        // coordinator's state decides.
        QTest::newRow("failed") << withRun(finished(), State::failed(renderStep(),
                                                                     EngineError::helper(
                                                                         u"render"_s, u"disk full"_s, true)))
                                << Card::Boxed << Content::Failed;
        QTest::newRow("finished, idle coordinator")
            << withRun(finished(), State::idle()) << Card::None << Content::None;
        // Same run as in the row above, which shows no card. The receipt alone brings the box
        // back, with no content besides it.
        Facts receipt = withRun(finished(), State::idle());
        receipt.visionReceipt = u"Judged by Gemini instead."_s;
        QTest::newRow("finished with a receipt") << receipt << Card::Boxed << Content::None;
    }
    void theCardFollowsTheRun()
    {
        QFETCH(Facts, facts);
        QFETCH(Card, card);
        QFETCH(Content, content);
        AutoCutBannerModel banner;
        banner.setFacts(facts);
        QCOMPARE(banner.card(), card);
        QCOMPARE(banner.content(), content);
    }

    void theWaitingCardCarriesTheBlockedReasonAndFix()
    {
        AutoCutBannerModel banner;
        // Blocked without a fix: the reason must still be shown, but no button may be offered.
        banner.setFacts(withRun(Phase::blocked(std::nullopt, u"Free some disk space."_s)));
        QVariantMap card = banner.waitingCard();
        QCOMPARE(card[u"title"_s].toString(), u"The cut starts as soon as this is done"_s);
        QCOMPARE(card[u"reason"_s].toString(), u"Free some disk space."_s);
        QVERIFY(!card[u"hasFix"_s].toBool());

        QList<readiness::FixAction> fixes;
        // Collects what the banner sends out, so the test can check that one press passes on one
        // fix, the one of the current blocked phase.
        banner.setFixRoute([&](const readiness::FixAction &fix) { fixes << fix; });
        banner.setFacts(
            withRun(Phase::blocked(readiness::FixAction::retry(), u"The engine is not ready."_s)));
        QVERIFY(banner.waitingCard()[u"hasFix"_s].toBool());
        banner.performWaitingFix();
        QCOMPARE(fixes.size(), 1);
        QCOMPARE(fixes.first().kind(), readiness::FixAction::Kind::retry);
    }

    // An empty message counts as no message, so the first two rows both fall back to the step's
    // own text. A message that is set replaces that text completely.
    void theRunningTextPrefersTheCoordinatorsMessage_data()
    {
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << std::optional<QString>() << u"Vision judge is running…"_s;
        QTest::newRow("empty") << std::optional<QString>(u""_s) << u"Vision judge is running…"_s;
        QTest::newRow("set") << std::optional<QString>(u"Frame 3 of 9"_s) << u"Frame 3 of 9"_s;
    }
    void theRunningTextPrefersTheCoordinatorsMessage()
    {
        QFETCH(std::optional<QString>, message);
        QFETCH(QString, text);
        Facts facts = withRun(Phase::coordinating(), State::running(judgeStep()));
        facts.coordinatorMessage = message;
        AutoCutBannerModel banner;
        banner.setFacts(facts);
        QCOMPARE(banner.runningText(), text);
    }

    void landedWarningsAboveTheGateAreNotRepeated()
    {
        // The arguments are the landed warnings, the open warnings above and the run warnings
        // above. A is already shown above and is dropped, which leaves B and B: repeats within the
        // landed list itself are kept. The dropped A is also why the card points above.
        const auto lines = AutoCutBannerModel::landedBannerLines({u"A"_s, u"B"_s, u"B"_s}, {u"A"_s}, {});
        QCOMPARE(lines.own, (QStringList{u"B"_s, u"B"_s}));
        QVERIFY(lines.pointsAbove);
        // Nothing landed with a warning of its own, but one run warning above is enough for the
        // card to point there.
        const auto onlyRun = AutoCutBannerModel::landedBannerLines({}, {}, {u"run warning"_s});
        QVERIFY(onlyRun.own.isEmpty());
        QVERIFY(onlyRun.pointsAbove);
        // C is shown nowhere else and nothing stands above, so there is nothing to point to.
        QVERIFY(!AutoCutBannerModel::landedBannerLines({u"C"_s}, {}, {}).pointsAbove);
    }

    void theRerunTitleSaysWhetherItExports()
    {
        Facts facts = withRun(finished(), State::landedOnApproval({}));
        // With automatic approval on and no warning above, cutting again would go through to the
        // export, and the title says so.
        facts.autoApprove = true;
        AutoCutBannerModel banner;
        banner.setFacts(facts);
        QCOMPARE(banner.rerunTitle(), u"Cut again and export"_s);
        // A warning above takes the export out of the title although automatic approval is still
        // on.
        facts.runWarningsAbove = {u"Loudness could not be measured."_s};
        banner.setFacts(facts);
        QCOMPARE(banner.rerunTitle(), u"Cut automatically again"_s);
        QVERIFY(banner.landedPointsAbove());
        // The landed state carries no warnings of its own, so the card has no lines and only
        // points above.
        QVERIFY(banner.landedLines().isEmpty());
        // The warning is removed in the same step, so that only the approval setting can explain
        // the title.
        facts.runWarningsAbove.clear();
        facts.autoApprove = false;
        banner.setFacts(facts);
        QCOMPARE(banner.rerunTitle(), u"Cut automatically again"_s);
        QCOMPARE(banner.landedHeadline(), u"Auto-cut done: ready for approval."_s);
        // Approved by hand since: the card no longer asks for the approval.
        facts.approved = true;
        banner.setFacts(facts);
        QCOMPARE(banner.landedHeadline(), u"Auto-cut done: approved."_s);
        // Fresh facts without the approval flag: the headline "exported" comes from the rendered
        // state alone.
        banner.setFacts(withRun(finished(), State::rendered({})));
        QCOMPARE(banner.landedHeadline(), u"Auto-cut done: exported."_s);
    }

    void aFailedRunNamesItsStepNotTheHeadline()
    {
        AutoCutBannerModel banner;
        // The title uses the step's name, not the helper's, so "helpers.cut_decision" appears
        // nowhere in it. A helper that exits with code 2 and leaves output must also give a next
        // step and a detail.
        banner.setFacts(withRun(
            finished(), State::failed(cutGradeStep(), EngineError::nonZeroExit(u"helpers.cut_decision"_s, 2,
                                                                               u"Traceback: boom"_s))));
        QCOMPARE(banner.failedTitle(), u"Auto-cut failed: Apply cut level"_s);
        QVERIFY(!banner.failedNextStep().isEmpty());
        QVERIFY(!banner.failedDetail().isEmpty());
        // A refusal by the app has no technical output behind it, so the detail stays empty.
        banner.setFacts(withRun(
            finished(), State::failed(renderStep(), EngineError::appRefusal(u"render"_s, u"Busy."_s))));
        QVERIFY(banner.failedDetail().isEmpty());
    }

    // Walks through the order of precedence for the row: the notice shows while nothing else is
    // known, a receipt replaces it, and a failed run without a receipt shows neither.
    void theVisionRowShowsTheReceiptOrTheNotice()
    {
        Facts facts = withRun(Phase::coordinating(), State::running(judgeStep()));
        facts.visionNotice = autocut::VisionCheckNotice{u"No assistant can look at frames."_s,
                                                        readiness::FixAction::setUpAssistant()};
        AutoCutBannerModel banner;
        banner.setFacts(facts);
        QCOMPARE(banner.visionRow(), VisionRow::Notice);
        QCOMPARE(banner.visionText(), u"No assistant can look at frames."_s);
        QVERIFY(!banner.visionFixLabel().isEmpty());
        facts.visionReceipt = u"Judged by the local model."_s;
        banner.setFacts(facts);
        QCOMPARE(banner.visionRow(), VisionRow::Receipt);
        facts.visionReceipt.reset();
        // The notice is still set in these facts; it is the failed state that hides the row.
        facts.coordinator = State::failed(judgeStep(), EngineError::helper(u"judge"_s, u"x"_s, true));
        banner.setFacts(facts);
        QCOMPARE(banner.visionRow(), VisionRow::None);
    }

    void theSkipSwitchWritesTheSetting()
    {
        test::SurfaceFixture f;
        // Set before the session is attached, so the banner has to pick up a value that already
        // exists.
        f.settings.autoCut()->setAutonomyLevel(preferences::AutonomyLevel::automatic);
        AutoCutBannerModel banner;
        banner.setSession(f.make());
        QCOMPARE(banner.content(), Content::Idle);
        // The session gives the banner access to the settings, so the switch must be set after
        // setSession for the value to arrive there.
        banner.setSkipJudge(true);
        QVERIFY(f.settings.autoCut()->autoCutSkipJudge());
        f.settings.autoCut()->setAutonomyLevel(preferences::AutonomyLevel::standard);
        // Nothing is called on the banner between the change and this check, and the check does
        // not poll: the banner has to follow the setting by the time the setter returns.
        QCOMPARE(banner.card(), Card::None);
    }

    void theBannerIsShownInEachState()
    {
        Facts automatic;
        automatic.autonomy = preferences::AutonomyLevel::automatic;
        // The fullest landed card: a warning of its own, a run warning that it only points to, and
        // a receipt in the vision row.
        Facts landed =
            withRun(finished(), State::landedOnApproval({u"The intro is louder than the rest."_s}));
        landed.runWarningsAbove = {u"Loudness could not be measured."_s};
        landed.visionReceipt = u"The pauses were judged by the local model instead."_s;
        Facts running = withRun(Phase::coordinating(), State::running(judgeStep()));
        running.visionNotice = autocut::VisionCheckNotice{u"Auto-cut goes on without the vision check."_s,
                                                          readiness::FixAction::setUpAssistant()};
        // Each name becomes part of a file name, so "idle" is saved as autocut-banner-idle.png.
        // Names must differ, or a later picture would replace an earlier one.
        const QList<QPair<QString, Facts>> states = {
            {u"idle"_s, automatic},
            {u"waiting"_s,
             withRun(Phase::blocked(readiness::FixAction::retry(), u"The cut tools are not ready yet."_s))},
            {u"running"_s, running},
            {u"landed"_s, landed},
            {u"failed"_s,
             withRun(finished(), State::failed(renderStep(), EngineError::nonZeroExit(
                                                                 u"helpers.render"_s, 1,
                                                                 u"ffmpeg: No space left on device"_s)))},
        };
        for (const auto &[name, facts] : states) {
            // A new scene for each state, so no state inherits anything from the one before. The
            // null session leaves the facts set below as the only input.
            test::ViewScene scene(kBannerImports, "AutoCutBanner { width: 560 }",
                                  {{u"session"_s, QVariant::fromValue<ReviewSession *>(nullptr)}},
                                  {{600, 260}, {12, 12}, 560});
            QVERIFY(scene.root());
            auto *banner = scene.root()->property("model").value<AutoCutBannerModel *>();
            QVERIFY(banner);
            banner->setFacts(facts);
            // The item takes its size from the card, so its height is awaited before the picture
            // is saved.
            QTRY_VERIFY(scene.root()->height() > 0);
            scene.save(u"autocut-banner-%1.png"_s.arg(name));
        }
    }
};

LUMVARDE_TEST(AutoCutBannerTest)
#include "AutoCutBannerTest.moc"
