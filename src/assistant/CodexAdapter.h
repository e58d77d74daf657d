#pragma once

#include "assistant/CommandLineBrainProvider.h"
#include "assistant/ModelFallbackNotice.h"
#include "execution/PathResolver.h"

#include <QPointer>
#include <QString>

namespace lumvarde::assistant {

// The back end that runs the Codex tool, `codex exec`, once per request. Structured requests go
// with a schema file and read the answer from the tool's output file; requests with pictures read
// its standard output. The tool always runs in a fresh empty private folder, never in the
// application's working folder. A model the provider refuses is retried once with the
// catalogue's fallback model.
class CodexAdapter : public CommandLineBrainProvider<CodexAdapter>
{
public:
    struct Options : CommandLineOptions
    {
        QString codexPath = QStringLiteral("codex");
        // Empty: "gpt-6.2-astra".
        QString model;
        // Empty: "high".
        QString effort;
        // Where a model substitution is recorded; none records nothing.
        QPointer<ModelFallbackNotice> fallbackNotice;
    };

    CodexAdapter(Options options, execution::PathResolver pathResolver);

    [[nodiscard]] QString displayName() const override;

    [[nodiscard]] QString effectiveModel() const;
    [[nodiscard]] QString effectiveEffort() const;

    [[nodiscard]] static QString narrationPrompt(const BrainNarrationInput &input,
                                                 const QString &outputLanguage);
    [[nodiscard]] static QString sparringPrompt(const QString &prompt, const BrainNarrationInput &input,
                                                const QString &outputLanguage);
    [[nodiscard]] static QString visionJudgePrompt(const QList<VisionPause> &pauses,
                                                   const QString &outputLanguage);
    [[nodiscard]] static const QString &replySchema();

private:
    [[nodiscard]] QStringList baseArguments() const;
    [[nodiscard]] QCoro::Task<QString> runSchema(AssistantSendContext context, QString prompt,
                                                 QString schema) const;
    [[nodiscard]] QCoro::Task<QString> runFreeText(AssistantSendContext context, QStringList imageArguments,
                                                   QString prompt) const;
    [[nodiscard]] QCoro::Task<QString> launch(AssistantSendContext context, QStringList argv, QString stdin,
                                              QString cwd, bool collect) const;

    friend class CopyingBrainProvider<CodexAdapter>;
    static QCoro::Task<BrainNarration> doNarrate(CodexAdapter self, AssistantSendContext context,
                                                 BrainNarrationInput input);
    static QCoro::Task<QString> doSpar(CodexAdapter self, AssistantSendContext context, QString prompt,
                                       BrainNarrationInput input, QList<QByteArray> images);
    static QCoro::Task<QList<VisionVerdict>> doJudge(CodexAdapter self, AssistantSendContext context,
                                                     QList<VisionPause> pauses);
    // The text of the tool's output file, unchanged.
    static QCoro::Task<QString> doCompleteJSON(CodexAdapter self, AssistantSendContext context,
                                               QString prompt, QString schema);
    static QCoro::Task<BrainReadiness> doReadiness(CodexAdapter self);

    Options m_options;
    execution::PathResolver m_pathResolver;
};

} // namespace lumvarde::assistant
