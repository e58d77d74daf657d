#pragma once

#include "assistant/CommandLineBrainProvider.h"
#include "execution/PathResolver.h"
#include "execution/Subprocess.h"

#include <QProcessEnvironment>
#include <QString>

#include <functional>

namespace lumvarde::assistant {

// The back end that runs the Gemini tool, `gemini`, with one fixed command line per request: the
// prompt on standard input, pictures as files in the request's private scratch folder (its
// working folder and TMPDIR), named in the prompt by "@" lines, and one JSON envelope on
// standard output. Readiness looks for stored credentials and never starts the tool.
class GeminiAdapter : public CommandLineBrainProvider<GeminiAdapter>
{
public:
    struct Options : CommandLineOptions
    {
        QString geminiPath = QStringLiteral("gemini");
        // Whether the user stored Gemini credentials; none: hasStoredCredentials() over the
        // resolver's home folder and the environment at the time of the call.
        std::function<bool()> credentialsPresent;
    };

    GeminiAdapter(Options options, execution::PathResolver pathResolver);

    [[nodiscard]] QString displayName() const override;

    // "-p", "", "-o", "json", "--approval-mode", "plan", "--skip-trust".
    [[nodiscard]] static const QStringList &baseArguments();
    [[nodiscard]] static bool isSignInFailure(qint32 code, const QString &diagnostic);
    [[nodiscard]] static QString jsonObjectText(const QString &answer);
    [[nodiscard]] static bool hasStoredCredentials(const QString &home,
                                                   const QProcessEnvironment &environment);
    // The answer of a finished run; throws BrainError for a failed one.
    [[nodiscard]] static QString response(const execution::SubprocessResult &result, const QString &prompt);
    [[nodiscard]] static QString narrationPrompt(const BrainNarrationInput &input,
                                                 const QString &outputLanguage);
    [[nodiscard]] static QString visionJudgePrompt(const QList<VisionPause> &pauses,
                                                   const QList<QStringList> &frameNames,
                                                   const QString &outputLanguage);

private:
    struct Frame
    {
        QString name;
        QByteArray data;
    };

    friend class CopyingBrainProvider<GeminiAdapter>;
    static QCoro::Task<QString> run(GeminiAdapter self, AssistantSendContext context, QString prompt,
                                    QList<Frame> frames,
                                    std::function<QString(const QStringList &)> frameSuffix);
    static QCoro::Task<BrainNarration> doNarrate(GeminiAdapter self, AssistantSendContext context,
                                                 BrainNarrationInput input);
    static QCoro::Task<QString> doSpar(GeminiAdapter self, AssistantSendContext context, QString prompt,
                                       BrainNarrationInput input, QList<QByteArray> images);
    static QCoro::Task<QList<VisionVerdict>> doJudge(GeminiAdapter self, AssistantSendContext context,
                                                     QList<VisionPause> pauses);
    static QCoro::Task<QString> doCompleteJSON(GeminiAdapter self, AssistantSendContext context,
                                               QString prompt, QString schema);
    static QCoro::Task<BrainReadiness> doReadiness(GeminiAdapter self);

    Options m_options;
    execution::PathResolver m_pathResolver;
};

} // namespace lumvarde::assistant
