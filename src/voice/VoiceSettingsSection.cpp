/*
 * Backs the voice settings: the service key, the voice mode switch behind its cloud disclaimer,
 * and the separate consent for project context. The switch and the consent are read from Settings
 * each time, and its change signals are passed on. Key work runs in detached coroutines that await
 * the keyring; keychainBusy lets one run at a time, and a request made meanwhile is dropped, not
 * queued. m_storedKey remembers what the keyring is known to hold, so that a failed save can put
 * the field back.
 */
#include "voice/VoiceSettingsSection.h"

#include "assistant/AssistantDestination.h"
#include "execution/Run.h"
#include "preferences/Settings.h"
#include "support/Detach.h"
#include "support/KeychainHelper.h"
#include "support/UntilIdle.h"
#include "voice/VoiceKey.h"

#include <QCoreApplication>
#include <QUrl>

#include <QCoroFuture>

namespace lumvarde::voice {

namespace VoiceCloudDisclaimer {

QString title()
{
    //: Alert title
    return QCoreApplication::translate("VoiceCloudDisclaimer", "Turn on voice mode?");
}

QString body()
{
    //: Alert body: what voice mode sends to OpenAI
    return QCoreApplication::translate(
        "VoiceCloudDisclaimer",
        "In voice mode your microphone audio is streamed live to OpenAI (Realtime API) and processed there. "
        "This "
        "is deliberately not zero-cloud operation.\n\nVoice mode never sends your footage or your local "
        "dictation. "
        "Project context (project name, cut figures, a line about the previous episode) goes to OpenAI only "
        "if you "
        "also allow voice project context. You can turn voice mode off again at any time.");
}

// The number fills %1 and the origin %2, so the order of the arg() calls matters. The origin comes
// from the same destination the consent is granted to.
QString projectContextNotice()
{
    //: Settings: what voice project context sends to OpenAI
    return QCoreApplication::translate(
               "VoiceCloudDisclaimer",
               "Voice project context sends your project name, the cut figures and one line "
               "of up to %1 characters about the previous episode to %2. Allow it "
               "separately from the text assistant.")
        .arg(120)
        .arg(assistant::AssistantDestination::voice().origin);
}

QString acceptLabel()
{
    //: Alert confirm button
    return QCoreApplication::translate("VoiceCloudDisclaimer", "Got it, turn on");
}

QString declineLabel()
{
    //: Alert cancel button
    return QCoreApplication::translate("VoiceCloudDisclaimer", "Cancel");
}

} // namespace VoiceCloudDisclaimer

VoiceSettingsSection::VoiceSettingsSection(preferences::Settings *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    // Without settings the switch and the consent read as off and their setters change nothing,
    // while the key methods still work.
    if (!m_settings)
        return;
    connect(m_settings->voice(), &preferences::VoicePreferences::voiceRealtimeEnabledChanged, this,
            &VoiceSettingsSection::voiceModeOnChanged);
    connect(m_settings->assistant(), &preferences::AssistantPreferences::copilotCloudConsentChanged, this,
            &VoiceSettingsSection::projectContextAllowedChanged);
}

bool VoiceSettingsSection::voiceModeOn() const
{
    return m_settings && m_settings->voice()->voiceRealtimeEnabled();
}

bool VoiceSettingsSection::projectContextAllowed() const
{
    return m_settings && m_settings->assistant()->copilotCloudConsent().contains(
                             assistant::AssistantDestination::voice().key());
}

QString VoiceSettingsSection::projectContextButtonLabel() const
{
    return projectContextAllowed() ? tr("Withdraw voice project context") : tr("Allow voice project context");
}

void VoiceSettingsSection::loadKey()
{
    if (!keychainBusy())
        support::detach(doLoad());
}

void VoiceSettingsSection::saveKey()
{
    if (!keychainBusy()) {
        // Trimmed and copied now, so typing during the save cannot alter what is stored. Blank
        // text such as "  " becomes empty, which makes VoiceKey::save() remove the item.
        const QString key = apiKey().trimmed();
        // A failed save shows again what the keyring holds, not a key that was never stored.
        support::detach(changeKey(
            support::KeychainHelper::Operation::save, [key] { VoiceKey::save(key); },
            [this, key](bool failed) {
                if (!failed)
                    m_storedKey = key;
                // With nothing known about the keyring, a failed save leaves the field empty.
                setApiKey(failed ? m_storedKey.value_or(QString()) : key);
            }));
    }
}

void VoiceSettingsSection::clearKey()
{
    if (!keychainBusy())
        support::detach(changeKey(
            support::KeychainHelper::Operation::remove, [] { VoiceKey::remove(); },
            [this](bool failed) {
                if (failed)
                    return;
                // Set but empty means the keyring is known to hold no key; an unset value means
                // its content is unknown.
                m_storedKey = QString();
                setApiKey({});
            }));
}

QCoro::Task<> VoiceSettingsSection::keychainWork()
{
    return support::untilIdle(this, &VoiceSettingsSection::keychainBusy,
                              &VoiceSettingsSection::keychainBusyChanged);
}

QCoro::Task<> VoiceSettingsSection::doLoad()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    setKeychainBusy(true);
    QFuture<support::KeychainHelper::ReadOutcome> reading =
        support::KeychainHelper::getLater(VoiceKey::account());
    const support::KeychainHelper::ReadOutcome read = co_await reading;
    // The section may be gone after the await, so no member is touched before this check.
    if (!alive.still())
        co_return;
    // A failed read forgets the stored key, while a missing item counts as a known empty one.
    if (read.error)
        m_storedKey.reset();
    else
        m_storedKey = read.value.value_or(QString());
    setApiKey(read.value.value_or(QString()));
    setKeychainError(read.error ? support::KeychainHelper::failureText(
                                      support::KeychainHelper::Operation::read, *read.error)
                                : QString());
    // Cleared last, so whoever waits in keychainWork() finds the key and the error text already
    // settled.
    setKeychainBusy(false);
}

// Shared path of save and clear: `change` runs through runLater() and must not touch the section,
// while `after` runs back here once the result is known, on failure too, and may use it.
QCoro::Task<> VoiceSettingsSection::changeKey(support::KeychainHelper::Operation operation,
                                              std::function<void()> change,
                                              std::function<void(bool failed)> after)
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    setKeychainError({});
    setKeychainBusy(true);
    // The watch belongs to the GUI thread: made here before the worker may announce through it.
    (void)VoiceKey::watch();
    QFuture<std::optional<support::KeychainError>> changing =
        support::KeychainHelper::runLater(std::move(change));
    const std::optional<support::KeychainError> error = co_await changing;
    // Returning here also skips `after`, whose callers capture this section.
    if (!alive.still())
        co_return;
    if (error)
        setKeychainError(support::KeychainHelper::failureText(operation, *error));
    after(error.has_value());
    setKeychainBusy(false);
}

void VoiceSettingsSection::setVoiceMode(bool on)
{
    if (!m_settings)
        return;
    if (!on) {
        m_settings->voice()->setVoiceRealtimeEnabled(false);
        return;
    }
    // Until the disclaimer is accepted, switching on only opens the alert and the setting stays
    // off. Switching off keeps the acceptance, so the next switch on goes straight through.
    if (!m_settings->voice()->voiceCloudDisclaimerAccepted()) {
        setShowingDisclaimer(true);
        // The switch the user flipped falls back until the alert is answered.
        Q_EMIT voiceModeOnChanged();
        return;
    }
    m_settings->voice()->setVoiceRealtimeEnabled(true);
}

void VoiceSettingsSection::acceptDisclaimer()
{
    setShowingDisclaimer(false);
    if (!m_settings)
        return;
    // Recorded before voice mode goes on, so whoever reacts to the switch already finds the
    // disclaimer accepted.
    m_settings->voice()->setVoiceCloudDisclaimerAccepted(true);
    m_settings->voice()->setVoiceRealtimeEnabled(true);
}

void VoiceSettingsSection::declineDisclaimer()
{
    setShowingDisclaimer(false);
    if (m_settings)
        m_settings->voice()->setVoiceRealtimeEnabled(false);
    // The setting is usually off already when the alert is declined, so its own change signal
    // cannot be relied on to reset the switch.
    Q_EMIT voiceModeOnChanged();
}

void VoiceSettingsSection::toggleProjectContext()
{
    if (!m_settings)
        return;
    // Independent of voice mode: accepting the disclaimer does not grant this consent. The button
    // label follows through copilotCloudConsentChanged, connected in the constructor.
    if (projectContextAllowed())
        m_settings->assistant()->withdrawCopilotCloudConsent(
            assistant::AssistantDestination::voice().provider);
    else
        (void)m_settings->assistant()->grantAssistantConsent(assistant::AssistantDestination::voice());
}

} // namespace lumvarde::voice

#include "moc_VoiceSettingsSection.cpp"
