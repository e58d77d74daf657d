/*
 * Turns assistant settings, probe results and test outcomes into the status of one row: ready, or
 * an action together with its fix. fromReadiness() derives a status from a probe, the address and
 * the consent; tested() refines a ready one with a stored verification or failure. A stored
 * outcome counts only while its fingerprint equals that of the present configuration, so changing
 * the provider, model or address calls for a new test. testFailure() maps a verifier result to a
 * status, and isUsable() reads a status back to decide whether the assistant may be used.
 */
#include "readiness/AssistantRowVerdict.h"

#include "assistant/BrainProviderOption.h"
#include "assistant/ModelCatalog.h"
#include "preferences/Settings.h"
#include "readiness/ReadinessCopy.h"
#include "readiness/ReadinessText.h"

using namespace Qt::StringLiterals;

namespace lumvarde::readiness {

using readinesstext::tr;

namespace {

// Serves only as the bound for a hint; an older tool does not keep the row from being ready.
constexpr char16_t recommendedClaudeCode[] = u"2.1.280";

// The argument is the name of the tool: readiness.tool() after a probe, or result.text after a
// test that ended in needsLogin.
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

} // namespace

bool AssistantRowVerdict::isOffered(const QString &provider)
{
    return assistant::BrainProviderOption::find(provider).has_value();
}

// The origin is compared with a marker word, exactly; any other text counts as a usable address
// here.
bool AssistantRowVerdict::isInvalid(const assistant::AssistantDestination &destination)
{
    return destination.origin == u"invalid"_s;
}

// Gives the name that goes into the fingerprint, so an empty setting is replaced by the default
// where one exists. An empty brainModel() gives "gpt-6.2-astra" for "codex" but stays empty for
// "openrouter"; an empty local model stays empty too. For "gemini" no model setting is read, and a
// fixed label takes its place.
QString AssistantRowVerdict::model(const preferences::Settings &settings)
{
    const preferences::AssistantPreferences *prefs = settings.assistant();
    const QString provider = prefs->brainProvider();
    if (provider == u"claude"_s) {
        return prefs->brainClaudeModel().isEmpty()
                   ? QString::fromUtf16(assistant::ModelCatalog::defaultClaudeModel)
                   : prefs->brainClaudeModel();
    }
    if (provider == u"gemini"_s)
        return u"gemini-cli-default"_s;
    if (provider == u"openrouter"_s)
        return prefs->brainModel();
    if (provider == u"local"_s)
        return prefs->brainLocalModel();
    return prefs->brainModel().isEmpty() ? u"gpt-6.2-astra"_s : prefs->brainModel();
}

// Stored outcomes are matched by comparing this whole string, so changing the parts, their order
// or a default model makes earlier outcomes stop matching. For "gemini" it starts
// "gemini|gemini-cli-default||cliLogin|", followed by the origin; the empty third field is the
// version.
QString AssistantRowVerdict::fingerprint(const preferences::Settings &settings,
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
    // Only Claude's version counts. An unknown version becomes an empty field, so a test made
    // without it no longer matches once the version is known.
    const QString version = provider == u"claude"_s ? cliVersion.value_or(QString()) : QString();
    return QStringList{provider, model(settings), version, mode, prefs->assistantDestination(provider).origin}
        .join(u'|');
}

std::optional<QString> AssistantRowVerdict::cliVersionHint(const std::optional<QString> &version,
                                                           const QString &model)
{
    const QString minimum = QString::fromUtf16(recommendedClaudeCode);
    // The recommendation concerns the default Claude model alone, so another model gives no hint
    // whatever the version. An unknown version gives none either, rather than a guess.
    if (!version || model != QString::fromUtf16(assistant::ModelCatalog::defaultClaudeModel) ||
        !assistant::AssistantVerifier::isVersion(*version, minimum))
        return std::nullopt;
    return ReadinessCopy::cliOlderThanRecommended(*version, minimum);
}

// The order of the checks sets the precedence. A base that is not ready is returned untouched,
// because a past test says nothing about a present obstacle. A matching verification then wins
// over a matching failure, and with neither the row asks for a test.
ReadinessStatus AssistantRowVerdict::tested(const ReadinessStatus &base, const QString &fingerprint,
                                            const std::optional<AssistantVerification> &verification,
                                            const std::optional<AssistantTestFailure> &failure)
{
    if (!base.is(ReadinessStatus::Kind::ready))
        return base;
    if (verification && verification->fingerprint == fingerprint) {
        QStringList parts{ReadinessCopy::verified(verification->model, verification->verifiedAt)};
        // The hint uses the version and model recorded with the test, not those found now.
        if (const std::optional<QString> hint = cliVersionHint(verification->cliVersion, verification->model))
            parts.append(*hint);
        if (!base.message().isEmpty())
            parts.append(base.message());
        // Empty parts are removed before joining, so no separator is left without text beside it.
        parts.removeAll(QString());
        return ReadinessStatus::ready(parts.join(u" · "_s));
    }
    // A failure recorded for another configuration is ignored, and the row goes back to asking for
    // a test.
    if (failure && failure->fingerprint == fingerprint)
        return failure->status;
    //: Assistant row: reachable and permitted, but never tested with this configuration
    return ReadinessStatus::needsAction(
        FixAction::verifyAssistant(),
        tr("Ready. Test once that it answers for your account with this model."));
}

bool AssistantRowVerdict::isUsable(const ReadinessStatus &assistant)
{
    if (assistant.is(ReadinessStatus::Kind::ready))
        return true;
    // An assistant that still waits for its test may be used. The fix alone decides, so a failed
    // test that ended in a timeout or a network error also stays usable, while one that asks for
    // setup, sign-in or consent does not.
    return assistant.is(ReadinessStatus::Kind::needsAction) && assistant.fix() &&
           assistant.fix()->kind() == FixAction::Kind::verifyAssistant;
}

std::optional<ReadinessStatus>
AssistantRowVerdict::testFailure(const assistant::AssistantVerifier::Result &result)
{
    using Kind = assistant::AssistantVerifier::Result::Kind;
    // There is no default branch, so a compiler can warn when a new kind is not handled.
    switch (result.kind) {
    case Kind::verified:
    // A cancelled test proves nothing about the assistant, so like a success it yields no failure.
    case Kind::cancelled:
        return std::nullopt;
    case Kind::notInstalled:
        //: Assistant row: the command-line tool is missing
        return ReadinessStatus::needsAction(FixAction::setUpAssistant(), tr("Not installed"));
    case Kind::needsLogin:
        return ReadinessStatus::needsAction(FixAction::signIn(result.text), notSignedInReason(result.text));
    case Kind::modelUnavailable:
        // With a known substitute the fix can name the model to switch to; without one the user is
        // sent to the setup to choose.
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
    // The configuration may be right when the connection fails, so the fix is to test again, not
    // to change the setup. Here result.text goes into the message, unlike needsLogin, where it
    // names the tool.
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
    return std::nullopt;
}

ReadinessStatus AssistantRowVerdict::fromReadiness(const assistant::BrainReadiness &readiness,
                                                   const assistant::BrainProvider &brain,
                                                   const preferences::Settings &settings,
                                                   const QString &provider)
{
    const assistant::AssistantDestination destination = brain.consentDestination();
    const assistant::BrainEgress egress = brain.egress();
    const preferences::AssistantPreferences *prefs = settings.assistant();
    // An on-device assistant needs no consent, but an invalid address is not permitted even there.
    const bool permitted = !isInvalid(destination) &&
                           (egress.isOnDevice() || prefs->copilotCloudConsent().contains(destination.key()));
    const QString line =
        ReadinessCopy::assistantStatusLine(egress, assistant::BrainProviderOption::option(provider).title(),
                                           prefs->brainLocalBaseURL(), prefs->copilotSendsFrames());
    // Obstacles found by the probe come before consent: a tool that is not installed is reported
    // as such even when its destination has not been allowed.
    switch (readiness.kind()) {
    case assistant::BrainReadiness::Kind::needsLogin:
        return ReadinessStatus::needsAction(FixAction::signIn(readiness.tool()),
                                            notSignedInReason(readiness.tool()));
    case assistant::BrainReadiness::Kind::needsInstall:
        return ReadinessStatus::needsAction(FixAction::setUpAssistant(), tr("Not installed"));
    case assistant::BrainReadiness::Kind::needsKey:
        return ReadinessStatus::needsAction(FixAction::setUpAssistant(), tr("No API key"));
    case assistant::BrainReadiness::Kind::unreachable:
        //: Assistant row: the endpoint did not answer
        return ReadinessStatus::needsAction(FixAction::setUpAssistant(), tr("Not reachable"));
    case assistant::BrainReadiness::Kind::ready:
    // A readiness that could not be determined is no obstacle by itself; like ready, it goes on to
    // the address and consent checks.
    case assistant::BrainReadiness::Kind::unknown:
        break;
    }
    // Permission can never be given to an address that cannot be used: the fix is the address.
    if (isInvalid(destination))
        return ReadinessStatus::needsAction(FixAction::setUpAssistant(), unusableAddressReason());
    // The status line becomes the message of the ready status, and tested() appends it after the
    // verification text.
    if (permitted)
        return ReadinessStatus::ready(line);
    return ReadinessStatus::needsAction(FixAction::allowAssistant(), notPermittedReason());
}

} // namespace lumvarde::readiness
