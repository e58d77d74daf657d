/*
 * Drives the model behind the first-run gate directly, with no view. A test builds a GateRig, sets
 * what the rig should report, makes the gate from it and then calls what the view would call:
 * appear(), chooseRepo(), the primary and secondary actions, finish(). Self-test results arrive
 * through the event loop, so they are awaited with the QTRY macros, while effects that must be
 * immediate are compared directly. The engine folder reaches the settings only when the gate is
 * finished, which is why many tests end by reading the engine settings. The rig is declared before
 * the gate so that it outlives it.
 */
#include "GateFixture.h"
#include "TestMain.h"

#include "assistant/ConsentViewModels.h"
#include "readiness/OnboardingGateContract.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
using onboarding::OnboardingGateModel;

// Lets QVariant carry a NextStep, which the label table's column and its QFETCH rely on.
Q_DECLARE_METATYPE(lumvarde::readiness::NextStep)

class OnboardingGateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected texts are English, so the default locale is fixed rather than taken from the
    // machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void inAppSelfTestStartsOnAppearanceWithTheInAppEngine()
    {
        GateRig rig;
        rig.bundledRoot = rig.inApp();
        // Guards the test itself: if the stored folder were the in-app one, the match below would
        // not show which of the two was preferred.
        QVERIFY(rig.readiness.settings.engine()->repoPath() != rig.inApp());
        auto gate = rig.make();
        QCOMPARE(gate->phase(), OnboardingGateModel::Phase::Idle);

        // The folder is chosen within appear() itself, so it is compared without waiting; only the
        // result of the check needs the event loop.
        gate->appear();
        // The stored folder names another engine; the one inside the application wins.
        QCOMPARE(gate->pendingRepoPath(), rig.inApp());
        QTRY_COMPARE(gate->phase(), OnboardingGateModel::Phase::Done);
        // One entry means one run: the stored folder was not checked first and then replaced.
        QCOMPARE(rig.checkedFolders, QStringList{rig.inApp()});
        QVERIFY(gate->canProceed());
        QVERIFY(!gate->showSkip());
        QCOMPARE(gate->readySummary(), u"All 6 tools ready"_s);
        QCOMPARE(gate->gateChecksVariant().size(), 6);
        // The readiness model took the self-test over and now judges the rest.
        QTRY_VERIFY(rig.readiness.status(readiness::ReadinessCheck::engine)
                        .is(readiness::ReadinessStatus::Kind::ready));
    }

    void developerModeWithoutAFolderWaitsForOne()
    {
        GateRig rig;
        // No folder inside the application and none stored leaves appear() nothing to check. The
        // phase therefore stays Idle, and the primary button keeps its final label but is disabled
        // until a folder is chosen.
        rig.readiness.settings.engine()->setRepoPath(QString());
        auto gate = rig.make();
        gate->appear();
        QCOMPARE(gate->phase(), OnboardingGateModel::Phase::Idle);
        QVERIFY(rig.checkedFolders.isEmpty());
        QCOMPARE(gate->primaryLabel(), u"Get started"_s);
        QVERIFY(!gate->primaryEnabled());
        QVERIFY(gate->secondaryLabel().isEmpty());
        QCOMPARE(gate->repoPathDisplay(), u"No folder selected yet"_s);
    }

    void aFolderWithoutTheEngineFailsAndCanBeKeptAnyway()
    {
        GateRig rig;
        rig.readiness.settings.engine()->setRepoPath(QString());
        const QString folder = rig.readiness.dir.filePath(u"not-an-engine"_s);
        // The result is filed under the folder it answers for. Only engine-repo fails here, so the
        // failure title must name that one tool, shown as "Cut engine", and leave out uv and
        // python.
        rig.results.insert(folder, PreflightResult{{{u"engine-repo"_s, false,
                                                     u"Engine repo path in Settings is invalid"_s, true},
                                                    {u"uv"_s, true, {}, true},
                                                    {u"python"_s, true, {}, true}}});
        auto gate = rig.make();
        gate->appear();
        gate->chooseRepo(QUrl::fromLocalFile(folder));
        // Done means that the check has ended, not that it passed: canProceed() and showSkip()
        // tell the two outcomes apart.
        QTRY_COMPARE(gate->phase(), OnboardingGateModel::Phase::Done);
        QVERIFY(!gate->canProceed());
        QVERIFY(gate->showSkip());
        QCOMPARE(gate->failureTitle(), u"These tools are missing: Cut engine"_s);
        QCOMPARE(gate->failureDetail(), readiness::OnboardingGateContract::devRepoFailureDetail());
        QCOMPARE(gate->secondaryLabel(), u"Continue anyway"_s);
        QCOMPARE(gate->secondaryIdentifier(), u"onboarding.gate.continueAnyway"_s);
        QVERIFY(!gate->primaryEnabled());
        // Choosing never wrote the settings.
        QVERIFY(rig.readiness.settings.engine()->repoPath().isEmpty());

        // Finishing is what stores the folder, even one whose check failed, and it marks the
        // engine as configured. Until then the choice lives only in the gate.
        gate->finish();
        QCOMPARE(rig.readiness.settings.engine()->repoPath(), folder);
        QVERIFY(rig.readiness.settings.engine()->isConfigured());
    }

    void aSecondFolderChosenDuringTheFirstCheckShowsOnlyItsOwnResult()
    {
        GateRig rig;
        rig.readiness.settings.engine()->setRepoPath(QString());
        const QString first = rig.readiness.dir.filePath(u"first"_s);
        const QString second = rig.readiness.dir.filePath(u"second"_s);
        // Only the first folder gets a prepared result. The second relies on the rig's own answer,
        // a pass whose first check carries the folder as its detail, so the detail tells whose
        // result is on display.
        rig.results.insert(first, PreflightResult{{{u"engine-repo"_s, false, u"first"_s, true}}});
        auto gate = rig.make();
        gate->appear();
        // Closing the hold keeps the first check from answering, so the second choice surely falls
        // while the first is still running.
        rig.hold.closed = true;
        gate->chooseRepo(QUrl::fromLocalFile(first));
        QCOMPARE(rig.hold.entered, 1);
        // The hold is lifted before the second choice so that the second check can run through to
        // Done.
        rig.hold.closed = false;
        gate->chooseRepo(QUrl::fromLocalFile(second));
        QTRY_COMPARE(gate->phase(), OnboardingGateModel::Phase::Done);
        // Both checks were started, in order; only the second may show.
        QCOMPARE(rig.checkedFolders, (QStringList{first, second}));
        QVERIFY(gate->passed());
        QCOMPARE(gate->result()->checks.first().detail, second);
        // The first run was cancelled; its answer never lands.
        QTRY_COMPARE(rig.answered, 2);
        QCOMPARE(gate->result()->checks.first().detail, second);
    }

    void disappearingDropsTheRunningCheck()
    {
        GateRig rig;
        rig.bundledRoot = rig.inApp();
        auto gate = rig.make();
        // The hold must be closed before appear(), or the check could finish before disappear() is
        // called.
        rig.hold.closed = true;
        gate->appear();
        QCOMPARE(gate->phase(), OnboardingGateModel::Phase::Running);
        gate->disappear();
        // Waiting until the check has answered is what gives the test its force: looking at the
        // phase earlier would pass even if a late answer were still able to land.
        QTRY_COMPARE(rig.answered, 1);
        QCOMPARE(gate->phase(), OnboardingGateModel::Phase::Idle);
        QVERIFY(!gate->result());
    }

    void primaryAndSecondaryLabels_data()
    {
        QTest::addColumn<readiness::NextStep>("step");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("secondary");
        // The step's fix is a download, yet the button is expected to read "Check speech model".
        // The second label depends on the check: the assistant can be declined with "Continue
        // without AI", while the speech model and the disk can only be put off with "Set up
        // later".
        QTest::newRow("download") << readiness::NextStep::fixing(readiness::ReadinessCheck::speechModel,
                                                                 readiness::FixAction::downloadSpeechModel())
                                  << u"Check speech model"_s << u"Set up later"_s;
        // The expected label is taken from the fix itself, so this row checks that the gate passes
        // the label through, whatever its wording.
        QTest::newRow("verify") << readiness::NextStep::fixing(readiness::ReadinessCheck::assistant,
                                                               readiness::FixAction::verifyAssistant())
                                << readiness::FixAction::verifyAssistant().label()
                                << u"Continue without AI"_s;
        QTest::newRow("waiting assistant")
            << readiness::NextStep::waiting(readiness::ReadinessCheck::assistant) << u"Checking…"_s
            << u"Continue without AI"_s;
        QTest::newRow("waiting disk") << readiness::NextStep::waiting(readiness::ReadinessCheck::disk)
                                      << u"Checking…"_s << u"Set up later"_s;
        QTest::newRow("done") << readiness::NextStep::done() << u"Get started"_s << QString();
    }
    void primaryAndSecondaryLabels()
    {
        QFETCH(readiness::NextStep, step);
        QFETCH(QString, primary);
        QFETCH(QString, secondary);
        QCOMPARE(OnboardingGateModel::primaryLabel(step), primary);
        // Here the label follows the step. The two flags take precedence over it: true, false
        // gives "Continue anyway" whatever is open, and false, false gives no second button.
        QCOMPARE(OnboardingGateModel::secondaryLabel(false, true, step), secondary);
        // A failed self-test offers only "Continue anyway", a missing engine nothing.
        QCOMPARE(OnboardingGateModel::secondaryLabel(true, false, readiness::NextStep::done()),
                 u"Continue anyway"_s);
        QVERIFY(OnboardingGateModel::secondaryLabel(false, false, step).isEmpty());
    }

    // Declining the assistant during its sign-in ends the sign-in and leaves no assistant chosen.
    void continuingWithoutAIDuringASignInLeavesNoAssistant()
    {
        GateRig rig;
        // With the speech model in place, the assistant becomes the first open step. Were it
        // missing, the gate would offer the speech model first and the sign-in button would not
        // appear.
        rig.readiness.setCached(true);
        rig.bundledRoot = rig.inApp();
        preferences::AssistantPreferences *assistant = rig.readiness.settings.assistant();
        assistant->setBrainProvider(u"claude"_s);
        const assistant::AssistantDestination destination = assistant->assistantDestination(u"claude"_s);
        // The consent is granted for the very destination the rig's brain reports, so the sign-in
        // is what remains to be done and not the consent.
        rig.readiness.brain->destination = destination;
        QVERIFY(assistant->grantAssistantConsent(destination));
        rig.readiness.brain->readiness = assistant::BrainReadiness::needsLogin(u"claude"_s);
        // Keeps the sign-in unfinished, so that the secondary action below is taken in the middle
        // of it.
        rig.readiness.signInGate.closed = true;
        auto gate = rig.make();
        gate->appear();
        QTRY_COMPARE(gate->primaryLabel(), u"Sign in to Claude Code"_s);
        QCOMPARE(gate->secondaryLabel(), u"Continue without AI"_s);

        gate->performPrimary();
        QCOMPARE(rig.readiness.signIns, QStringList{u"claude"_s});
        // While the sign-in runs, the primary button is disabled so that it can't be started
        // twice, but the way out stays on offer.
        QVERIFY(!gate->primaryEnabled());
        QCOMPARE(gate->secondaryLabel(), u"Continue without AI"_s);

        // One call does three things, all before it returns: it ends the sign-in, sets the
        // provider to "local" and finishes the gate, which configures the engine.
        gate->performSecondary();
        QVERIFY(!rig.readiness.model->assistantActivity());
        QCOMPARE(assistant->brainProvider(), u"local"_s);
        QVERIFY(rig.readiness.settings.engine()->isConfigured());
    }

    // "Set up later" leaves the assistant as it was chosen.
    void settingUpLaterKeepsTheChosenAssistant()
    {
        GateRig rig;
        // The missing speech model is the open step here, not the assistant. That is why the same
        // secondary action reads "Set up later" and must not touch the provider.
        rig.readiness.setCached(false);
        rig.bundledRoot = rig.inApp();
        rig.readiness.settings.assistant()->setBrainProvider(u"codex"_s);
        auto gate = rig.make();
        gate->appear();
        QTRY_COMPARE(gate->secondaryLabel(), u"Set up later"_s);
        gate->performSecondary();
        QCOMPARE(rig.readiness.settings.assistant()->brainProvider(), u"codex"_s);
        QVERIFY(rig.readiness.settings.engine()->isConfigured());
    }

    void aMissingSpeechModelIsTheFirstStepAndCanBeLeftForLater()
    {
        GateRig rig;
        rig.readiness.setCached(false);
        rig.bundledRoot = rig.inApp();
        auto gate = rig.make();
        gate->appear();
        QTRY_COMPARE(gate->step(), readiness::NextStep::fixing(readiness::ReadinessCheck::speechModel,
                                                               readiness::FixAction::downloadSpeechModel()));
        QCOMPARE(gate->primaryLabel(), u"Check speech model"_s);
        QCOMPARE(gate->secondaryLabel(), u"Set up later"_s);
        QCOMPARE(gate->secondaryIdentifier(), u"onboarding.gate.setUpLater"_s);
        QVERIFY(!gate->showsTestNote());

        // finish() does not wait for the open steps: the folder is stored although the speech
        // model is still missing.
        gate->finish();
        QCOMPARE(rig.readiness.settings.engine()->repoPath(), rig.inApp());
        QVERIFY(rig.readiness.settings.engine()->isConfigured());
    }

    void allowingTheAssistantAsksForThePendingDestination()
    {
        GateRig rig;
        rig.bundledRoot = rig.inApp();
        auto gate = rig.make();
        // The step is passed in, so the action can be tried without appear() and without bringing
        // the readiness model into that state.
        gate->performPrimary(readiness::NextStep::fixing(readiness::ReadinessCheck::assistant,
                                                         readiness::FixAction::allowAssistant()));
        QVERIFY(gate->consentAlert()->presented());
        QVERIFY(gate->consentAlert()->title().startsWith(u"Allow requests to "_s));
        QVERIFY(gate->consentAlert()->title().endsWith(u'?'));
        QVERIFY(rig.requestedTabs.isEmpty());

        // With the consent recorded there is nothing to ask: the assistant is checked again.
        gate->consentAlert()->cancel();
        // Consent is recorded by the destination's key. The alert was cancelled first, because
        // otherwise presented() could still be true from the first request.
        rig.readiness.settings.assistant()->setCopilotCloudConsent({rig.readiness.brain->destination.key()});
        gate->performPrimary(readiness::NextStep::fixing(readiness::ReadinessCheck::assistant,
                                                         readiness::FixAction::allowAssistant()));
        QVERIFY(!gate->consentAlert()->presented());
    }

    void fixesThatNeedTheSettingsWindowAskForTheirTab()
    {
        GateRig rig;
        auto gate = rig.make();
        // Only the first two of these four calls ask for a tab, "brain" and then "accounts".
        // Freeing disk space and waiting have no tab, so the list must end with two entries.
        gate->performPrimary(readiness::NextStep::fixing(readiness::ReadinessCheck::assistant,
                                                         readiness::FixAction::setUpAssistant()));
        gate->performPrimary(readiness::NextStep::fixing(readiness::ReadinessCheck::youTube,
                                                         readiness::FixAction::connectYouTube()));
        gate->performPrimary(readiness::NextStep::fixing(readiness::ReadinessCheck::disk,
                                                         readiness::FixAction::freeDiskSpace(10)));
        gate->performPrimary(readiness::NextStep::waiting(readiness::ReadinessCheck::assistant));
        QCOMPARE(rig.requestedTabs, (QStringList{u"brain"_s, u"accounts"_s}));
    }

    void retryRunsTheSelfTestAgainAndHidesTheChecklist()
    {
        GateRig rig;
        rig.bundledRoot = rig.inApp();
        auto gate = rig.make();
        gate->appear();
        QTRY_VERIFY(gate->canProceed());
        // Closed only after the first pass, so the hold stops the second run alone and the Running
        // phase can be observed.
        rig.hold.closed = true;
        gate->performPrimary(
            readiness::NextStep::fixing(readiness::ReadinessCheck::engine, readiness::FixAction::retry()));
        QCOMPARE(gate->phase(), OnboardingGateModel::Phase::Running);
        QVERIFY(!gate->canProceed());
        // The first entry comes from appear(), the second from the retry.
        QCOMPARE(rig.checkedFolders.size(), 2);
        // Releases the waiting run; its result makes canProceed() true again.
        rig.hold.open();
        QTRY_VERIFY(gate->canProceed());
    }

    void getStartedFinishesWhenNothingIsOpen()
    {
        GateRig rig;
        rig.bundledRoot = rig.inApp();
        auto gate = rig.make();
        gate->appear();
        QTRY_VERIFY(gate->canProceed());
        // With no step left, the primary action does the same as finish().
        gate->performPrimary(readiness::NextStep::done());
        QVERIFY(rig.readiness.settings.engine()->isConfigured());
        QCOMPARE(rig.readiness.settings.engine()->repoPath(), rig.inApp());
    }

    void theWelcomeShowsUntilDismissedOnce()
    {
        GateRig rig;
        {
            // The first gate is destroyed at the end of this block, so the second can learn of the
            // dismissal only from the defaults that the rig keeps. This stands for the next start
            // of the application.
            auto gate = rig.make();
            gate->appear();
            QVERIFY(gate->showWelcome());
            gate->dismissWelcome();
            QVERIFY(!gate->showWelcome());
            QCOMPARE(rig.readiness.defaults->storedBool(OnboardingGateModel::welcomeKey),
                     std::optional<bool>(true));
        }
        auto next = rig.make();
        next->appear();
        QVERIFY(!next->showWelcome());
    }

    void quickTourRunsTheOnboardingStepsOfTheMode()
    {
        GateRig rig;
        auto gate = rig.make();
        // The mode is read at each start and not when the gate is made: the same gate gives the
        // steps for false now, and those for true once the rig has an engine inside the
        // application.
        gate->startTour();
        QVERIFY(rig.tour.isActive());
        QCOMPARE(rig.tour.steps(), tour::TourController::onboardingSteps(false));
        // Ends the first tour so that the second start is not made on top of an active one.
        rig.tour.end();
        rig.bundledRoot = rig.inApp();
        gate->startTour();
        QCOMPARE(rig.tour.steps(), tour::TourController::onboardingSteps(true));
    }

    void thePrivacyCardFollowsTheChosenAssistant()
    {
        GateRig rig;
        auto gate = rig.make();
        QSignalSpy changed(gate.get(), &OnboardingGateModel::changed);
        QVERIFY(gate->assistantIsLocal());
        // The setting is changed behind the gate's back. The gate must both answer differently and
        // emit changed(), or a bound view would keep the old card.
        rig.readiness.settings.assistant()->setBrainProvider(u"claude"_s);
        QVERIFY(!gate->assistantIsLocal());
        QVERIFY(!changed.isEmpty());
    }
};

// The class with Q_OBJECT is defined in this source file, so moc's output has to be included after
// it.
LUMVARDE_TEST(OnboardingGateTest)
#include "OnboardingGateTest.moc"
