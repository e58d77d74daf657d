#include "settings/GeneralSettings.h"

#include "preferences/Settings.h"
#include "settings/WatchFolderModel.h"

#include <QCoreApplication>
#include <QVariantMap>

#include <array>

using namespace Qt::StringLiterals;

#ifndef LUMVARDE_VERSION
#define LUMVARDE_VERSION ""
#endif
#ifndef LUMVARDE_BUILD_NUMBER
#define LUMVARDE_BUILD_NUMBER "?"
#endif

namespace lumvarde::settings {

namespace {

constexpr std::array kAppearances{preferences::Appearance::system, preferences::Appearance::light,
                                  preferences::Appearance::dark};
constexpr std::array kAutonomyLevels{
    preferences::AutonomyLevel::conservative, preferences::AutonomyLevel::standard,
    preferences::AutonomyLevel::aggressive, preferences::AutonomyLevel::automatic};
constexpr std::array kPublishPhaseModes{preferences::PublishPhaseMode::skip,
                                        preferences::PublishPhaseMode::confirm,
                                        preferences::PublishPhaseMode::automatic};

template <typename Array> int indexOf(const Array &cases, typename Array::value_type value)
{
    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i] == value)
            return int(i);
    }
    return -1;
}

template <typename Array> bool validIndex(const Array &cases, int index)
{
    return index >= 0 && size_t(index) < cases.size();
}

QString trGeneral(const char *text)
{
    return QCoreApplication::translate("GeneralSettingsTab", text);
}

QVariantMap infoLine(const QString &lead, const QString &text)
{
    return {{u"lead"_s, lead}, {u"text"_s, text}};
}

} // namespace

QString GeneralSettingsContract::roleStatement()
{
    //: General settings pane role subtitle: this pane needs no setup
    static const QString text =
        QCoreApplication::translate("GeneralSettingsTab", "Preferences only: no required setup.");
    return text;
}

GeneralSettingsModel::GeneralSettingsModel(preferences::Settings *settings, WatchFolderModel *watchFolder,
                                           QObject *parent)
    : QObject(parent), m_settings(settings), m_watchFolder(watchFolder)
{
    if (!m_settings)
        return;
    connect(m_settings->ui(), &preferences::InterfacePreferences::appearanceChanged, this,
            &GeneralSettingsModel::appearanceChanged);
    connect(m_settings->autoCut(), &preferences::AutoCutPreferences::autoCutOnImportChanged, this,
            &GeneralSettingsModel::autoCutOnImportChanged);
    connect(m_settings->autoCut(), &preferences::AutoCutPreferences::autonomyLevelChanged, this,
            &GeneralSettingsModel::autonomyChanged);
    connect(m_settings->publishing(), &preferences::PublishingPreferences::publishPhaseModeChanged, this,
            &GeneralSettingsModel::publishPhaseChanged);
    connect(m_settings->voice(), &preferences::VoicePreferences::dictationEnabledChanged, this,
            &GeneralSettingsModel::dictationEnabledChanged);
    connect(m_settings->voice(), &preferences::VoicePreferences::voiceRealtimeVoiceChanged, this,
            &GeneralSettingsModel::voiceChanged);
}

std::optional<QString> GeneralSettingsModel::bundleVersion(const std::optional<QString> &shortVersion,
                                                           const std::optional<QString> &buildNumber)
{
    const bool hasShort = shortVersion && !shortVersion->isEmpty();
    const bool hasBuild = buildNumber && !buildNumber->isEmpty() && *buildNumber != u"?"_s;
    QString version;
    if (hasShort && hasBuild)
        version = *shortVersion + u" ("_s + *buildNumber + u')';
    else if (hasShort)
        version = *shortVersion;
    else if (hasBuild)
        version = *buildNumber;
    else
        return std::nullopt;
    //: Build kind after the version in Settings › General › About
    return version + u" · "_s + trGeneral("Release");
}

std::optional<QString> GeneralSettingsModel::bundleVersion()
{
    return bundleVersion(QStringLiteral(LUMVARDE_VERSION), QStringLiteral(LUMVARDE_BUILD_NUMBER));
}

QString GeneralSettingsModel::autonomyLabel(preferences::AutonomyLevel level)
{
    switch (level) {
    case preferences::AutonomyLevel::conservative:
        //: Autonomy level
        return trGeneral("Always confirm");
    case preferences::AutonomyLevel::standard:
        //: Autonomy level
        return trGeneral("Standard");
    case preferences::AutonomyLevel::aggressive:
        //: Autonomy level
        return trGeneral("Brisk");
    case preferences::AutonomyLevel::automatic:
        //: Autonomy level
        return trGeneral("Autonomous (with undo)");
    }
    return {};
}

QString GeneralSettingsModel::autonomyBlurb(preferences::AutonomyLevel level)
{
    switch (level) {
    case preferences::AutonomyLevel::conservative:
        return trGeneral("Every keep/cut decision needs your approval.");
    case preferences::AutonomyLevel::standard:
        return trGeneral("Balanced suggestions; you confirm critical steps.");
    case preferences::AutonomyLevel::aggressive:
        return trGeneral("The AI moves quickly; you see the summary.");
    case preferences::AutonomyLevel::automatic:
        return trGeneral(
            "Suggestions are applied immediately (undo available). Render and upload always stay manually "
            "approved.");
    }
    return {};
}

QString GeneralSettingsModel::publishPhaseLabel(preferences::PublishPhaseMode mode)
{
    switch (mode) {
    case preferences::PublishPhaseMode::skip:
        //: Publish phase mode
        return trGeneral("Skip");
    case preferences::PublishPhaseMode::confirm:
        //: Publish phase mode
        return trGeneral("Confirm");
    case preferences::PublishPhaseMode::automatic:
        //: Publish phase mode
        return trGeneral("In the background (automatic)");
    }
    return {};
}

QString GeneralSettingsModel::publishPhaseBlurb(preferences::PublishPhaseMode mode)
{
    switch (mode) {
    case preferences::PublishPhaseMode::skip:
        return trGeneral("Publish assets are skipped after approval.");
    case preferences::PublishPhaseMode::confirm:
        return trGeneral("Assets are generated; you always confirm the thumbnail.");
    case preferences::PublishPhaseMode::automatic:
        return trGeneral("Runs in the background. The image is only applied automatically at autonomy level "
                         "“Autonomous”.");
    }
    return {};
}

QString GeneralSettingsModel::realtimeVoiceLabel(const QString &voice)
{
    if (voice == u"marin"_s)
        return trGeneral("Marin · recommended");
    if (voice == u"cedar"_s)
        return trGeneral("Cedar · recommended");
    if (voice.isEmpty())
        return voice;
    return voice.left(1).toUpper() + voice.mid(1);
}

QString GeneralSettingsModel::productName()
{
    return u"Lumvarde"_s;
}

QString GeneralSettingsModel::version() const
{
    return bundleVersion().value_or(QString());
}

int GeneralSettingsModel::appearanceIndex() const
{
    return m_settings ? indexOf(kAppearances, m_settings->ui()->appearance()) : 0;
}

void GeneralSettingsModel::setAppearanceIndex(int index)
{
    if (m_settings && validIndex(kAppearances, index))
        m_settings->ui()->setAppearance(kAppearances[size_t(index)]);
}

bool GeneralSettingsModel::autoCutOnImport() const
{
    return m_settings && m_settings->autoCut()->autoCutOnImport();
}

void GeneralSettingsModel::setAutoCutOnImport(bool on)
{
    if (m_settings)
        m_settings->autoCut()->setAutoCutOnImport(on);
}

QStringList GeneralSettingsModel::autonomyLabels()
{
    QStringList labels;
    for (const preferences::AutonomyLevel level : kAutonomyLevels)
        labels.append(autonomyLabel(level));
    return labels;
}

int GeneralSettingsModel::autonomyIndex() const
{
    return m_settings ? indexOf(kAutonomyLevels, m_settings->autoCut()->autonomyLevel()) : -1;
}

void GeneralSettingsModel::setAutonomyIndex(int index)
{
    if (m_settings && validIndex(kAutonomyLevels, index))
        m_settings->autoCut()->setAutonomyLevel(kAutonomyLevels[size_t(index)]);
}

QString GeneralSettingsModel::autonomyBlurb() const
{
    return m_settings ? autonomyBlurb(m_settings->autoCut()->autonomyLevel()) : QString();
}

QVariantList GeneralSettingsModel::autonomyInfoLines()
{
    QVariantList lines;
    const std::array leads{
        //: Autonomy level
        trGeneral("Always confirm"),
        //: Autonomy level
        trGeneral("Standard"),
        //: Autonomy level
        trGeneral("Brisk"),
        //: Autonomy level
        trGeneral("Autonomous"),
    };
    for (size_t i = 0; i < kAutonomyLevels.size(); ++i)
        lines.append(infoLine(leads[i], autonomyBlurb(kAutonomyLevels[i])));
    return lines;
}

QStringList GeneralSettingsModel::publishPhaseLabels()
{
    QStringList labels;
    for (const preferences::PublishPhaseMode mode : kPublishPhaseModes)
        labels.append(publishPhaseLabel(mode));
    return labels;
}

int GeneralSettingsModel::publishPhaseIndex() const
{
    return m_settings ? indexOf(kPublishPhaseModes, m_settings->publishing()->publishPhaseMode()) : -1;
}

void GeneralSettingsModel::setPublishPhaseIndex(int index)
{
    if (m_settings && validIndex(kPublishPhaseModes, index))
        m_settings->publishing()->setPublishPhaseMode(kPublishPhaseModes[size_t(index)]);
}

QString GeneralSettingsModel::publishPhaseBlurb() const
{
    return m_settings ? publishPhaseBlurb(m_settings->publishing()->publishPhaseMode()) : QString();
}

QVariantList GeneralSettingsModel::publishPhaseInfoLines()
{
    QVariantList lines;
    const std::array leads{
        //: Publish phase mode
        trGeneral("Skip"),
        //: Publish phase mode
        trGeneral("Confirm"),
        //: Publish phase mode
        trGeneral("In the background"),
    };
    for (size_t i = 0; i < kPublishPhaseModes.size(); ++i)
        lines.append(infoLine(leads[i], publishPhaseBlurb(kPublishPhaseModes[i])));
    return lines;
}

bool GeneralSettingsModel::dictationEnabled() const
{
    return m_settings && m_settings->voice()->dictationEnabled();
}

void GeneralSettingsModel::setDictationEnabled(bool on)
{
    if (m_settings)
        m_settings->voice()->setDictationEnabled(on);
}

QVariantList GeneralSettingsModel::dictationInfoLines()
{
    // This build dictates with the engine's dictation step and the pocketsphinx speech model; the
    // microphone is the one the desktop's sound settings choose.
    return {
        infoLine({},
                 trGeneral("Shows a microphone button in the Copilot chat for dictation. It records from the "
                           "microphone chosen in your desktop's privacy or sound settings.")),
        infoLine({},
                 trGeneral("The recording is transcribed entirely on this computer by the engine's speech "
                           "model. Nothing is uploaded.")),
        //: Info popover lead term
        infoLine(trGeneral("Requirement"),
                 trGeneral("The engine's dictation step and its speech model, installed with “apt install "
                           "python3-pocketsphinx pocketsphinx-en-us”.")),
    };
}

QStringList GeneralSettingsModel::voiceLabels()
{
    QStringList labels;
    for (const QString &voice : preferences::realtimeVoices())
        labels.append(realtimeVoiceLabel(voice));
    return labels;
}

int GeneralSettingsModel::voiceIndex() const
{
    return m_settings ? int(preferences::realtimeVoices().indexOf(m_settings->voice()->voiceRealtimeVoice()))
                      : -1;
}

void GeneralSettingsModel::setVoiceIndex(int index)
{
    if (m_settings && index >= 0 && index < preferences::realtimeVoices().size())
        m_settings->voice()->setVoiceRealtimeVoice(preferences::realtimeVoices().at(index));
}

} // namespace lumvarde::settings
