/*
 * Set-up runs from an engine folder to a self-test to a stored choice. appear() or chooseRepo()
 * settles the folder, the cancellable test fills m_result and moves m_phase to Done, and the
 * labels, checks and flags are recomputed from those two, the settings and the readiness model on
 * each read. One shared changed signal tells the view to read them again. The folder stays pending
 * in memory until finish() hands it to the settings, which happens from either button or at the
 * end of the set-up tour.
 */
#include "onboarding/OnboardingGateModel.h"

#include "assistant/ConsentViewModels.h"
#include "execution/Run.h"
#include "preferences/Settings.h"
#include "publish/YouTubeAccountModel.h"
#include "readiness/OnboardingGateContract.h"
#include "readiness/ReadinessModel.h"
#include "support/Detach.h"
#include "support/Log.h"
#include "support/UserDefaults.h"
#include "tour/TourController.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumvarde::onboarding {

// The pointers are initialised from m_deps, not from the moved-from parameter. This works because
// m_deps is declared before them in the class, so that order must stay.
OnboardingGateModel::OnboardingGateModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_settings(m_deps.settings),
      m_readiness(m_deps.readiness), m_tour(m_deps.tour), m_consentAlert(m_deps.consentAlert),
      m_preflight(new execution::Run(this))
{
    // The view always has an alert to bind; without the application's permissions it records
    // nothing.
    if (!m_consentAlert)
        m_consentAlert = new assistant::DestinationConsentAlertModel(this);
    // step() and the labels built on it ask the readiness model afresh, so its changes are passed
    // on as the gate's own.
    if (m_readiness)
        connect(m_readiness, &readiness::ReadinessModel::changed, this, &OnboardingGateModel::changed);
    if (m_tour)
        connect(m_tour, &tour::TourController::finished, this, &OnboardingGateModel::tourFinished);
    // The account list feeds showYouTubeStep() and the provider feeds assistantIsLocal(); without
    // these two connections those properties would go stale in the view.
    if (m_settings) {
        connect(m_settings->publishing(), &preferences::PublishingPreferences::youtubeAccountsChanged, this,
                &OnboardingGateModel::changed);
        connect(m_settings->assistant(), &preferences::AssistantPreferences::brainProviderChanged, this,
                &OnboardingGateModel::changed);
    }
}

OnboardingGateModel::~OnboardingGateModel()
{
    // The run is a child object and still exists here; QObject's destructor deletes it afterwards.
    m_preflight->cancel();
}

// Asks the callback on every call and keeps no copy of the answer. A callback that is not set
// counts as no engine inside the application.
bool OnboardingGateModel::isBundledMode() const
{
    return m_deps.bundledEngineRoot && m_deps.bundledEngineRoot().has_value();
}

QString OnboardingGateModel::repoPathDisplay() const
{
    if (!m_pendingRepoPath.isEmpty())
        return m_pendingRepoPath;
    return tr("No folder selected yet", "Repo row placeholder");
}

// m_result outlives the start of a newer test, so the phase is compared too: an earlier pass does
// not count while the folder is being tested again.
bool OnboardingGateModel::passed() const
{
    return m_phase == Phase::Done && m_result && m_result->allRequiredOK();
}

QVariantList OnboardingGateModel::gateChecksVariant() const
{
    QVariantList list;
    // The list is empty while a test runs, even when an older result is still held.
    if (m_phase != Phase::Done || !m_result)
        return list;
    for (const execution::PreflightCheck &check : readiness::OnboardingGateContract::gateChecks(*m_result))
        list.append(QVariantMap{{u"name"_s, check.name},
                                {u"ok"_s, check.ok},
                                {u"detail"_s, check.detail},
                                {u"required"_s, check.required}});
    return list;
}

QString OnboardingGateModel::readySummary() const
{
    if (!m_result)
        return {};
    // Counts the same list that gateChecksVariant() shows, but without looking at the phase, so
    // the text stays available during a repeated test.
    return readiness::OnboardingGateContract::readySummary(
        int(readiness::OnboardingGateContract::gateChecks(*m_result).size()));
}

QString OnboardingGateModel::failureTitle() const
{
    if (!m_result)
        return {};
    QStringList names;
    // Two missing tools give the prefix followed by their display names with a comma between them;
    // an empty list leaves the bare prefix.
    for (const execution::PreflightCheck &check : m_result->fatalMissing())
        names.append(execution::PreflightCheck::displayName(check.name));
    return readiness::OnboardingGateContract::failureTitlePrefix() + names.join(u", "_s);
}

QString OnboardingGateModel::failureDetail() const
{
    if (!m_result)
        return {};
    QStringList missing;
    for (const execution::PreflightCheck &check : m_result->fatalMissing())
        missing.append(check.name);
    // The contract receives the raw check names here, whereas failureTitle() joins the display
    // names.
    return readiness::OnboardingGateContract::failureDetail(isBundledMode(), missing);
}

bool OnboardingGateModel::engineChosen() const
{
    // The pending folder is empty until appear() has run, so an engine inside the application is
    // counted on its own.
    return !m_pendingRepoPath.isEmpty() || isBundledMode();
}

bool OnboardingGateModel::canProceed() const
{
    return engineChosen() && passed();
}

bool OnboardingGateModel::showSkip() const
{
    // Not simply the opposite of canProceed(): both are false while a test is idle or running, and
    // they are never true together.
    return engineChosen() && m_phase == Phase::Done && m_result && !m_result->allRequiredOK();
}

bool OnboardingGateModel::showYouTubeStep() const
{
    if (!m_settings)
        return false;
    // The gate gives the YouTube step this same key, so a skip stored there hides the step here on
    // the next read. With no store the step counts as not skipped.
    const bool skipped = m_deps.defaults && m_deps.defaults->boolValue(youtubeSkippedKey);
    return m_settings->publishing()->youtubeAccounts().isEmpty() && !skipped;
}

readiness::NextStep OnboardingGateModel::step() const
{
    // A closed gate also answers done, so done alone does not mean that set-up is complete.
    // Callers that need the difference ask canProceed() as well.
    if (!canProceed() || !m_readiness)
        return readiness::NextStep::done();
    return m_readiness->onboardingStep();
}

QString OnboardingGateModel::primaryLabel(const readiness::NextStep &step)
{
    switch (step.kind) {
    case readiness::NextStep::Kind::fix:
        return step.action.label();
    case readiness::NextStep::Kind::waiting:
        return tr("Checking…", "Onboarding main button while a readiness check is still answering");
    case readiness::NextStep::Kind::done:
        break;
    }
    return tr("Get started", "Onboarding main button: finish");
}

bool OnboardingGateModel::primaryEnabled() const
{
    // canProceed() has to be asked separately, because step() answers done, not waiting, while the
    // gate is closed.
    return canProceed() && step().kind != readiness::NextStep::Kind::waiting;
}

bool OnboardingGateModel::showsTestNote() const
{
    const readiness::NextStep s = step();
    return s.kind == readiness::NextStep::Kind::fix && s.check == readiness::ReadinessCheck::assistant &&
           s.action.kind() == readiness::FixAction::Kind::verifyAssistant;
}

QString OnboardingGateModel::secondaryLabel(bool showSkip, bool canProceed, const readiness::NextStep &s)
{
    // The order decides: a failed self-test wins over whatever the step says. A waiting step gets
    // a label too, so the user can leave before its check has answered.
    if (showSkip)
        return tr("Continue anyway");
    if (!canProceed || s.kind == readiness::NextStep::Kind::done)
        return {};
    if (s.check == readiness::ReadinessCheck::assistant)
        return tr("Continue without AI",
                  "Onboarding: finish without setting up the assistant (owner decision F4)");
    return tr("Set up later", "Onboarding: finish now, the launch banner keeps the open fix");
}

QString OnboardingGateModel::secondaryIdentifier() const
{
    if (showSkip())
        return u"onboarding.gate.continueAnyway"_s;
    // "Continue without AI" and "Set up later" share one identifier; only "Continue anyway" has
    // its own.
    return secondaryLabel().isEmpty() ? QString() : u"onboarding.gate.setUpLater"_s;
}

bool OnboardingGateModel::assistantIsLocal() const
{
    // Missing settings count as local.
    return !m_settings || m_settings->assistant()->brainProvider() == u"local"_s;
}

void OnboardingGateModel::appear()
{
    // Only an empty folder is seeded, so one the user picked survives the gate being hidden and
    // shown again.
    if (m_pendingRepoPath.isEmpty()) {
        QString path = m_settings ? m_settings->engine()->repoPath() : QString();
        // The engine that ships with the application wins over a folder stored earlier.
        if (const auto bundled = m_deps.bundledEngineRoot ? m_deps.bundledEngineRoot() : std::nullopt)
            path = *bundled;
        m_pendingRepoPath = path;
    }
    // Runs on every appearance, not just the first, and so replaces the result of an earlier
    // visit.
    if (!m_pendingRepoPath.isEmpty())
        runPreflight();
    if (!m_youtubeModel && m_deps.makeYouTubeModel) {
        m_youtubeModel = m_deps.makeYouTubeModel(this);
        // The last field, onFinished, stays unset: the gate hears of a connection or a skip
        // through the step's changed signal, connected below.
        OnboardingYouTubeStep::Dependencies step{m_settings,
                                                 m_youtubeModel,
                                                 m_deps.defaults,
                                                 QString::fromUtf16(youtubeSkippedKey),
                                                 m_deps.clientSecretPresent,
                                                 m_deps.canConnect,
                                                 {}};
        m_youtubeStep = new OnboardingYouTubeStep(std::move(step), this);
        connect(m_youtubeStep, &OnboardingYouTubeStep::changed, this, &OnboardingGateModel::changed);
    } else if (m_youtubeStep) {
        // The step's constructor looks for the client secret itself, so this repeat is for later
        // appearances, when the file may have come or gone.
        m_youtubeStep->refreshClientSecretPresence();
    }
    // Read again on each appearance. Without a store, or with the flag not yet set, the welcome
    // shows.
    m_showWelcome = !(m_deps.defaults && m_deps.defaults->boolValue(welcomeKey));
    Q_EMIT changed();
}

void OnboardingGateModel::disappear()
{
    // Cancelled before the phase is put back, so that a late answer finds its guard closed in
    // check() and cannot set Done again.
    m_preflight->cancel();
    if (m_phase == Phase::Running) {
        // The dropped run leaves the last finished result, if any, in place.
        m_phase = m_result ? Phase::Done : Phase::Idle;
        Q_EMIT changed();
    }
}

void OnboardingGateModel::runPreflight()
{
    m_preflight->cancel();
    const execution::RunGuard guard = m_preflight->begin();
    const QString repo = m_pendingRepoPath;
    const QString uv = m_settings ? m_settings->engine()->enginePath() : QString();
    // The phase must be Running before the task starts: a coroutine runs at once up to its first
    // suspension, and a test that answers without suspending sets Done inside the call below.
    m_phase = Phase::Running;
    Q_EMIT changed();
    support::detach(check(guard, repo, uv));
}

// The parameters are taken by value because the coroutine goes on after runPreflight() has
// returned; references to its locals would dangle.
QCoro::Task<> OnboardingGateModel::check(execution::RunGuard guard, QString repo, QString uv)
{
    if (!m_deps.preflight)
        co_return;
    // A local copy keeps the callable, and whatever it captured, alive across the await even if
    // the gate and its m_deps are destroyed meanwhile.
    const PreflightRun run = m_deps.preflight;
    auto running = run(repo, uv, guard.token());
    execution::PreflightResult result = co_await std::move(running);
    // Asked before any member is touched: after the await a newer test may have replaced this one,
    // or the gate may be gone.
    if (!guard.succeed())
        co_return;
    m_result = std::move(result);
    m_phase = Phase::Done;
    Q_EMIT changed();
    // Reports the folder this test was started with, not m_pendingRepoPath, so result and folder
    // belong together.
    if (m_readiness)
        m_readiness->noteEngine(*m_result, repo);
}

void OnboardingGateModel::chooseRepo(const QUrl &folder)
{
    // A URL that is not a local file becomes an empty path and is ignored, leaving the current
    // folder and result as they were.
    const QString path = folder.isLocalFile() ? folder.toLocalFile() : QString();
    if (path.isEmpty())
        return;
    m_pendingRepoPath = path;
    qCInfo(Log::app) << "engine repo path picked (pending)";
    runPreflight();
}

void OnboardingGateModel::performPrimary()
{
    performPrimary(step());
}

void OnboardingGateModel::performPrimary(const readiness::NextStep &step)
{
    // Waiting and done are settled here, so below this switch step.action belongs to a fix.
    switch (step.kind) {
    case readiness::NextStep::Kind::waiting:
        return;
    case readiness::NextStep::Kind::done:
        finish();
        return;
    case readiness::NextStep::Kind::fix:
        break;
    }
    const readiness::FixAction &fix = step.action;
    const QPointer<readiness::ReadinessModel> readiness = m_readiness;
    if (!readiness)
        return;
    switch (fix.kind()) {
    case readiness::FixAction::Kind::freeDiskSpace:
        readiness->checkDisk();
        break;
    // Signing in is a coroutine, as is the assistant test further down; both are detached so that
    // the click returns at once.
    case readiness::FixAction::Kind::signIn:
        support::detach(readiness->signIn(fix.text()));
        break;
    case readiness::FixAction::Kind::useModel:
        readiness->useModel(fix.text());
        break;
    case readiness::FixAction::Kind::retry:
        // The gate's own self-test, which hides the checklist while it runs.
        runPreflight();
        break;
    case readiness::FixAction::Kind::downloadSpeechModel:
        readiness->ensureSpeechModel();
        break;
    case readiness::FixAction::Kind::setUpAssistant:
    case readiness::FixAction::Kind::chooseSupportedAssistant:
        if (m_deps.openSettingsTab)
            m_deps.openSettingsTab(u"brain"_s);
        break;
    // Asks for consent only while a request is pending and an alert exists. Otherwise the
    // assistant is checked again, so that the step can move on.
    case readiness::FixAction::Kind::allowAssistant:
        if (const auto pending = readiness->assistantConsentPending(); pending && m_consentAlert)
            m_consentAlert->ask(*pending);
        else
            readiness->recheckAssistant();
        break;
    case readiness::FixAction::Kind::verifyAssistant:
        support::detach(readiness->verifyAssistant());
        break;
    case readiness::FixAction::Kind::connectYouTube:
        if (m_deps.openSettingsTab)
            m_deps.openSettingsTab(u"accounts"_s);
        break;
    }
}

// Does not look at the self-test result: "Continue anyway" depends on finishing after a failed
// one. Callers that need a pass must test canProceed() first.
void OnboardingGateModel::finish()
{
    QString path = m_pendingRepoPath;
    // The pending folder comes first, so one the user chose is stored even when the application
    // carries its own engine.
    if (path.isEmpty() && m_deps.bundledEngineRoot)
        path = m_deps.bundledEngineRoot().value_or(QString());
    if (path.isEmpty() || !m_settings)
        return;
    m_settings->engine()->completeOnboarding(path);
    qCInfo(Log::app) << "onboarding gate cleared";
}

void OnboardingGateModel::performSecondary()
{
    // Taken before anything is cancelled, because ending the assistant's activity may change what
    // the readiness model answers.
    const readiness::NextStep s = step();
    // Repeats the conditions under which secondaryLabel() says "Continue without AI". The two must
    // change together, or the button would do something other than its text.
    const bool declinesAssistant = !showSkip() && canProceed() && s.kind != readiness::NextStep::Kind::done &&
                                   s.check == readiness::ReadinessCheck::assistant;
    if (declinesAssistant) {
        if (m_readiness)
            m_readiness->cancelAssistantActivity();
        // The local assistant is the one every new user starts with: no cloud service is chosen.
        if (m_settings && m_settings->assistant()->brainProvider() != u"local"_s) {
            qCInfo(Log::app) << "onboarding: continuing without an assistant";
            m_settings->assistant()->setBrainProvider(u"local"_s);
        }
    }
    finish();
}

void OnboardingGateModel::dismissWelcome()
{
    // The flag is stored even when no welcome is showing; the signal goes out only if the visible
    // state changes.
    if (m_deps.defaults)
        m_deps.defaults->setBool(welcomeKey, true);
    if (!m_showWelcome)
        return;
    m_showWelcome = false;
    Q_EMIT changed();
}

void OnboardingGateModel::startTour()
{
    if (m_tour) {
        // The finishing step names the buttons the card shows now.
        const readiness::NextStep s = step();
        const bool fixes = canProceed() && s.kind == readiness::NextStep::Kind::fix;
        // Outside a fix step both labels are passed empty.
        m_tour->restart(tour::TourController::onboardingSteps(
            isBundledMode(), fixes ? primaryLabel() : QString(), fixes ? secondaryLabel() : QString()));
    }
}

void OnboardingGateModel::tourFinished()
{
    // Only the set-up tour leads on; one started from the menu over the card does not.
    const bool setUpTour = std::ranges::any_of(m_tour->steps(), [](const tour::TourStep &step) {
        return step.kind == tour::TourStep::Kind::Spotlight && step.anchor == tour::TourAnchorID::GetStarted;
    });
    // Where the card cannot finish yet (the self-test failed, no engine), it stays with what is
    // missing.
    if (!setUpTour || !canProceed() || !m_settings)
        return;
    // Finishing swaps the card for the main shell, which may take this gate with it.
    const QPointer<preferences::Settings> settings = m_settings;
    // Copied before finish() because the gate, and m_deps with it, may be destroyed in that call.
    // After it only these locals may be used.
    const std::function<void()> openImport = m_deps.openImport;
    finish();
    // finish() returns without storing anything when it has no folder, so the import opens only
    // once the settings really count as configured.
    if (settings && settings->engine()->isConfigured() && openImport)
        openImport();
}

} // namespace lumvarde::onboarding

#include "moc_OnboardingGateModel.cpp"
