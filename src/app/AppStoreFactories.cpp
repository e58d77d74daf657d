/*
 * Builds the assistants, the engine client and the fallbacks that the store hands out. The
 * functions that take all their inputs as arguments do the work; the short overloads feed them the
 * store's settings, Keychain reader and path resolver. A provider token leads to a brain adapter
 * and to a publish-copy route, and the two together form one candidate of the assistant fallback,
 * on which the vision and subtitle helpers rest. Callbacks that need the settings later hold them
 * in a QPointer and capture no store pointer, so destroyed settings give an empty or unknown
 * answer.
 */
#include "app/AppStore.h"

#include "assistant/BrainProviderOption.h"
#include "assistant/ClaudeAdapter.h"
#include "assistant/CodexAdapter.h"
#include "assistant/GeminiAdapter.h"
#include "assistant/ModelCatalog.h"
#include "assistant/OpenAICompatibleAdapter.h"
#include "assistant/OutputLanguage.h"
#include "execution/PathResolver.h"
#include "execution/ProcessRunner.h"
#include "export/FallbackSubtitleAssistant.h"

#include <QUrl>
#include <QtConcurrent>

#include <QCoroFuture>

using namespace Qt::StringLiterals;

namespace lumvarde::app {

namespace {

// The account name handed to the Keychain reader, not the key itself. AssistantFactory.cpp spells
// out the same name; if one changes alone, the two look up different entries.
const QString kClaudeKeyAccount = u"settings.brainClaudeAPIKey"_s;

// Replaces a provider that is not offered, such as a stored choice that has left the list, with
// local. brainProvider() and publishCopyRoute() both apply it, so they agree on what a token
// means; applying it twice changes nothing.
QString offered(const QString &provider)
{
    return assistant::BrainProviderOption::offeredProviders().contains(provider) ? provider : u"local"_s;
}

// Probed without a key even in API-key mode: a Keychain prompt is no part of a start-up choice.
QCoro::Task<assistant::BrainReadiness> migrationReadiness(QPointer<preferences::Settings> settings,
                                                          QString language, QString provider,
                                                          execution::PathResolver resolver)
{
    // Must come before the dereference below: settings already destroyed give unknown().
    if (!settings)
        co_return assistant::BrainReadiness::unknown();
    const auto brain = AppStore::brainProvider(provider, *settings, {}, language, resolver);
    // brain is a local of the coroutine, so the adapter stays alive while its readiness() is
    // suspended.
    co_return co_await brain->readiness();
}

// Asks the assistant fallback for vision and repacks its resolution for the cut code; a nullopt is
// passed on as it is. Both parameters are taken by value because a coroutine keeps its own copies
// across suspension, while references could dangle once the caller has returned.
QCoro::Task<std::optional<cut::VisionResolution>> resolveVision(readiness::AssistantFallback fallback,
                                                                std::function<bool()> isCurrent)
{
    auto resolving = fallback.resolve(readiness::AssistantFallback::Purpose::vision, std::move(isCurrent));
    const std::optional<readiness::AssistantFallback::Resolution> resolution = co_await std::move(resolving);
    if (!resolution)
        co_return std::nullopt;
    QPointer<preferences::Settings> settings = fallback.settings();
    cut::VisionResolution vision;
    vision.brain = resolution->brain;
    vision.actualToken = resolution->actualToken;
    // Can be called after this coroutine has ended, so it owns a copy of the resolution. It
    // consults the settings as they are at the time of the call, and answers nullopt when they are
    // gone.
    vision.current = [settings,
                      resolution = *resolution]() -> std::optional<assistant::AssistantDestination> {
        if (!settings)
            return std::nullopt;
        return resolution.current(*settings);
    };
    vision.note = [resolution = *resolution](bool succeeded) { return resolution.note(succeeded); };
    co_return vision;
}

} // namespace

// The returned function can be called repeatedly: each call copies the captured fallback into a
// new resolveVision() coroutine. The lambda is not a coroutine itself, so it may be destroyed
// while such a task is still waiting.
cut::VisionFallback AppStore::visionFallback(readiness::AssistantFallback fallback)
{
    return
        [fallback](std::function<bool()> isCurrent) { return resolveVision(fallback, std::move(isCurrent)); };
}

cut::VisionFallback AppStore::visionFallback(preferences::Settings *settings, KeychainRead keychainRead,
                                             QString outputLanguage, const execution::PathResolver &resolver)
{
    return visionFallback(
        assistantFallback(settings, std::move(keychainRead), std::move(outputLanguage), resolver));
}

cut::VisionFallback AppStore::visionFallback(const QString &outputLanguage) const
{
    return visionFallback(assistantFallback(outputLanguage));
}

// Gives a function that picks the provider anew at each call, so a change of assistant, model or
// key mode shows at the next call. The output language and path resolver are fixed when the
// function is made; a later setPathResolver() does not reach it. nullptr means the settings are
// gone.
cut::JudgeModel::LiveProvider AppStore::liveBrainProvider(const QString &outputLanguage) const
{
    QPointer<preferences::Settings> settings = m_settings;
    KeychainRead keychainRead = m_keychainRead;
    return [settings, keychainRead, outputLanguage,
            resolver = pathResolver()]() -> std::shared_ptr<const assistant::BrainProvider> {
        if (!settings)
            return nullptr;
        return brainProvider(settings->assistant()->brainProvider(), *settings, keychainRead, outputLanguage,
                             resolver);
    };
}

// Reads the engine and repository paths at the time of the call; after a change of either setting,
// a new client has to be made.
execution::EngineClient AppStore::engineClient(const preferences::Settings &settings,
                                               const execution::PathResolver &resolver)
{
    auto runner =
        std::make_shared<execution::ProcessRunner>(settings.engine()->enginePath(), 3.0, 2.0, resolver);
    return execution::EngineClient(std::move(runner), settings.engine()->repoPath());
}

const execution::PathResolver &AppStore::pathResolver() const
{
    // A store built without the application's resolver (in tests) finds tools on PATH alone.
    static const execution::PathResolver pathOnly = execution::PathResolver::standard({});
    // With a resolver set, the reference points into the store, and a later setPathResolver()
    // assigns over that object. Code that runs later therefore takes a copy, as the lambdas here
    // do. pathOnly is built once, at the first call, and shared between stores.
    return m_pathResolver ? *m_pathResolver : pathOnly;
}

void AppStore::setPathResolver(execution::PathResolver resolver)
{
    m_pathResolver = std::move(resolver);
}

// Precondition: the keychain is not null.
void AppStore::setYouTubeTokenKeychain(std::shared_ptr<publish::YouTubeTokenKeychain> keychain)
{
    Q_ASSERT(keychain);
    m_youtubeTokenKeychain = std::move(keychain);
}

// Makes a new adapter at each call and does not return nullptr: whatever is not claude, codex or
// gemini ends at the local adapter at the bottom. The settings are read here, so a changed model
// needs a new adapter.
std::shared_ptr<assistant::BrainProvider> AppStore::brainProvider(const QString &provider,
                                                                  const preferences::Settings &settings,
                                                                  const KeychainRead &keychainRead,
                                                                  const QString &outputLanguage,
                                                                  const execution::PathResolver &resolver)
{
    const QString token = offered(provider);
    if (token == u"claude"_s) {
        assistant::ClaudeAdapter::Options options;
        options.claudePath = u"claude"_s;
        // An empty setting means the catalogue's default model, which is stored as UTF-16 text and
        // has to be converted.
        options.model = settings.assistant()->brainClaudeModel().isEmpty()
                            ? QString::fromUtf16(assistant::ModelCatalog::defaultClaudeModel)
                            : settings.assistant()->brainClaudeModel();
        options.useAPIKey = settings.assistant()->brainClaudeUseAPIKey();
        // The Keychain is asked only when the key is going to be used.
        if (options.useAPIKey && keychainRead)
            options.apiKey = keychainRead(kClaudeKeyAccount);
        options.timeoutSeconds = 90;
        options.graceSeconds = 3;
        options.outputLanguage = outputLanguage;
        options.fallbackNotice = settings.assistant()->modelFallbackNotice();
        return std::make_shared<assistant::ClaudeAdapter>(options, resolver);
    }
    if (token == u"codex"_s) {
        assistant::CodexAdapter::Options options;
        options.codexPath = u"codex"_s;
        options.model = settings.assistant()->brainModel();
        options.effort = settings.assistant()->brainEffort();
        options.timeoutSeconds = 90;
        options.graceSeconds = 3;
        options.outputLanguage = outputLanguage;
        options.fallbackNotice = settings.assistant()->modelFallbackNotice();
        return std::make_shared<assistant::CodexAdapter>(options, resolver);
    }
    if (token == u"gemini"_s) {
        assistant::GeminiAdapter::Options options;
        options.geminiPath = u"gemini"_s;
        options.timeoutSeconds = 90;
        options.graceSeconds = 3;
        options.outputLanguage = outputLanguage;
        return std::make_shared<assistant::GeminiAdapter>(options, resolver);
    }
    // An empty setting means that no vision model is chosen, and is passed on as nullopt and not
    // as an empty name.
    const QString vision = settings.assistant()->visionModel();
    return std::make_shared<assistant::OpenAICompatibleAdapter>(assistant::OpenAICompatibleAdapter::lmStudio(
        settings.assistant()->brainLocalModel(), settings.assistant()->brainLocalBaseURL(),
        vision.isEmpty() ? std::nullopt : std::optional<QString>(vision), outputLanguage));
}

// Every token but local gives an app-generated route around a new adapter. For local no adapter is
// built: the route carries the base URL and the model name instead.
assistant::PublishCopyRoute AppStore::publishCopyRoute(const QString &provider,
                                                       const preferences::Settings &settings,
                                                       const KeychainRead &keychainRead,
                                                       const QString &outputLanguage,
                                                       const execution::PathResolver &resolver)
{
    const QString token = offered(provider);
    if (token != u"local"_s)
        return assistant::PublishCopyRoute::appGenerated(
            brainProvider(token, settings, keychainRead, outputLanguage, resolver));
    const QString base = settings.assistant()->brainLocalBaseURL();
    const QUrl url(base, QUrl::StrictMode);
    // Only an absolute URL makes a route. "host/v1" has no scheme, so isRelative() is true and the
    // result is none(); a setting of nothing but blanks is caught by trimmed().
    if (base.trimmed().isEmpty() || !url.isValid() || url.isRelative())
        return assistant::PublishCopyRoute::none();
    return assistant::PublishCopyRoute::engineEndpoint(url.toString(),
                                                       settings.assistant()->brainLocalModel(), std::nullopt);
}

// Supplies the fallback with two functions: one asks a provider for its readiness, the other turns
// a token into a candidate. Candidates are built on demand from the settings of that moment, but
// with the language and resolver given here. No candidate can be built once the settings are gone.
readiness::AssistantFallback AppStore::assistantFallback(preferences::Settings *settings,
                                                         KeychainRead keychainRead, QString outputLanguage,
                                                         execution::PathResolver resolver)
{
    QPointer<preferences::Settings> guarded = settings;
    return readiness::AssistantFallback(
        guarded,
        [](std::shared_ptr<const assistant::BrainProvider> provider) { return provider->readiness(); },
        [guarded, keychainRead, outputLanguage, resolver = std::move(resolver)](
            const QString &token) -> std::optional<readiness::AssistantFallback::Candidate> {
            if (!guarded)
                return std::nullopt;
            // Brain and copy route come from the same token. For a token other than local,
            // publishCopyRoute() builds an adapter of its own, so the two do not share one.
            return readiness::AssistantFallback::Candidate{
                brainProvider(token, *guarded, keychainRead, outputLanguage, resolver),
                publishCopyRoute(token, *guarded, keychainRead, outputLanguage, resolver)};
        });
}

std::shared_ptr<EnglishSubtitleAssistant>
AppStore::englishSubtitleAssistant(preferences::Settings *settings,
                                   assistant::AssistantPermissions *permissions, KeychainRead keychainRead,
                                   QString outputLanguage, const execution::PathResolver &resolver)
{
    QPointer<preferences::Settings> guarded = settings;
    // Evaluated at each call, so it follows the assistant selected at that time and not the one
    // selected when the subtitle assistant was made.
    auto route = [guarded, keychainRead, outputLanguage, resolver] {
        if (!guarded)
            return assistant::PublishCopyRoute::none();
        return publishCopyRoute(guarded->assistant()->brainProvider(), *guarded, keychainRead, outputLanguage,
                                resolver);
    };
    return std::make_shared<FallbackSubtitleAssistant>(
        guarded, permissions, std::move(route),
        assistantFallback(settings, keychainRead, outputLanguage, resolver));
}

// The language of the selected project, provided the library still knows that project. With no
// selection or an unknown ID, resolve() decides without a project's choice.
QString AppStore::brainOutputLanguage() const
{
    if (!m_selectedProjectID.isEmpty() && m_library->project(m_selectedProjectID))
        return m_library->outputLanguage(m_selectedProjectID);
    return assistant::OutputLanguage::resolve(std::nullopt);
}

// Unlike the callbacks above, this overload dereferences m_settings unchecked, so the settings
// must exist when it is called.
std::shared_ptr<assistant::BrainProvider> AppStore::brainProvider(const QString &outputLanguage) const
{
    return brainProvider(m_settings->assistant()->brainProvider(), *m_settings, m_keychainRead,
                         outputLanguage, pathResolver());
}

assistant::PublishCopyRoute AppStore::publishCopyRoute(const QString &outputLanguage) const
{
    return publishCopyRoute(m_settings->assistant()->brainProvider(), *m_settings, m_keychainRead,
                            outputLanguage, pathResolver());
}

readiness::AssistantFallback AppStore::assistantFallback(const QString &outputLanguage) const
{
    return assistantFallback(m_settings, m_keychainRead, outputLanguage, pathResolver());
}

// Not const like its neighbours, because assistantPermissions() may have to create its object
// first.
std::shared_ptr<EnglishSubtitleAssistant> AppStore::englishSubtitleAssistant(const QString &outputLanguage)
{
    return englishSubtitleAssistant(m_settings, assistantPermissions(), m_keychainRead, outputLanguage,
                                    pathResolver());
}

// Created at the first call and then reused. The store keeps ownership; callers get a borrowed
// pointer that must not outlive the store.
assistant::AssistantPermissions *AppStore::assistantPermissions()
{
    if (!m_assistantPermissions)
        m_assistantPermissions = std::make_unique<preferences::SettingsAssistantPermissions>(m_settings);
    return m_assistantPermissions.get();
}

QCoro::Task<> AppStore::migrateOpenRouterAssistant()
{
    QPointer<AppStore> self(this);
    const QString language = brainOutputLanguage();
    if (!self)
        co_return;
    QPointer<preferences::Settings> settings = m_settings;
    // The lambda copies its captures into the parameters of migrationReadiness(), so a running
    // probe depends neither on the lambda nor on the store. The resolver is copied because
    // pathResolver() returns a reference.
    auto probe = [settings, language, resolver = pathResolver()](QString provider) {
        return migrationReadiness(settings, language, std::move(provider), resolver);
    };
    co_await m_settings->finishOpenRouterAssistantMigration(10, probe);
}

} // namespace lumvarde::app
