/*
 * Presents the assistant's preferences to a settings page. The getters read the stored preferences
 * at each call, so a setter needs only to write there and the change signals bring the page up to
 * date. Consent is looked up by destination, which follows from the chosen provider, so changing
 * the provider also changes which consent counts.
 */
#include "settings/AIFeaturesSettings.h"

#include "assistant/AssistantConsentScope.h"
#include "preferences/Settings.h"
#include "preferences/SettingsAssistantPermissions.h"

#include <algorithm>
#include <array>

namespace lumvarde::settings {

using namespace Qt::StringLiterals;

namespace {

// The intensity picker's order, the order of its labels.
constexpr std::array kIntensities{preferences::InterviewIntensity::low,
                                  preferences::InterviewIntensity::balanced,
                                  preferences::InterviewIntensity::high};

} // namespace

AIFeaturesSettings::AIFeaturesSettings(preferences::Settings *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    preferences::AssistantPreferences *assistant = m_settings->assistant();
    // The preferences behind the permission getters share one signal. A getter that comes to
    // depend on another preference needs that signal added here, or the page keeps showing the old
    // answer.
    for (auto signal : {&preferences::AssistantPreferences::brainProviderChanged,
                        &preferences::AssistantPreferences::brainLocalBaseURLChanged,
                        &preferences::AssistantPreferences::copilotCloudConsentChanged,
                        &preferences::AssistantPreferences::copilotSendsFramesChanged,
                        &preferences::AssistantPreferences::imageGenBaseURLChanged})
        connect(assistant, signal, this, &AIFeaturesSettings::permissionChanged);
    connect(assistant, &preferences::AssistantPreferences::interviewIntensityChanged, this,
            &AIFeaturesSettings::intensityChanged);
    m_permissions = new preferences::SettingsAssistantPermissions(m_settings, this);
}

QString AIFeaturesSettings::provider() const
{
    return m_settings->assistant()->brainProvider();
}

bool AIFeaturesSettings::sendsFrames() const
{
    return m_settings->assistant()->copilotSendsFrames();
}

void AIFeaturesSettings::setSendsFrames(bool value)
{
    m_settings->assistant()->setCopilotSendsFrames(value);
}

bool AIFeaturesSettings::showsPermissionBlock() const
{
    // Hidden only when the local provider also has an on-device address. A local provider whose
    // address points at another machine still shows the block.
    return !(provider() == u"local"_s &&
             assistant::AssistantDestination::isOnDeviceURL(m_settings->assistant()->brainLocalBaseURL()));
}

assistant::AssistantDestination AIFeaturesSettings::permissionDestination() const
{
    return m_settings->assistant()->assistantDestination(provider());
}

bool AIFeaturesSettings::permissionAllowed() const
{
    // The consent belongs to the destination's key, so a destination with another key counts as
    // not allowed until it is granted in its own right.
    return m_settings->assistant()->copilotCloudConsent().contains(permissionDestination().key());
}

QString AIFeaturesSettings::permissionStatus() const
{
    if (permissionAllowed())
        return tr("This service is allowed.", "Settings › Assistant: consent given (#1716)");
    return tr("Not allowed yet. Nothing is sent to this service.",
              "Settings › Assistant: consent not given yet (#1716)");
}

QString AIFeaturesSettings::permissionScope() const
{
    const assistant::AssistantDestination destination = permissionDestination();
    // Image generation has a destination of its own, so its provider is passed beside the
    // assistant's and can differ from it.
    return assistant::AssistantConsentScope::text(destination.provider,
                                                  m_settings->assistant()->imageGenDestination().provider,
                                                  destination.displayLabel());
}

void AIFeaturesSettings::allowPermission(const QString &provider, const QString &origin)
{
    // The block was drawn for another assistant than the one chosen now.
    if (this->provider() != provider)
        return;
    // Built from the provider and origin the caller names, not from permissionDestination(), so
    // the consent is recorded for exactly those values.
    m_settings->assistant()->grantAssistantConsent(assistant::AssistantDestination{provider, origin});
}

void AIFeaturesSettings::withdrawPermission(const QString &provider)
{
    // Not compared with the current provider, so consent can also be withdrawn from an assistant
    // that is no longer chosen.
    m_settings->assistant()->withdrawCopilotCloudConsent(provider);
}

int AIFeaturesSettings::intensityIndex() const
{
    const auto it = std::ranges::find(kIntensities, m_settings->assistant()->interviewIntensity());
    // A stored value missing from the array shows as index 1, balanced.
    return it == kIntensities.end() ? 1 : int(it - kIntensities.begin());
}

void AIFeaturesSettings::setIntensityIndex(int index)
{
    // Index 2 stores high; −1 or 3 is ignored and leaves the stored intensity as it was.
    if (index >= 0 && size_t(index) < kIntensities.size())
        m_settings->assistant()->setInterviewIntensity(kIntensities[size_t(index)]);
}

QStringList AIFeaturesSettings::intensityLabels()
{
    // A label's place is the index that setIntensityIndex() receives, so this list and
    // kIntensities must be reordered or extended together.
    return {tr("Few prompts", "Interview intensity"), tr("Balanced", "Interview intensity"),
            tr("Many prompts", "Interview intensity")};
}

} // namespace lumvarde::settings

#include "moc_AIFeaturesSettings.cpp"
