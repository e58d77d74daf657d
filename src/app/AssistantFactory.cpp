/*
 * Turns the assistant settings into working objects: brain adapters, publish-copy routes, the
 * fallback between assistants, and the vision and subtitle helpers built on it. An
 * AssistantFactory holds the settings, Keychain reader, resolver and permissions, and its short
 * methods pass them to functions that take everything as arguments. Those functions also serve
 * callers without a factory object. Their callbacks capture copies and a QPointer to the settings,
 * not the factory, so they can be called after it is gone.
 */
#include "app/AssistantFactory.h"

#include "assistant/BrainProviderOption.h"
#include "assistant/ClaudeAdapter.h"
#include "assistant/CodexAdapter.h"
#include "assistant/GeminiAdapter.h"
#include "assistant/ModelCatalog.h"
#include "assistant/OpenAICompatibleAdapter.h"
#include "autocut/VisionJudge.h"
#include "export/FallbackSubtitleAssistant.h"

#include <QPointer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace lumvarde::app {

namespace {

// Names the Keychain entry and is not a secret. AppStoreFactories.cpp uses the same text, and a
// stored key is found from both places only while the two match.
const QString kClaudeKeyAccount = u"settings.brainClaudeAPIKey"_s;

// What every command-line assistant is started with: its time limits and the language it answers in.
template <typename Options> Options commandLineOptions(const QString &outputLanguage)
{
    // Options can be any type with these three fields. The remaining ones keep their defaults
    // until the caller in brainProvider() sets the program name and, where there is one, the
    // model.
    Options options;
    options.timeoutSeconds = 90;
    options.graceSeconds = 3;
    options.outputLanguage = outputLanguage;
    return options;
}

// Narrows a stored provider to one on offer, with local for anything else. publishCopyRoute()
// passes its result on to brainProvider(), which applies it again without effect.
QString offered(const QString &provider)
{
    return assistant::BrainProviderOption::offeredProviders().contains(provider) ? provider : u"local"_s;
}

// Waits for the fallback to settle on an assistant for vision, then repacks the result for the cut
// code. No resolution gives nullopt. The parameters are values, not references, because they have
// to survive the suspension at co_await.
QCoro::Task<std::optional<cut::VisionResolution>> resolveVision(readiness::AssistantFallback fallback,
                                                                std::function<bool()> isCurrent)
{
    auto resolving = fallback.resolve(readiness::AssistantFallback::Purpose::vision, std::move(isCurrent));
    const std::optional<readiness::AssistantFallback::Resolution> resolution = co_await std::move(resolving);
    if (!resolution)
        co_return std::nullopt;
    // A QPointer, since the settings can be destroyed between this point and a later call of
    // vision.current.
    QPointer<preferences::Settings> settings = fallback.settings();
    cut::VisionResolution vision;
    vision.brain = resolution->brain;
    vision.actualToken = resolution->actualToken;
    vision.current = [settings,
                      resolution = *resolution]() -> std::optional<assistant::AssistantDestination> {
        if (!settings)
            return std::nullopt;
        return resolution.current(*settings);
    };
    // Holds its own copy of the resolution, because the local one ends with this coroutine while
    // the callback lives on in the returned value.
    vision.note = [resolution = *resolution](bool succeeded) { return resolution.note(succeeded); };
    co_return vision;
}

} // namespace

// The permissions are kept as given and not owned here, so their owner has to keep them alive as
// long as the factory and the subtitle assistants made from it.
AssistantFactory::AssistantFactory(preferences::Settings *settings, KeychainRead keychainRead,
                                   execution::PathResolver resolver,
                                   assistant::AssistantPermissions *permissions)
    : m_settings(settings), m_keychainRead(std::move(keychainRead)), m_resolver(std::move(resolver)),
      m_permissions(permissions)
{
}

// Reads the selected provider at each call and returns a new adapter, so callers should ask again
// after a settings change. nullptr means that there are no settings, not that the assistant is
// unready.
std::shared_ptr<assistant::BrainProvider> AssistantFactory::selectedBrain(const QString &outputLanguage) const
{
    if (!m_settings)
        return nullptr;
    return brainProvider(m_settings->assistant()->brainProvider(), *m_settings, m_keychainRead,
                         outputLanguage, m_resolver);
}

// Without settings the result is a default-constructed route; otherwise the route fits the
// provider selected now.
assistant::PublishCopyRoute AssistantFactory::selectedCopyRoute(const QString &outputLanguage) const
{
    if (!m_settings)
        return {};
    return publishCopyRoute(m_settings->assistant()->brainProvider(), *m_settings, m_keychainRead,
                            outputLanguage, m_resolver);
}

// Needs no check for missing settings here: the candidate function in assistantFallback() makes
// that check each time it is asked.
readiness::AssistantFallback AssistantFactory::fallback(const QString &outputLanguage) const
{
    return assistantFallback(m_settings, m_keychainRead, outputLanguage, m_resolver);
}

// The settings must exist when the assistant is made, or the result is nullptr. Their later
// destruction is handled by the route and candidate callbacks inside it.
std::shared_ptr<EnglishSubtitleAssistant> AssistantFactory::subtitles(const QString &outputLanguage) const
{
    if (!m_settings)
        return nullptr;
    return englishSubtitleAssistant(m_settings, m_permissions, m_keychainRead, outputLanguage, m_resolver);
}

namespace {

// The automatic cut's stand-in for pictures: the assistant fallback asked for the vision purpose.
class QueueVisionFallback final : public autocut::VisionFallback
{
public:
    explicit QueueVisionFallback(readiness::AssistantFallback fallback) : m_fallback(std::move(fallback)) {}

    // Answers at once, without resolving anything, whether a fallback for vision is possible. It
    // uses the same purpose as resolveVision(), so question and resolution concern the same thing.
    [[nodiscard]] bool mayFallBack() const override
    {
        return m_fallback.mayFallBack(readiness::AssistantFallback::Purpose::vision);
    }
    [[nodiscard]] QCoro::Task<std::optional<cut::VisionResolution>>
    resolve(std::function<bool()> isCurrent) override
    {
        // visionFallback() takes m_fallback by value, so the running task works on a copy. The
        // callable and its task are locals of this coroutine and stay alive until the await has
        // finished.
        cut::VisionFallback resolving = AssistantFactory::visionFallback(m_fallback);
        QCoro::Task<std::optional<cut::VisionResolution>> task = resolving(std::move(isCurrent));
        co_return co_await std::move(task);
    }

private:
    readiness::AssistantFallback m_fallback;
};

} // namespace

std::shared_ptr<autocut::VisionFallback>
AssistantFactory::autoCutVisionFallback(readiness::AssistantFallback fallback)
{
    return std::make_shared<QueueVisionFallback>(std::move(fallback));
}

// Wraps the fallback in a reusable function. Each call starts a separate resolveVision() with its
// own copy of the fallback and the caller's isCurrent check.
cut::VisionFallback AssistantFactory::visionFallback(readiness::AssistantFallback fallback)
{
    return
        [fallback](std::function<bool()> isCurrent) { return resolveVision(fallback, std::move(isCurrent)); };
}

cut::VisionFallback AssistantFactory::visionFallback(preferences::Settings *settings,
                                                     KeychainRead keychainRead, QString outputLanguage,
                                                     const execution::PathResolver &resolver)
{
    return visionFallback(
        assistantFallback(settings, std::move(keychainRead), std::move(outputLanguage), resolver));
}

// Maps the token to an adapter by elimination: three command-line assistants are tested by name,
// and the rest is the local endpoint, so the result is not nullptr. A new command-line provider
// needs a branch here; without one, its token would silently get the local adapter.
std::shared_ptr<assistant::BrainProvider>
AssistantFactory::brainProvider(const QString &provider, const preferences::Settings &settings,
                                const KeychainRead &keychainRead, const QString &outputLanguage,
                                const execution::PathResolver &resolver)
{
    const QString token = offered(provider);
    if (token == u"claude"_s) {
        auto options = commandLineOptions<assistant::ClaudeAdapter::Options>(outputLanguage);
        options.claudePath = u"claude"_s;
        // The catalogue's default stands in for an empty setting, so the adapter is not given an
        // empty model name.
        options.model = settings.assistant()->brainClaudeModel().isEmpty()
                            ? QString::fromUtf16(assistant::ModelCatalog::defaultClaudeModel)
                            : settings.assistant()->brainClaudeModel();
        options.useAPIKey = settings.assistant()->brainClaudeUseAPIKey();
        // The Keychain is asked only when the key is going to be used.
        if (options.useAPIKey && keychainRead)
            options.apiKey = keychainRead(kClaudeKeyAccount);
        options.fallbackNotice = settings.assistant()->modelFallbackNotice();
        return std::make_shared<assistant::ClaudeAdapter>(options, resolver);
    }
    if (token == u"codex"_s) {
        auto options = commandLineOptions<assistant::CodexAdapter::Options>(outputLanguage);
        options.codexPath = u"codex"_s;
        options.model = settings.assistant()->brainModel();
        options.effort = settings.assistant()->brainEffort();
        options.fallbackNotice = settings.assistant()->modelFallbackNotice();
        return std::make_shared<assistant::CodexAdapter>(options, resolver);
    }
    if (token == u"gemini"_s) {
        auto options = commandLineOptions<assistant::GeminiAdapter::Options>(outputLanguage);
        options.geminiPath = u"gemini"_s;
        return std::make_shared<assistant::GeminiAdapter>(options, resolver);
    }
    // nullopt, not an empty string, tells the adapter that no separate vision model is set.
    const QString vision = settings.assistant()->visionModel();
    return std::make_shared<assistant::OpenAICompatibleAdapter>(assistant::OpenAICompatibleAdapter::lmStudio(
        settings.assistant()->brainLocalModel(), settings.assistant()->brainLocalBaseURL(),
        vision.isEmpty() ? std::nullopt : std::optional<QString>(vision), outputLanguage));
}

// Decides how publish copy is produced. Command-line assistants are wrapped as app-generated
// routes; local is described by URL and model alone, without an adapter.
assistant::PublishCopyRoute AssistantFactory::publishCopyRoute(const QString &provider,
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
    // Rejects blank, malformed and scheme-less settings before a route is made. For example
    // "host/v1" is valid as a relative reference, yet gives none() because it names no scheme.
    if (base.trimmed().isEmpty() || !url.isValid() || url.isRelative())
        return assistant::PublishCopyRoute::none();
    return assistant::PublishCopyRoute::engineEndpoint(url.toString(),
                                                       settings.assistant()->brainLocalModel(), std::nullopt);
}

// Ties provider tokens to candidates for the fallback. The token function runs later and reads the
// settings then, so a changed model or URL is picked up by the next candidate. The language and
// resolver stay as they were given here.
readiness::AssistantFallback AssistantFactory::assistantFallback(preferences::Settings *settings,
                                                                 KeychainRead keychainRead,
                                                                 QString outputLanguage,
                                                                 execution::PathResolver resolver)
{
    QPointer<preferences::Settings> guarded = settings;
    return readiness::AssistantFallback(
        guarded,
        [](std::shared_ptr<const assistant::BrainProvider> provider) { return provider->readiness(); },
        [guarded, keychainRead, outputLanguage, resolver = std::move(resolver)](
            const QString &token) -> std::optional<readiness::AssistantFallback::Candidate> {
            // nullopt tells the fallback that no candidate can be built, and keeps the
            // dereferences below from running on destroyed settings.
            if (!guarded)
                return std::nullopt;
            return readiness::AssistantFallback::Candidate{
                brainProvider(token, *guarded, keychainRead, outputLanguage, resolver),
                publishCopyRoute(token, *guarded, keychainRead, outputLanguage, resolver)};
        });
}

// Combines two ways to an assistant: a route for the selected provider, worked out at each call,
// and the assistant fallback with its own candidates. Both use the same Keychain reader, language
// and resolver.
std::shared_ptr<EnglishSubtitleAssistant> AssistantFactory::englishSubtitleAssistant(
    preferences::Settings *settings, assistant::AssistantPermissions *permissions, KeychainRead keychainRead,
    QString outputLanguage, const execution::PathResolver &resolver)
{
    QPointer<preferences::Settings> guarded = settings;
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

} // namespace lumvarde::app
