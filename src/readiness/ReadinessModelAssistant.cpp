/*
 * Works out the assistant row of the readiness model, runs the connection test and the browser
 * sign-in behind it, and judges the YouTube row. checkAssistant() asks the back end how it stands,
 * weighs in the user's consent and stores a verdict. verifyAssistant() records a pass or a failure
 * under a fingerprint of the configuration, and testedAssistantStatus() lays that record over a
 * ready verdict only while the fingerprint still matches. Test and sign-in share one activity
 * slot, so neither starts while the other runs. After a wait, the coroutines consult their guard
 * before they write, since a cancel or a newer run may have overtaken them.
 */
#include "readiness/ReadinessModel.h"

#include "assistant/BrainProviderOption.h"
#include "assistant/ModelCatalog.h"
#include "execution/Run.h"
#include "preferences/Settings.h"
#include "readiness/ReadinessCopy.h"
#include "readiness/ReadinessText.h"
#include "support/Detach.h"

#include <QCoreApplication>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace lumvarde::readiness {

using readinesstext::assistantVerifiedKey;
using readinesstext::engineGreenKey;
using readinesstext::tr;

namespace {

// Used by cliVersionHint() alone: it shapes a hint in the row's text and never blocks the
// assistant.
constexpr char16_t recommendedClaudeCode[] = u"2.1.280";

// The provider id comes from stored settings, so it may name a choice that the option list no
// longer knows.
bool isOffered(const QString &provider)
{
    return assistant::BrainProviderOption::find(provider).has_value();
}

QString notSignedInReason(const QString &cli)
{
    if (cli == u"gemini"_s) {
        //: Assistant row: the Gemini tool has no sign-in command of its own
        return tr(
            "Start `gemini` once in a terminal and sign in with your Google account, then check again.");
    }
    //: Assistant row: the command-line tool is not signed in
    return tr("Not signed in");
}

QString notPermittedReason()
{
    //: Assistant row: no consent has been given for this destination
    return tr("Receives nothing until you allow it.");
}

QString unusableAddressReason()
{
    //: Assistant row: the configured endpoint cannot be used at all
    return tr("The assistant's address cannot be used. Check it in Settings › Assistant.");
}

// An unusable address is marked by this literal origin, not by an empty one. The callers test for
// it before they look at consent.
bool isInvalid(const assistant::AssistantDestination &destination)
{
    return destination.origin == u"invalid"_s;
}

} // namespace

// The model name that goes into both the test and the fingerprint. Claude and the final fallback
// replace an empty setting with a default, while "openrouter" and "local" return the setting as it
// is, even when empty.
QString ReadinessModel::assistantModel(const preferences::Settings &settings)
{
    const preferences::AssistantPreferences *prefs = settings.assistant();
    const QString provider = prefs->brainProvider();
    if (provider == u"claude"_s) {
        return prefs->brainClaudeModel().isEmpty()
                   ? QString::fromUtf16(assistant::ModelCatalog::defaultClaudeModel)
                   : prefs->brainClaudeModel();
    }
    // A fixed label instead of a setting, so edits to the other providers' model settings leave a
    // gemini fingerprint unchanged.
    if (provider == u"gemini"_s)
        return u"gemini-cli-default"_s;
    if (provider == u"openrouter"_s)
        return prefs->brainModel();
    if (provider == u"local"_s)
        return prefs->brainLocalModel();
    return prefs->brainModel().isEmpty() ? u"gpt-6.2-astra"_s : prefs->brainModel();
}

// Joins what a test result depends on: provider, model, tool version, mode and destination origin,
// in that order. With "codex" and no model set it starts "codex|gpt-6.2-astra||cliLogin|",
// followed by the origin. Passed tests are saved under this string, so a change to the order or
// the wording makes every saved pass stop matching.
QString ReadinessModel::assistantFingerprint(const preferences::Settings &settings,
                                             const std::optional<QString> &cliVersion)
{
    const preferences::AssistantPreferences *prefs = settings.assistant();
    const QString provider = prefs->brainProvider();
    QString mode;
    if (provider == u"claude"_s)
        mode = prefs->brainClaudeUseAPIKey() ? u"apiKey"_s : u"subscription"_s;
    else if (provider == u"openrouter"_s)
        mode = u"apiKey"_s;
    else if (provider == u"local"_s)
        mode = u"none"_s;
    else
        mode = u"cliLogin"_s;
    // Only Claude's tool version counts, so an updated tool asks for a new test there. For other
    // providers the field stays empty but keeps its place between the bars.
    const QString version = provider == u"claude"_s ? cliVersion.value_or(QString()) : QString();
    return QStringList{provider, assistantModel(settings), version, mode,
                       prefs->assistantDestination(provider).origin}
        .join(u'|');
}

std::optional<QString> ReadinessModel::cliVersionHint(const std::optional<QString> &version,
                                                      const QString &model)
{
    const QString minimum = QString::fromUtf16(recommendedClaudeCode);
    // The hint needs a known version and the default Claude model; with another model chosen, the
    // tool's version is not mentioned.
    if (!version || model != QString::fromUtf16(assistant::ModelCatalog::defaultClaudeModel) ||
        !assistant::AssistantVerifier::isVersion(*version, minimum))
        return std::nullopt;
    return ReadinessCopy::cliOlderThanRecommended(*version, minimum);
}

// Refines a ready verdict with what the last test showed; any other verdict passes through,
// because a missing login or consent matters more than an old test. A record made under a
// different fingerprint is ignored, so changing the model brings back the request to test. A
// matching pass is looked at before a matching failure.
ReadinessStatus
ReadinessModel::testedAssistantStatus(const ReadinessStatus &base, const QString &fingerprint,
                                      const std::optional<AssistantVerification> &verification,
                                      const std::optional<AssistantTestFailure> &failure)
{
    if (!base.is(ReadinessStatus::Kind::ready))
        return base;
    if (verification && verification->fingerprint == fingerprint) {
        QStringList parts{ReadinessCopy::verified(verification->model, verification->verifiedAt)};
        if (const std::optional<QString> hint = cliVersionHint(verification->cliVersion, verification->model))
            parts.append(*hint);
        if (!base.message().isEmpty())
            parts.append(base.message());
        // A null QString equals an empty one, so this drops empty parts, which would otherwise
        // leave a stray separator in the line.
        parts.removeAll(QString());
        return ReadinessStatus::ready(parts.join(u" · "_s));
    }
    if (failure && failure->fingerprint == fingerprint)
        return failure->status;
    //: Assistant row: reachable and permitted, but never tested with this configuration
    return ReadinessStatus::needsAction(
        FixAction::verifyAssistant(),
        tr("Ready. Test once that it answers for your account with this model."));
}

// Judged by kind and fix, not by the message: a row that needs action still counts as usable when
// the action it offers is the connection test.
bool ReadinessModel::assistantIsUsable(const ReadinessStatus &assistant)
{
    if (assistant.is(ReadinessStatus::Kind::ready))
        return true;
    return assistant.is(ReadinessStatus::Kind::needsAction) && assistant.fix() &&
           assistant.fix()->kind() == FixAction::Kind::verifyAssistant;
}

// Turns a test result into the row's status and its one fix. None means there is no failure to
// record, which holds for a pass and for a cancelled test.
std::optional<ReadinessStatus>
ReadinessModel::testFailureStatus(const assistant::AssistantVerifier::Result &result)
{
    using Kind = assistant::AssistantVerifier::Result::Kind;
    switch (result.kind) {
    case Kind::verified:
    case Kind::cancelled:
        return std::nullopt;
    case Kind::notInstalled:
        //: Assistant row: the command-line tool is missing
        return ReadinessStatus::needsAction(FixAction::setUpAssistant(), tr("Not installed"));
    case Kind::needsLogin:
        // For this kind, the result's text is the name of the tool to sign in to, and it selects
        // both the fix and the wording.
        return ReadinessStatus::needsAction(FixAction::signIn(result.text), notSignedInReason(result.text));
    case Kind::modelUnavailable:
        // With a substitute that can be used, the fix switches to it in one step through
        // useModel(); without one, the user is sent to the assistant's setup.
        if (result.substitute) {
            return ReadinessStatus::needsAction(
                FixAction::useModel(*result.substitute),
                ReadinessCopy::modelUnavailable(result.model, *result.substitute));
        }
        return ReadinessStatus::needsAction(FixAction::setUpAssistant(),
                                            ReadinessCopy::modelUnavailable(result.model));
    case Kind::badFormat:
        //: Assistant row after a test answered in the wrong form
        return ReadinessStatus::needsAction(FixAction::setUpAssistant(),
                                            tr("The model did not answer in the format the app needs. Choose "
                                               "another model, then test again."));
    case Kind::network:
        return ReadinessStatus::needsAction(FixAction::verifyAssistant(),
                                            ReadinessCopy::noAnswer(result.text));
    case Kind::notAllowed:
        return ReadinessStatus::needsAction(FixAction::allowAssistant(), notPermittedReason());
    case Kind::needsKey:
        //: Assistant row: the key for the service is missing
        return ReadinessStatus::needsAction(FixAction::setUpAssistant(), tr("No API key"));
    case Kind::timeout:
        //: Assistant row after a test got no answer in time
        return ReadinessStatus::needsAction(FixAction::verifyAssistant(),
                                            tr("The assistant did not answer in time."));
    }
    // Each kind listed above returns by itself, so this is reached only by a value outside the
    // list.
    return std::nullopt;
}

// YouTube matters only when publishing is not skipped and at least one account exists; otherwise
// the row does not apply.
ReadinessStatus ReadinessModel::youTubeStatus(preferences::PublishPhaseMode mode,
                                              const preferences::YouTubeAccounts &accounts)
{
    if (mode == preferences::PublishPhaseMode::skip || accounts.isEmpty())
        return ReadinessStatus::notApplicable();
    for (const preferences::YouTubeAccountDescriptor &account : accounts) {
        // An unset flag counts as a valid token. One expired account is enough: with three
        // accounts and only the second expired, the row asks to connect again.
        if (account.tokenInvalid.value_or(false)) {
            //: YouTube row: a channel's sign-in must be renewed
            return ReadinessStatus::needsAction(FixAction::connectYouTube(),
                                                tr("The YouTube connection has expired."));
        }
    }
    return ReadinessStatus::ready();
}

// Reads the back end's readiness and stores the row's verdict. The result of the last connection
// test plays no part here. Overlapping calls are fine, because each begins a new run and the older
// one then writes nothing.
QCoro::Task<> ReadinessModel::checkAssistant()
{
    if (!m_settings)
        co_return;
    const execution::RunGuard check = m_assistantCheck->begin();
    const QString provider = m_settings->assistant()->brainProvider();
    if (!isOffered(provider)) {
        //: Assistant row: the stored choice is no longer offered
        setStored(
            ReadinessCheck::assistant,
            ReadinessStatus::needsAction(FixAction::chooseSupportedAssistant(),
                                         tr("The selected assistant is not available in this version.")));
        co_return;
    }
    // Shown only before the first verdict. Later checks leave the previous verdict standing while
    // they wait, so the row does not flicker.
    if (!m_stored.contains(ReadinessCheck::assistant))
        setStored(ReadinessCheck::assistant, ReadinessStatus::checking());
    const std::shared_ptr<const assistant::BrainProvider> brain =
        m_deps.brainProvider ? m_deps.brainProvider() : nullptr;
    if (!brain)
        co_return;
    const assistant::BrainReadiness readiness = co_await brain->readiness();
    // During the wait a newer check may have begun or the settings may have gone away. The
    // preferences are therefore fetched below this line, not carried across the wait.
    if (!check.still() || !m_settings)
        co_return;
    const assistant::AssistantDestination destination = brain->consentDestination();
    const assistant::BrainEgress egress = brain->egress();
    const preferences::AssistantPreferences *prefs = m_settings->assistant();
    // An on-device back end needs no consent. For any other, consent is looked up by the
    // destination's own key, so permission for one destination does not carry over to another.
    const bool permitted = !isInvalid(destination) &&
                           (egress.isOnDevice() || prefs->copilotCloudConsent().contains(destination.key()));
    const QString line =
        ReadinessCopy::assistantStatusLine(egress, assistant::BrainProviderOption::option(provider).title(),
                                           prefs->brainLocalBaseURL(), prefs->copilotSendsFrames());
    ReadinessStatus verdict;
    switch (readiness.kind()) {
    case assistant::BrainReadiness::Kind::needsLogin:
        verdict = ReadinessStatus::needsAction(FixAction::signIn(readiness.tool()),
                                               notSignedInReason(readiness.tool()));
        break;
    case assistant::BrainReadiness::Kind::needsInstall:
        verdict = ReadinessStatus::needsAction(FixAction::setUpAssistant(), tr("Not installed"));
        break;
    case assistant::BrainReadiness::Kind::needsKey:
        verdict = ReadinessStatus::needsAction(FixAction::setUpAssistant(), tr("No API key"));
        break;
    case assistant::BrainReadiness::Kind::unreachable:
        //: Assistant row: the endpoint did not answer
        verdict = ReadinessStatus::needsAction(FixAction::setUpAssistant(), tr("Not reachable"));
        break;
    case assistant::BrainReadiness::Kind::ready:
    // A back end that cannot tell its state is treated like a ready one, leaving address and
    // consent to decide; the connection test can settle the rest.
    case assistant::BrainReadiness::Kind::unknown:
        // Permission can never be given to an address that cannot be used: the fix is the address.
        if (isInvalid(destination))
            verdict = ReadinessStatus::needsAction(FixAction::setUpAssistant(), unusableAddressReason());
        else if (permitted)
            verdict = ReadinessStatus::ready(line);
        else
            verdict = ReadinessStatus::needsAction(FixAction::allowAssistant(), notPermittedReason());
        break;
    }
    setStored(ReadinessCheck::assistant, verdict);
}

// Applies the same consent rule as checkAssistant(), but asks for the back end afresh on each call
// and does not wait for its readiness. None also covers missing settings or a missing back end.
std::optional<assistant::AssistantDestination> ReadinessModel::assistantConsentPending() const
{
    if (!m_settings || !m_deps.brainProvider)
        return std::nullopt;
    const std::shared_ptr<const assistant::BrainProvider> brain = m_deps.brainProvider();
    if (!brain)
        return std::nullopt;
    const assistant::AssistantDestination destination = brain->consentDestination();
    // Nothing can be allowed for an unusable address; its row asks to fix the address instead.
    if (isInvalid(destination) || brain->egress().isOnDevice())
        return std::nullopt;
    if (m_settings->assistant()->copilotCloudConsent().contains(destination.key()))
        return std::nullopt;
    return destination;
}

void ReadinessModel::recheckAssistant()
{
    support::detach(checkAssistant());
}

// Runs the test under an activity guard, records the outcome for the configuration tested, then
// checks the row again. Nothing suspends between the test for a running activity and
// beginActivity(), so two calls on the GUI thread cannot both start one.
QCoro::Task<> ReadinessModel::verifyAssistant()
{
    if (m_assistantActivity || !m_settings)
        co_return;
    const QString provider = m_settings->assistant()->brainProvider();
    const std::shared_ptr<const assistant::BrainProvider> brain =
        isOffered(provider) && m_deps.brainProvider ? m_deps.brainProvider() : nullptr;
    // Without a back end or a verifier there is nothing to test, so the call falls back to a plain
    // check.
    if (!brain || !m_deps.tester.verify) {
        co_await checkAssistant();
        co_return;
    }
    //: Assistant row while the connection test runs
    const execution::RunGuard activity = beginActivity(tr("Testing the connection with a short question…"));
    std::optional<QString> cliVersion;
    if (m_deps.tester.cliVersion)
        cliVersion = co_await m_deps.tester.cliVersion(brain, 10);
    // A cancelled test leaves no trace; cancelAssistantActivity() has checked the row again.
    if (!activity.still() || !m_settings)
        co_return;
    // Taken once the tool's version is known and before the question is sent, to be compared with
    // the settings as they stand afterwards.
    const QString fingerprint = assistantFingerprint(*m_settings, cliVersion);
    const QString model = assistantModel(*m_settings);
    const assistant::AssistantVerifier::Result result =
        co_await m_deps.tester.verify(brain, model, activity.token());
    if (!activity.still() || !m_settings)
        co_return;
    setActivity(std::nullopt);
    if (provider == u"claude"_s)
        m_claudeCLIVersion = cliVersion;
    // A configuration changed during the test was not what the test covered.
    if (assistantFingerprint(*m_settings, cliVersion) == fingerprint) {
        if (result.kind == assistant::AssistantVerifier::Result::Kind::verified) {
            m_assistantVerification = AssistantVerification{fingerprint, result.model, cliVersion, result.at};
            // Only a pass is written to the defaults; a failure is kept in memory.
            m_deps.defaults->setData(assistantVerifiedKey, m_assistantVerification->toJson());
            Q_EMIT assistantVerificationChanged();
        } else if (std::optional<ReadinessStatus> failed = testFailureStatus(result)) {
            // An outdated tool may be why the model is missing, so the hint is appended to the
            // message while the fix stays the same.
            if (result.kind == assistant::AssistantVerifier::Result::Kind::modelUnavailable &&
                failed->is(ReadinessStatus::Kind::needsAction) && failed->fix()) {
                if (const std::optional<QString> hint = cliVersionHint(cliVersion, model))
                    failed = ReadinessStatus::needsAction(*failed->fix(), failed->message() + u' ' + *hint);
            }
            m_assistantTestFailure = AssistantTestFailure{fingerprint, *failed};
        }
    }
    // Announced before the check below, so the outcome shows without waiting for the back end to
    // answer again.
    publishChanges();
    co_await checkAssistant();
}

QCoro::Task<> ReadinessModel::signIn(QString cli)
{
    if (m_assistantActivity)
        co_return;
    // No arguments at all means an unknown tool, and nothing happens. An empty list means a tool
    // without a sign-in command, which only gets a fresh check.
    const std::optional<QStringList> arguments = assistantSignInArguments(cli);
    if (!arguments)
        co_return;
    // This copy keeps the sign-in object alive while the coroutine is suspended in runLogin().
    const std::shared_ptr<AssistantSignIn> signIn = m_deps.signIn;
    if (arguments->isEmpty() || !signIn) {
        co_await checkAssistant();
        co_return;
    }
    const execution::RunGuard activity =
        //: Assistant row while the browser sign-in of a command-line tool runs
        beginActivity(tr("Browser sign-in in progress: switch back here when it is done…"));
    // A tool that never returns must not hold the row, the test and the gate until a restart.
    QPointer<QTimer> deadline = new QTimer(this);
    deadline->setSingleShot(true);
    // The lambda holds this sign-in's own guard, so a late timeout cannot end a newer activity.
    // The flag is set before the cancel, because the cancel at once starts the check whose row
    // should mention the timeout.
    connect(deadline, &QTimer::timeout, this, [this, activity] {
        if (!activity.still())
            return;
        m_signInTimedOut = true;
        cancelAssistantActivity();
    });
    // Clamped so that the milliseconds fit an int: 600 s gives 600000, a negative limit gives 0
    // and fires as soon as the event loop runs, and a huge one stops at 2000000000.
    deadline->start(int(std::min(std::max(m_deps.signInTimeoutSeconds, 0.0) * 1000.0, 2.0e9)));
    co_await signIn->runLogin(cli, activity.token());
    // The timer is a child of the model and may be gone after the wait, which the QPointer shows
    // as null.
    if (deadline)
        deadline->deleteLater();
    // After a cancel or a timeout, cancelAssistantActivity() has already cleared the activity and
    // started the check.
    if (!activity.still())
        co_return;
    setActivity(std::nullopt);
    co_await checkAssistant();
}

// Puts the timeout in front of the row's own reason and keeps its fix: "Not signed in" becomes
// "Sign-in timed out. Not signed in". A row that is usable or has no fix is returned unchanged, so
// the notice disappears once the sign-in turns out to have worked.
ReadinessStatus ReadinessModel::signInOutcome(const ReadinessStatus &assistant) const
{
    if (!m_signInTimedOut || !assistant.is(ReadinessStatus::Kind::needsAction) || !assistant.fix() ||
        assistantIsUsable(assistant))
        return assistant;
    //: Assistant row after the browser sign-in ran out of time; the row's reason follows
    const QString timedOut = tr("Sign-in timed out.");
    return ReadinessStatus::needsAction(
        *assistant.fix(), assistant.message().isEmpty() ? timedOut : timedOut + u' ' + assistant.message());
}

void ReadinessModel::cancelAssistantActivity()
{
    if (!m_assistantActivity)
        return;
    // Cancelled first, so that the suspended test or sign-in finds its guard stale and leaves the
    // row alone. The activity is cleared next, and only then does the fresh check start.
    m_activity->cancel();
    setActivity(std::nullopt);
    recheckAssistant();
}

// Only "claude" and "codex" have a model setting that is switched here; for other providers the
// call does nothing. It starts no test itself, and since the model is part of the fingerprint, a
// pass for the old model no longer matches.
void ReadinessModel::useModel(const QString &model)
{
    if (!m_settings)
        return;
    preferences::AssistantPreferences *prefs = m_settings->assistant();
    const QString provider = prefs->brainProvider();
    if (provider == u"claude"_s)
        prefs->setBrainClaudeModel(model);
    else if (provider == u"codex"_s)
        prefs->setBrainModel(model);
    else
        return;
    // The failure described the model just replaced, so it is dropped before the row is announced
    // again.
    m_assistantTestFailure.reset();
    publishChanges();
}

} // namespace lumvarde::readiness
