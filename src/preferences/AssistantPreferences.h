#pragma once

#include "assistant/AssistantDestination.h"
#include "assistant/ModelFallbackNotice.h"
#include "preferences/AssistantPreferencesBase.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>

#include <functional>

namespace lumvarde::preferences {

// The assistant's preferences: which assistant and models, where they may send what (the consent
// list of ConsentList.h and the frame permission), and the image-generation endpoint.
//
// Assigning the choice of assistant or a permission (brainProvider, copilotCloudConsent,
// copilotSendsFrames, brainLocalBaseURL, imageGenBaseURL) runs the permission observers. Consent
// belongs to an origin: moving the local assistant to another origin withdraws its consent, and
// a new image-generation endpoint drops the consent of the earlier ones.
class AssistantPreferences : public lumvarde::preferences::AssistantPreferencesBase
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(quint64 assistantSelectionGeneration READ assistantSelectionGeneration NOTIFY
                   assistantSelectionGenerationChanged)

public:
    explicit AssistantPreferences(std::shared_ptr<support::UserDefaults> store, QObject *parent = nullptr);

    [[nodiscard]] static const QStringList &imageGenModels();

    // The provider's current destination.
    [[nodiscard]] assistant::AssistantDestination assistantDestination(const QString &provider) const;
    // The well-formed entries of the consent list as destinations, in list order.
    [[nodiscard]] QList<assistant::AssistantDestination> assistantConsentDestinations() const;
    // Records consent for the provider's current destination (and its subtitle marker when
    // subtitles may go there). False, with nothing changed, for an empty provider, the origin
    // "invalid" or a destination that is not the provider's current one.
    bool grantAssistantConsent(const assistant::AssistantDestination &destination);
    // Removes the destination's entry and marker.
    void withdrawAssistantConsent(const assistant::AssistantDestination &destination);
    // Removes every entry and marker of a provider, whatever the origin.
    void withdrawCopilotCloudConsent(const QString &provider);
    // Whether subtitle text may go to the destination: it is allowed and carries its marker.
    [[nodiscard]] bool hasSubtitleConsent(const assistant::AssistantDestination &destination) const;
    // The entries that carry a valid marker, in list order.
    [[nodiscard]] QStringList subtitleConsent() const;
    // The image-generation endpoint: imageGenBaseURL, or the OpenRouter API while it is empty.
    [[nodiscard]] QString imageGenEndpoint() const;
    // Image generation through the OpenRouter API shares the "openrouter" consent; any other
    // endpoint is the "imagegen" destination.
    [[nodiscard]] assistant::AssistantDestination imageGenDestination() const;

    // Callbacks run after every assignment of the assistant choice or of a permission. Remove one
    // by its id when the send or conversation that needs it ends.
    QUuid addAssistantPermissionObserver(std::function<void()> callback);
    void removeAssistantPermissionObserver(const QUuid &id);
    // Grows by one on every assignment of brainProvider; compare a remembered value to notice
    // that the user picked another assistant meanwhile.
    [[nodiscard]] quint64 assistantSelectionGeneration() const { return m_assistantSelectionGeneration; }

    // The application's record of model substitutions, handed over at launch: the command-line
    // assistants record into it, and choosing another model clears it. None records nothing.
    [[nodiscard]] assistant::ModelFallbackNotice *modelFallbackNotice() const
    {
        return m_modelFallbackNotice;
    }
    void setModelFallbackNotice(assistant::ModelFallbackNotice *notice) { m_modelFallbackNotice = notice; }

Q_SIGNALS:
    void assistantSelectionGenerationChanged();

protected:
    void brainProviderAssigned(const QString &previous) override;
    void copilotCloudConsentAssigned(const QStringList &previous) override;
    void copilotSendsFramesAssigned(bool previous) override;
    void brainModelAssigned(const QString &previous) override;
    void brainLocalBaseURLAssigned(const QString &previous) override;
    void brainClaudeModelAssigned(const QString &previous) override;
    [[nodiscard]] QString normalizedImageGenBaseURL(const QString &value) const override;
    void imageGenBaseURLAssigned(const QString &previous) override;

private:
    void runPermissionObservers();

    quint64 m_assistantSelectionGeneration = 0;
    QPointer<assistant::ModelFallbackNotice> m_modelFallbackNotice;
    QHash<QUuid, std::function<void()>> m_assistantPermissionObservers;
};

} // namespace lumvarde::preferences
