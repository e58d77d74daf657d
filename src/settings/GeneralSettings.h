#pragma once

#include "preferences/PreferenceChoices.h"
#include "settings/WatchFolderModel.h"
#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumvarde::preferences {
class Settings;
} // namespace lumvarde::preferences

namespace lumvarde::settings {

// Texts of the General tab that more than the tab may show.
struct GeneralSettingsContract
{
    // "Preferences only: no required setup."
    [[nodiscard]] static QString roleStatement();
};

// The General tab's controls over the shared settings: every setter stores its preference at
// once, and every property follows the settings, so a change made elsewhere shows here too. The
// tab keeps no state of its own. Pickers are addressed by index in the order of their labels.
// GUI thread only; the settings must outlive it.
class GeneralSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application.")
    Q_PROPERTY(QString productName READ productName CONSTANT)
    // Empty when the build has no version to show; the "Version" row is then left out.
    LUMVARDE_CONSTANT(QString, version)
    Q_PROPERTY(QString roleStatement READ roleStatement CONSTANT)

    // System, Light, Dark.
    Q_PROPERTY(int appearanceIndex READ appearanceIndex WRITE setAppearanceIndex NOTIFY appearanceChanged)
    Q_PROPERTY(
        bool autoCutOnImport READ autoCutOnImport WRITE setAutoCutOnImport NOTIFY autoCutOnImportChanged)
    Q_PROPERTY(QStringList autonomyLabels READ autonomyLabels CONSTANT)
    Q_PROPERTY(int autonomyIndex READ autonomyIndex WRITE setAutonomyIndex NOTIFY autonomyChanged)
    LUMVARDE_COMPUTED_ON(QString, autonomyBlurb, autonomyChanged)
    Q_PROPERTY(QVariantList autonomyInfoLines READ autonomyInfoLines CONSTANT)
    Q_PROPERTY(QStringList publishPhaseLabels READ publishPhaseLabels CONSTANT)
    Q_PROPERTY(
        int publishPhaseIndex READ publishPhaseIndex WRITE setPublishPhaseIndex NOTIFY publishPhaseChanged)
    LUMVARDE_COMPUTED_ON(QString, publishPhaseBlurb, publishPhaseChanged)
    Q_PROPERTY(QVariantList publishPhaseInfoLines READ publishPhaseInfoLines CONSTANT)
    Q_PROPERTY(
        bool dictationEnabled READ dictationEnabled WRITE setDictationEnabled NOTIFY dictationEnabledChanged)
    Q_PROPERTY(QVariantList dictationInfoLines READ dictationInfoLines CONSTANT)
    Q_PROPERTY(QStringList voiceLabels READ voiceLabels CONSTANT)
    // -1 while the stored voice is none of the offered ones; it stays stored until one is picked.
    Q_PROPERTY(int voiceIndex READ voiceIndex WRITE setVoiceIndex NOTIFY voiceChanged)
    Q_PROPERTY(lumvarde::settings::WatchFolderModel *watchFolder READ watchFolder CONSTANT)

public:
    GeneralSettingsModel(preferences::Settings *settings, WatchFolderModel *watchFolder,
                         QObject *parent = nullptr);

    // "<version> (<build>) · Release", either part alone when the other is missing; none when
    // both are. A build number of "?" counts as missing.
    [[nodiscard]] static std::optional<QString> bundleVersion(const std::optional<QString> &shortVersion,
                                                              const std::optional<QString> &buildNumber);
    // This build's.
    [[nodiscard]] static std::optional<QString> bundleVersion();

    [[nodiscard]] static QString autonomyLabel(preferences::AutonomyLevel level);
    [[nodiscard]] static QString autonomyBlurb(preferences::AutonomyLevel level);
    [[nodiscard]] static QString publishPhaseLabel(preferences::PublishPhaseMode mode);
    [[nodiscard]] static QString publishPhaseBlurb(preferences::PublishPhaseMode mode);
    // "Marin · recommended", "Cedar · recommended", else the name capitalised.
    [[nodiscard]] static QString realtimeVoiceLabel(const QString &voice);

    [[nodiscard]] static QString productName();
    [[nodiscard]] static QString roleStatement() { return GeneralSettingsContract::roleStatement(); }

    [[nodiscard]] int appearanceIndex() const;
    void setAppearanceIndex(int index);
    [[nodiscard]] bool autoCutOnImport() const;
    void setAutoCutOnImport(bool on);
    [[nodiscard]] static QStringList autonomyLabels();
    [[nodiscard]] int autonomyIndex() const;
    void setAutonomyIndex(int index);
    [[nodiscard]] static QVariantList autonomyInfoLines();
    [[nodiscard]] static QStringList publishPhaseLabels();
    [[nodiscard]] int publishPhaseIndex() const;
    void setPublishPhaseIndex(int index);
    [[nodiscard]] static QVariantList publishPhaseInfoLines();
    [[nodiscard]] bool dictationEnabled() const;
    void setDictationEnabled(bool on);
    [[nodiscard]] static QVariantList dictationInfoLines();
    [[nodiscard]] static QStringList voiceLabels();
    [[nodiscard]] int voiceIndex() const;
    void setVoiceIndex(int index);
    [[nodiscard]] WatchFolderModel *watchFolder() const { return m_watchFolder; }

Q_SIGNALS:
    void appearanceChanged();
    void autoCutOnImportChanged();
    void autonomyChanged();
    void publishPhaseChanged();
    void dictationEnabledChanged();
    void voiceChanged();

private:
    QPointer<preferences::Settings> m_settings;
    QPointer<WatchFolderModel> m_watchFolder;
};

} // namespace lumvarde::settings
