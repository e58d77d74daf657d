/*
 * Passes the Codex model and reasoning effort between QML and the assistant preferences, keeping
 * no copy of its own. Setters write to the preferences, whose signals come back as
 * codexSettingsChanged(), so a change made elsewhere shows up the same way.
 */
#include "settings/BrainCodexSettings.h"

#include "assistant/ModelCatalog.h"
#include "preferences/Settings.h"

namespace lumvarde::settings {

using namespace Qt::StringLiterals;

// The settings must be non-null and outlive this object, as they are used without a test.
BrainCodexSettings::BrainCodexSettings(preferences::Settings *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    preferences::AssistantPreferences *assistant = m_settings->assistant();
    for (auto signal : {&preferences::AssistantPreferences::brainModelChanged,
                        &preferences::AssistantPreferences::brainEffortChanged})
        connect(assistant, signal, this, &BrainCodexSettings::codexSettingsChanged);
    // The notice may be absent; then nothing is connected and fallbackCallout() stays empty.
    if (assistant::ModelFallbackNotice *notice = assistant->modelFallbackNotice())
        connect(notice, &assistant::ModelFallbackNotice::lastFallbackChanged, this,
                &BrainCodexSettings::fallbackChanged);
}

const QStringList &BrainCodexSettings::codexModels()
{
    static const QStringList models{u"gpt-6.2-astra"_s, u"gpt-6-astra"_s, u"gpt-6.2-sol"_s,
                                    u"gpt-6.1-sol"_s,   u"gpt-5.6-sol"_s, u"gpt-5.6-terra"_s,
                                    u"gpt-5.5"_s};
    return models;
}

const QStringList &BrainCodexSettings::effortLevels()
{
    // The position is the index that effortIndex() returns and chooseEffort() accepts, so "high"
    // is 2. Reordering the list changes what an index means.
    static const QStringList levels{u"low"_s, u"medium"_s, u"high"_s, u"xhigh"_s};
    return levels;
}

QString BrainCodexSettings::codexModelLabel(const QString &id)
{
    return assistant::ModelCatalog::label(id);
}

QString BrainCodexSettings::codexModel() const
{
    return m_settings->assistant()->brainModel();
}

// The id is stored as given, without a check against codexModels().
void BrainCodexSettings::setCodexModel(const QString &model)
{
    m_settings->assistant()->setBrainModel(model);
}

int BrainCodexSettings::effortIndex() const
{
    return int(effortLevels().indexOf(m_settings->assistant()->brainEffort()));
}

void BrainCodexSettings::chooseEffort(int index)
{
    // Indexes 0 to 3 pass. A -1, as for no selection, is ignored and the stored effort stays,
    // since at() requires an index within the list.
    if (index >= 0 && index < effortLevels().size())
        m_settings->assistant()->setBrainEffort(effortLevels().at(index));
}

QString BrainCodexSettings::fallbackCallout() const
{
    const assistant::ModelFallbackNotice *notice = m_settings->assistant()->modelFallbackNotice();
    return notice ? notice->calloutText() : QString();
}

} // namespace lumvarde::settings

#include "moc_BrainCodexSettings.cpp"
