#pragma once

#include "assistant/CommandLineBrainProvider.h"
#include "assistant/ModelFallbackNotice.h"
#include "execution/PathResolver.h"

#include <QPointer>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace lumvarde::assistant {

// The back end that runs the Claude Code tool, `claude`, once per request: the prompt on standard
// input, one JSON result envelope on standard output, in a private scratch folder that is removed
// when the request ends. In API-key mode the key goes into the child's environment only; in
// signed-in mode the variable is removed from the child's environment. A model the provider
// refuses is retried once with the catalogue's fallback model.
class ClaudeAdapter : public CommandLineBrainProvider<ClaudeAdapter>
{
public:
    struct Options : CommandLineOptions
    {
        QString claudePath = QStringLiteral("claude");
        // Empty: the default Claude model.
        QString model;
        bool useAPIKey = false;
        std::optional<QString> apiKey;
        // Where a model substitution is recorded; none records nothing.
        QPointer<ModelFallbackNotice> fallbackNotice;
    };

    ClaudeAdapter(Options options, execution::PathResolver pathResolver);

    [[nodiscard]] QString displayName() const override;

    [[nodiscard]] const Options &options() const { return m_options; }
    [[nodiscard]] const execution::PathResolver &pathResolver() const { return m_pathResolver; }
    // The model that runs: the configured one, else the default.
    [[nodiscard]] QString effectiveModel() const;
    // The text request's arguments; "--json-schema" only with a schema.
    [[nodiscard]] QStringList textArguments(const std::optional<QString> &schema) const;
    // The child's environment: the application's, PATH set, the key put in or taken out.
    [[nodiscard]] QProcessEnvironment environment() const;

    [[nodiscard]] static QString narrationPrompt(const BrainNarrationInput &input,
                                                 const QString &outputLanguage);
    [[nodiscard]] static QString sparringPrompt(const QString &prompt, const BrainNarrationInput &input,
                                                const QString &outputLanguage);
    [[nodiscard]] static QString visionJudgePrompt(const QList<VisionPause> &pauses,
                                                   const QString &outputLanguage);
    [[nodiscard]] static const QString &narrationSchema();
    [[nodiscard]] static QList<VisionVerdict> parseVerdicts(const QString &text,
                                                            const QStringList &expectedIDs);

private:
    struct Envelope
    {
        std::optional<bool> isError;
        std::optional<QString> result;
        std::optional<QString> structuredOutput;
    };

    // The arguments of a request whose tool may read the files in `folders` (pictures), and nothing else.
    [[nodiscard]] QStringList readingArguments(const QStringList &folders) const;
    // In API-key mode without a key the request fails before anything runs.
    void requireKey() const;
    [[nodiscard]] QCoro::Task<Envelope> runText(AssistantSendContext context, QString prompt,
                                                std::optional<QString> schema) const;
    // The structured output of a request with `schema`; a request that gave none fails.
    [[nodiscard]] QCoro::Task<QString> runStructured(AssistantSendContext context, QString prompt,
                                                     QString schema) const;
    [[nodiscard]] QCoro::Task<QString> launch(AssistantSendContext context, QStringList argv, QString stdin,
                                              QString cwd) const;
    [[nodiscard]] BrainError envelopeError(const std::optional<QString> &result, const QString &fallback,
                                           const QString &prompt) const;
    [[nodiscard]] static std::optional<Envelope> decodeEnvelope(const QString &text);

    friend class CopyingBrainProvider<ClaudeAdapter>;
    static QCoro::Task<BrainNarration> doNarrate(ClaudeAdapter self, AssistantSendContext context,
                                                 BrainNarrationInput input);
    static QCoro::Task<QString> doSpar(ClaudeAdapter self, AssistantSendContext context, QString prompt,
                                       BrainNarrationInput input, QList<QByteArray> images);
    static QCoro::Task<QList<VisionVerdict>> doJudge(ClaudeAdapter self, AssistantSendContext context,
                                                     QList<VisionPause> pauses);
    static QCoro::Task<QString> doCompleteJSON(ClaudeAdapter self, AssistantSendContext context,
                                               QString prompt, QString schema);
    static QCoro::Task<BrainReadiness> doReadiness(ClaudeAdapter self);
    // Reads an image or judging request's output.
    [[nodiscard]] QString resultOf(const QString &output, const QString &prompt, const QString &what) const;

    Options m_options;
    execution::PathResolver m_pathResolver;
};

} // namespace lumvarde::assistant
