/*
 * Checks the choices behind the cockpit: the main action, the assistant's badge, the outcome of
 * the vision check and the hints on the step rows. Everything here works on plain values, so no
 * session, scene or settings file is needed. The first three are tables, and many of their rows
 * set two conditions at once to pin down which one wins. The later tests change one CockpitPlan
 * step by step and read the hints again after each change.
 */
#include "TestMain.h"

#include "review/CockpitPlan.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::review;
using namespace Qt::StringLiterals;

namespace {

using Action = CockpitPrimaryAction;
using Outcome = std::optional<CockpitPlan::VisionOutcome>;
using Pauses = std::optional<project::PauseAnalysis>;

// The flags are positional: planFacts(true, true, false) is a cut that is approved and rendered
// but not published. A cut level is set in each case, because without one even an approved and
// rendered cut goes back to the export.
CutPhaseInputs planFacts(bool approved, bool render, bool published, bool reapproval = false)
{
    CutPhaseInputs inputs;
    inputs.cutGrade = u"standard"_s;
    inputs.isApproved = approved;
    inputs.renderExists = render;
    inputs.published = published;
    inputs.needsReapproval = reapproval;
    return inputs;
}

// Pauses given as (class, decidedBy).
Pauses pauses(const QList<QPair<project::PauseClass, QString>> &entries)
{
    // The result holds a table even when the list is empty. A table that does not exist at all is
    // written Pauses() in the rows.
    project::PauseAnalysis analysis;
    for (const auto &[klass, decidedBy] : entries) {
        project::PauseEntry entry;
        entry.klass = klass;
        entry.decidedBy = decidedBy;
        analysis.pauses.append(entry);
    }
    return analysis;
}

} // namespace

class CockpitPlanTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void primaryAction_data()
    {
        QTest::addColumn<CutPhaseInputs>("inputs");
        QTest::addColumn<bool>("autoApprove");
        QTest::addColumn<bool>("landed");
        QTest::addColumn<Action>("expected");
        // This row and the next differ only in landed. A cut that has just landed goes to the
        // plain approval, false, while the same facts without the landing ask to renew the older
        // one, true.
        QTest::newRow("landed and needing re-approval: landed wins")
            << planFacts(false, false, false, true) << false << true << Action::goToApproval(false);
        QTest::newRow("older approval to renew")
            << planFacts(false, false, false, true) << false << false << Action::goToApproval(true);
        // The argument of the expected action is the opposite of the setting: with automatic
        // approval on it is false, with it off it is true.
        QTest::newRow("automatic approval on")
            << planFacts(false, false, false) << true << false << Action::runToApproval(false);
        QTest::newRow("automatic approval off")
            << planFacts(false, false, false) << false << false << Action::runToApproval(true);
        // For an approved cut the existing render decides: with one the work goes on at
        // publishing, without one at the export.
        QTest::newRow("approved, rendered")
            << planFacts(true, true, false) << false << false << Action::continueAt(CutPhase::publish);
        QTest::newRow("approved, no render")
            << planFacts(true, false, false) << false << false << Action::continueAt(CutPhase::exportPhase);
        // The render exists and would lead to publishing, but the missing level is looked at
        // first.
        CutPhaseInputs noLevel = planFacts(true, true, false);
        noLevel.cutGrade.reset();
        QTest::newRow("approved without a level continues at the export")
            << noLevel << false << false << Action::continueAt(CutPhase::exportPhase);
        // Landed is set as well, so the row also shows that a published cut wins over one that
        // waits for approval.
        QTest::newRow("published") << planFacts(true, true, true) << false << true
                                   << Action::reviewPublished();
    }
    void primaryAction()
    {
        QFETCH(CutPhaseInputs, inputs);
        QFETCH(bool, autoApprove);
        QFETCH(bool, landed);
        QFETCH(Action, expected);
        // QVERIFY does not print the two actions when they differ, so the row's name is what tells
        // which rule broke.
        QVERIFY(Action::resolve(inputs, autoApprove, landed) == expected);
    }

    // An id the plan does not know is described by where its address points. A known cloud name
    // wins over the address: the row "claude" has the URL of another computer and still reads
    // Claude.
    void assistantBadge_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<QString>("badge");
        QTest::newRow("unknown id, loopback endpoint")
            << u"openrouter"_s << u"http://127.0.0.1:1234/v1"_s << u"on this computer"_s;
        QTest::newRow("unknown id, other host")
            << u"openrouter"_s << u"http://studio.lan:1234/v1"_s << u"other computer"_s;
        // The address has no scheme, and localhost must still be recognized in it.
        QTest::newRow("local on localhost") << u"local"_s << u"localhost:1234"_s << u"on this computer"_s;
        QTest::newRow("claude") << u"claude"_s << u"http://studio.lan"_s << u"Claude"_s;
        QTest::newRow("gemini") << u"gemini"_s << QString() << u"Gemini"_s;
    }
    void assistantBadge()
    {
        QFETCH(QString, provider);
        QFETCH(QString, baseURL);
        QFETCH(QString, badge);
        QCOMPARE(CockpitPlan::assistantBadge(provider, baseURL), badge);
    }

    // The first rows have no live outcome, so the table of pauses decides alone. Dead air does not
    // need the judge and counts as checked; an ambiguous pause decided mechanically means the
    // check was skipped; one decided by the app leaves the outcome open.
    void visionOutcome_data()
    {
        using C = project::PauseClass;
        QTest::addColumn<Outcome>("live");
        QTest::addColumn<Pauses>("analysis");
        QTest::addColumn<Outcome>("expected");
        const Outcome none;
        const Outcome checked = CockpitPlan::VisionOutcome::checked;
        const Outcome skipped = CockpitPlan::VisionOutcome::skipped;
        QTest::newRow("no table") << none << Pauses() << none;
        QTest::newRow("only dead air") << none << pauses({{C::deadAir, u"mechanical"_s}}) << checked;
        QTest::newRow("ambiguous decided mechanically")
            << none << pauses({{C::deadAir, u"app"_s}, {C::ambiguous, u"mechanical"_s}}) << skipped;
        QTest::newRow("ambiguous decided by the judge") << none << pauses({{C::ambiguous, u"app"_s}}) << none;
        // A live skip stands even though the table shows a judged pause.
        QTest::newRow("live skipped wins") << skipped << pauses({{C::ambiguous, u"app"_s}}) << skipped;
        // A live "checked" is not taken on its word: without a table it gives no outcome, and with
        // a table decided only mechanically it turns into skipped.
        QTest::newRow("live checked without a table") << checked << Pauses() << none;
        QTest::newRow("live checked, table all mechanical")
            << checked << pauses({{C::visualActivity, u"mechanical"_s}}) << skipped;
        QTest::newRow("live checked, table judged")
            << checked << pauses({{C::ambiguous, u"app"_s}}) << checked;
    }
    void visionOutcome()
    {
        QFETCH(Outcome, live);
        QFETCH(Pauses, analysis);
        QFETCH(Outcome, expected);
        QCOMPARE(CockpitPlan::visionOutcomeOf(live, analysis), expected);
    }

    void visionStepFollowsItsLeverAndOutcome()
    {
        CockpitPlan plan;
        plan.brainProvider = u"claude"_s;
        plan.visionOutcome = CockpitPlan::VisionOutcome::skipped;
        // Set from the start, although the check counts as skipped, to show that a fallback run is
        // mentioned only once the outcome is checked.
        plan.visionFallbackRun = CockpitPlan::VisionFallbackRun{u"gemini"_s, u"Gemini looked instead."_s};
        QCOMPARE(plan.hint(CockpitPlan::Step::visionPauseCheck), u"skipped last run"_s);
        QCOMPARE(plan.visionRunNote(), std::nullopt);

        // The step is selected by default, so the first toggle switches it off. The outcome stays
        // skipped in the plan but no longer counts, and the hint returns to the chosen assistant.
        plan.toggle(CockpitPlan::Step::visionPauseCheck);
        QVERIFY(!plan.isSelected(CockpitPlan::Step::visionPauseCheck));
        QCOMPARE(plan.visionMark(), CockpitPlan::VisionMark::Off);
        QVERIFY(!plan.visionCheckWasSkipped());
        QCOMPARE(plan.hint(CockpitPlan::Step::visionPauseCheck), u"Claude"_s);

        plan.toggle(CockpitPlan::Step::visionPauseCheck);
        plan.visionOutcome = CockpitPlan::VisionOutcome::checked;
        // The hint names the assistant that really looked, Gemini from the fallback run, and not
        // the chosen one, Claude.
        QCOMPARE(plan.hint(CockpitPlan::Step::visionPauseCheck), u"Gemini"_s);
        QCOMPARE(plan.visionRunNote(), u"Gemini looked instead."_s);
    }

    void rowsAndBadges()
    {
        // The order is compared too, as it is the order of the rows.
        QCOMPARE(
            CockpitPlan::shownSteps(),
            (QList<CockpitPlan::Step>{CockpitPlan::Step::cutProposal, CockpitPlan::Step::visionPauseCheck,
                                      CockpitPlan::Step::musicBed, CockpitPlan::Step::englishSubtitles,
                                      CockpitPlan::Step::youtubeAssets}));
        CockpitPlan plan;
        plan.youtubeChannel = QString();
        // The upload step is not among the rows listed above but still has a hint; an empty
        // channel name reads as no account.
        QCOMPARE(plan.hint(CockpitPlan::Step::directUpload), u"no account"_s);
        plan.youtubeChannel = u"Cooking with Ann"_s;
        QCOMPARE(plan.hint(CockpitPlan::Step::directUpload), u"Cooking with Ann"_s);
        // The proposal cannot be switched off: toggling it leaves it selected.
        plan.toggle(CockpitPlan::Step::cutProposal);
        QVERIFY(plan.isSelected(CockpitPlan::Step::cutProposal));
    }

    // English subtitles need an assistant: while none answers, the step's row says so.
    void subtitlesWaitForAnAssistantThatAnswers()
    {
        CockpitPlan plan;
        plan.levers.translateEnglish = true;
        plan.brainLocalBaseURL = u"http://127.0.0.1:1234/v1"_s;
        QVERIFY(!plan.waitsForAssistant(CockpitPlan::Step::englishSubtitles));
        QCOMPARE(plan.hint(CockpitPlan::Step::englishSubtitles), u"on this computer"_s);
        // Any problem text is enough to make the step wait, and the wait replaces the address in
        // the hint. The step for the YouTube assets, whose lever is not touched here, must not
        // start waiting along with it.
        plan.assistantProblem = u"The assistant does not answer: not reachable"_s;
        QVERIFY(plan.waitsForAssistant(CockpitPlan::Step::englishSubtitles));
        QVERIFY(!plan.waitsForAssistant(CockpitPlan::Step::youtubeAssets));
        QCOMPARE(plan.hint(CockpitPlan::Step::englishSubtitles), u"no assistant answers"_s);
    }
};

LUMVARDE_TEST(CockpitPlanTest)
#include "CockpitPlanTest.moc"
