#pragma once

#include "support/KeychainHelper.h"
#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumvarde::preferences {
class Settings;
} // namespace lumvarde::preferences

namespace lumvarde::voice {

// The texts of the cloud disclaimer shown before voice mode first turns on, here and in the
// Copilot panel.
namespace VoiceCloudDisclaimer {
[[nodiscard]] QString title();
[[nodiscard]] QString body();
[[nodiscard]] QString projectContextNotice();
[[nodiscard]] QString acceptLabel();
[[nodiscard]] QString declineLabel();
} // namespace VoiceCloudDisclaimer

// What the voice part of Settings › General shows and does: the voice-mode switch behind the
// disclaimer, the voice project-context consent, and the service key, stored and removed through
// VoiceKey so that a live voice session notices.
class VoiceSettingsSection : public QObject
{
    Q_OBJECT
    LUMVARDE_PROPERTY(VoiceSettingsSection, QString, apiKey, setApiKey)
    LUMVARDE_READONLY_PROPERTY(VoiceSettingsSection, QString, keychainError, setKeychainError)
    // A keyring call runs (off the GUI thread); the key's buttons wait for it.
    LUMVARDE_READONLY_PROPERTY(VoiceSettingsSection, bool, keychainBusy, setKeychainBusy)
    LUMVARDE_READONLY_PROPERTY(VoiceSettingsSection, bool, showingDisclaimer, setShowingDisclaimer)
    LUMVARDE_COMPUTED_ON(bool, voiceModeOn, voiceModeOnChanged)
    LUMVARDE_COMPUTED_ON(bool, projectContextAllowed, projectContextAllowedChanged)
    Q_PROPERTY(
        QString projectContextButtonLabel READ projectContextButtonLabel NOTIFY projectContextAllowedChanged)
    Q_PROPERTY(QString disclaimerTitle READ disclaimerTitle CONSTANT)
    Q_PROPERTY(QString disclaimerBody READ disclaimerBody CONSTANT)
    Q_PROPERTY(QString disclaimerAccept READ disclaimerAccept CONSTANT)
    Q_PROPERTY(QString disclaimerDecline READ disclaimerDecline CONSTANT)
    Q_PROPERTY(QString projectContextNotice READ projectContextNotice CONSTANT)

public:
    explicit VoiceSettingsSection(preferences::Settings *settings, QObject *parent = nullptr);

    [[nodiscard]] QString projectContextButtonLabel() const;
    [[nodiscard]] QString disclaimerTitle() const { return VoiceCloudDisclaimer::title(); }
    [[nodiscard]] QString disclaimerBody() const { return VoiceCloudDisclaimer::body(); }
    [[nodiscard]] QString disclaimerAccept() const { return VoiceCloudDisclaimer::acceptLabel(); }
    [[nodiscard]] QString disclaimerDecline() const { return VoiceCloudDisclaimer::declineLabel(); }
    [[nodiscard]] QString projectContextNotice() const
    {
        return VoiceCloudDisclaimer::projectContextNotice();
    }

    // Each asks the keyring off the GUI thread and does nothing while another call runs;
    // keychainBusy is true meanwhile and keychainError says in plain words what failed.
    // Refills the key field from the keyring; a failed read leaves it empty.
    Q_INVOKABLE void loadKey();
    // Stores the typed key trimmed (the field shows it trimmed); an empty one removes the item.
    // When the keyring refuses (a dismissed prompt, say), the field shows again what the keyring
    // holds, as far as this section knows it, so that dots never stand for a key not stored.
    Q_INVOKABLE void saveKey();
    Q_INVOKABLE void clearKey();
    // The keyring work started last; a finished one when none runs.
    [[nodiscard]] QCoro::Task<> keychainWork();
    // The switch: turning on asks first until the disclaimer has been accepted once.
    Q_INVOKABLE void setVoiceMode(bool on);
    Q_INVOKABLE void acceptDisclaimer();
    Q_INVOKABLE void declineDisclaimer();
    Q_INVOKABLE void toggleProjectContext();

Q_SIGNALS:
    void voiceModeOnChanged();
    void projectContextAllowedChanged();

private:
    QCoro::Task<> doLoad();
    // Changes the stored key off the GUI thread while the section shows itself busy; then, unless
    // the section went away, shows a failure in its own words and calls `after`.
    QCoro::Task<> changeKey(support::KeychainHelper::Operation operation, std::function<void()> change,
                            std::function<void(bool failed)> after);

    QPointer<preferences::Settings> m_settings;
    // The key in the keyring as last read or written here; none while unknown.
    std::optional<QString> m_storedKey;
};

} // namespace lumvarde::voice
