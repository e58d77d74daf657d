#pragma once

#include "assistant/BrainError.h"
#include "assistant/CopyingBrainProvider.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace lumvarde::assistant {

// The back end that talks to a server speaking the OpenAI chat-completions protocol over HTTP.
// The local flavour is the user's own server (normally on this computer's loopback interface): it
// needs no key and sends frames only to a loopback host. The cloud flavour is a hosted endpoint
// used with the user's key. Every request goes through the consent gate's HTTP send, which never
// follows a redirect; every failure is a BrainError (OperationCancelled for a refusal or a
// cancellation; an EngineError of the redaction check passes through a text request).
//
// An immutable value: copy it freely. Requests run on a copy, so a caller may drop its own while
// one runs. GUI thread.
class OpenAICompatibleAdapter : public CopyingBrainProvider<OpenAICompatibleAdapter>
{
public:
    struct Options
    {
        // Exactly as configured; the chat URL is this text followed by "/chat/completions".
        QString baseURL;
        QString model;
        // Sent as a bearer key whenever it is non-empty; the cloud flavour requires it.
        std::optional<QString> apiKey;
        QString displayName;
        // The label without the model, until the endpoint confirmed it serves the model; empty:
        // displayName.
        QString unconfirmedDisplayName;
        // The whole exchange's time limit, and the figure a time-out reports.
        double timeoutSeconds = 90;
        // A network manager to use instead of a fresh one per request.
        QPointer<QNetworkAccessManager> injectedSession;
        bool isLocalFlavor = true;
        // The model of requests with pictures; none: `model`.
        std::optional<QString> visionModel;
        QString outputLanguage = QStringLiteral("de");
        // The provider of the destination and egress in the cloud flavour.
        QString cloudProvider = QStringLiteral("openrouter");
    };

    explicit OpenAICompatibleAdapter(Options options);

    // The local flavour for the provider "local": no key, 90 s, labelled "Local · <model>" on this
    // computer and "<host> · <model>" elsewhere (an empty model shows as "?"); "Local" or the host
    // alone while the model is not confirmed.
    [[nodiscard]] static OpenAICompatibleAdapter lmStudio(const QString &model, const QString &baseURL,
                                                          const std::optional<QString> &visionModel,
                                                          const QString &outputLanguage);

    [[nodiscard]] QString displayName() const override { return m_options.displayName; }
    [[nodiscard]] QString unconfirmedDisplayName() const override
    {
        return m_options.unconfirmedDisplayName.isEmpty() ? m_options.displayName
                                                          : m_options.unconfirmedDisplayName;
    }
    // An endpoint on this computer is asked for its model listing: the model is named only when
    // the listing offers it.
    [[nodiscard]] QCoro::Task<QString> servedDisplayName() const override
    {
        return doServedDisplayName(*this);
    }
    [[nodiscard]] AssistantDestination consentDestination() const override;
    [[nodiscard]] BrainEgress egress() const override;

    [[nodiscard]] const Options &options() const { return m_options; }
    // Whether the base URL names this computer (label, egress, consent without an entry).
    [[nodiscard]] bool isOnDevice() const;

    // Throws BrainError::frameEgressNotPermitted for a local flavour whose host is not a loopback
    // host; the cloud flavour leaves frames to the consent gate.
    void assertFrameEgressAllowed() const;
    // A non-2xx answer: its status as the exit code and a fixed diagnostic for its body, never
    // the body itself.
    [[nodiscard]] static BrainError httpError(int status, const QByteArray &body, const QString &prompt);

    // Prompt texts.
    [[nodiscard]] static QString narrationSystemPrompt(const QString &outputLanguage);
    [[nodiscard]] static QString narrationUserPrompt(const BrainNarrationInput &input);
    [[nodiscard]] static QString sparringSystemPrompt(const BrainNarrationInput &input,
                                                      const QString &outputLanguage);
    [[nodiscard]] static QString visionJudgeText(const QList<VisionPause> &pauses);
    [[nodiscard]] static QString visionJudgeSystemPrompt(const QString &outputLanguage);

    // What differs between the three kinds of exchange.
    enum class Exchange { text, imageSparring, pauseJudging };

private:
    friend class CopyingBrainProvider<OpenAICompatibleAdapter>;
    static QCoro::Task<QString> chatCompletion(OpenAICompatibleAdapter self, AssistantSendContext context,
                                               Exchange exchange, QByteArray body, QString prompt);
    // The answer text, unchanged; validating it is the caller's affair.
    static QCoro::Task<QString> doCompleteJSON(OpenAICompatibleAdapter self, AssistantSendContext context,
                                               QString prompt, QString schema);
    static QCoro::Task<BrainNarration> doNarrate(OpenAICompatibleAdapter self, AssistantSendContext context,
                                                 BrainNarrationInput input);
    static QCoro::Task<QString> doSpar(OpenAICompatibleAdapter self, AssistantSendContext context,
                                       QString prompt, BrainNarrationInput input, QList<QByteArray> images);
    static QCoro::Task<QList<VisionVerdict>> doJudge(OpenAICompatibleAdapter self,
                                                     AssistantSendContext context, QList<VisionPause> pauses);
    static QCoro::Task<BrainReadiness> doReadiness(OpenAICompatibleAdapter self);
    static QCoro::Task<QString> doServedDisplayName(OpenAICompatibleAdapter self);

    Options m_options;
};

} // namespace lumvarde::assistant
