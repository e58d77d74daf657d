#pragma once

#include "assistant/AssistantPermissions.h"
#include "assistant/BrainProvider.h"
#include "assistant/PublishCopyRoute.h"
#include "autocut/VisionJudge.h"
#include "cut/JudgeModel.h"
#include "execution/PathResolver.h"
#include "export/EnglishSubtitleAssistant.h"
#include "preferences/Settings.h"
#include "readiness/AssistantFallback.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::app {

// The assistants' back ends, copy routes and stand-ins, built afresh from the settings of the
// moment: a changed setting counts at the next ask while a value already handed out keeps what it
// was made with. A provider that is not offered any more counts as "local". Nothing here does input
// or output but one keyring read, for Claude Code in API-key mode.
//
// An instance is the same over one set of settings, keyring reader, resolver and permissions, for
// the assistant the settings select at each call; it holds the settings and the permissions
// weakly and builds nothing once they are gone.
class AssistantFactory
{
public:
    // Reads one keyring item; none when there is none or it cannot be read.
    using KeychainRead = std::function<std::optional<QString>(const QString &account)>;

    AssistantFactory(preferences::Settings *settings, KeychainRead keychainRead,
                     execution::PathResolver resolver,
                     assistant::AssistantPermissions *permissions = nullptr);

    // The selected assistant's back end, copy route, fallback and English subtitles for answers in
    // `outputLanguage`.
    [[nodiscard]] std::shared_ptr<assistant::BrainProvider>
    selectedBrain(const QString &outputLanguage) const;
    [[nodiscard]] assistant::PublishCopyRoute selectedCopyRoute(const QString &outputLanguage) const;
    [[nodiscard]] readiness::AssistantFallback fallback(const QString &outputLanguage) const;
    [[nodiscard]] std::shared_ptr<EnglishSubtitleAssistant> subtitles(const QString &outputLanguage) const;

    [[nodiscard]] static std::shared_ptr<assistant::BrainProvider>
    brainProvider(const QString &provider, const preferences::Settings &settings,
                  const KeychainRead &keychainRead, const QString &outputLanguage,
                  const execution::PathResolver &resolver);
    // Claude Code, Codex and Gemini write in the application; the local endpoint is called by the
    // engine, or nobody writes when no endpoint is set.
    [[nodiscard]] static assistant::PublishCopyRoute
    publishCopyRoute(const QString &provider, const preferences::Settings &settings,
                     const KeychainRead &keychainRead, const QString &outputLanguage,
                     const execution::PathResolver &resolver);
    // Probes each candidate's own readiness; every token gets a candidate.
    [[nodiscard]] static readiness::AssistantFallback assistantFallback(preferences::Settings *settings,
                                                                        KeychainRead keychainRead,
                                                                        QString outputLanguage,
                                                                        execution::PathResolver resolver);
    // The export's English subtitles over the selected assistant's route, with the fallback.
    [[nodiscard]] static std::shared_ptr<EnglishSubtitleAssistant>
    englishSubtitleAssistant(preferences::Settings *settings, assistant::AssistantPermissions *permissions,
                             KeychainRead keychainRead, QString outputLanguage,
                             const execution::PathResolver &resolver);
    // The automatic cut's and the review's stand-in for pictures: the fallback asked for vision.
    [[nodiscard]] static std::shared_ptr<autocut::VisionFallback>
    autoCutVisionFallback(readiness::AssistantFallback fallback);
    // The pause judge's choice of a stand-in assistant: the fallback for pictures ("vision").
    [[nodiscard]] static cut::VisionFallback visionFallback(readiness::AssistantFallback fallback);
    [[nodiscard]] static cut::VisionFallback visionFallback(preferences::Settings *settings,
                                                            KeychainRead keychainRead, QString outputLanguage,
                                                            const execution::PathResolver &resolver);

private:
    QPointer<preferences::Settings> m_settings;
    KeychainRead m_keychainRead;
    execution::PathResolver m_resolver;
    QPointer<assistant::AssistantPermissions> m_permissions;
};

} // namespace lumvarde::app
