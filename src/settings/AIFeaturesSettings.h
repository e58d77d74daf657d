#pragma once

#include "assistant/AssistantDestination.h"
#include "assistant/AssistantPermissions.h"
#include "support/Property.h"

#include <QObject>
#include <QStringList>
#include <QtQmlIntegration>

namespace lumvarde::preferences {
class Settings;
} // namespace lumvarde::preferences

namespace lumvarde::settings {

// The AI features block of the Assistant tab: whether frames go along with a question, the
// permission of the chosen assistant's destination (given and withdrawn here), and how many noise
// prompts the interview asks. Everything is read from and written to the settings. GUI thread only.
class AIFeaturesSettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Assistant tab makes its AI features block")
    Q_PROPERTY(bool sendsFrames READ sendsFrames WRITE setSendsFrames NOTIFY permissionChanged)
    // Unless the assistant is the local one on this computer.
    LUMVARDE_COMPUTED_ON(bool, showsPermissionBlock, permissionChanged)
    LUMVARDE_COMPUTED_ON(bool, permissionAllowed, permissionChanged)
    LUMVARDE_COMPUTED_ON(QString, permissionStatus, permissionChanged)
    LUMVARDE_COMPUTED_ON(QString, permissionScope, permissionChanged)
    Q_PROPERTY(QString permissionProvider READ permissionProvider NOTIFY permissionChanged)
    Q_PROPERTY(QString permissionOrigin READ permissionOrigin NOTIFY permissionChanged)
    Q_PROPERTY(lumvarde::assistant::AssistantPermissions *permissions READ permissions CONSTANT)
    Q_PROPERTY(int intensityIndex READ intensityIndex WRITE setIntensityIndex NOTIFY intensityChanged)
    Q_PROPERTY(QStringList intensityLabels READ intensityLabels CONSTANT)

public:
    explicit AIFeaturesSettings(preferences::Settings *settings, QObject *parent = nullptr);

    [[nodiscard]] bool sendsFrames() const;
    void setSendsFrames(bool value);
    [[nodiscard]] assistant::AssistantDestination permissionDestination() const;
    [[nodiscard]] QString permissionProvider() const { return permissionDestination().provider; }
    [[nodiscard]] QString permissionOrigin() const { return permissionDestination().origin; }
    // "Allow" for the destination the block showed; nothing when the provider changed since.
    Q_INVOKABLE void allowPermission(const QString &provider, const QString &origin);
    // "Withdraw": every entry of the provider, whatever the origin.
    Q_INVOKABLE void withdrawPermission(const QString &provider);
    [[nodiscard]] assistant::AssistantPermissions *permissions() const { return m_permissions; }

    // Noise prompts: low, balanced, high.
    [[nodiscard]] int intensityIndex() const;
    void setIntensityIndex(int index);
    [[nodiscard]] static QStringList intensityLabels();

Q_SIGNALS:
    void permissionChanged();
    void intensityChanged();

private:
    [[nodiscard]] QString provider() const;

    preferences::Settings *m_settings;
    assistant::AssistantPermissions *m_permissions = nullptr;
};

} // namespace lumvarde::settings
