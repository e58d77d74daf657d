#pragma once

#include "support/Property.h"

#include <QObject>
#include <QStringList>
#include <QtQmlIntegration>

namespace lumvarde::preferences {
class Settings;
} // namespace lumvarde::preferences

namespace lumvarde::settings {

// The Codex section of the Assistant tab: the model and the reasoning effort as stored in the
// settings, and the callout of the last time the chosen model fell back to another. GUI thread only.
class BrainCodexSettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Assistant tab makes its Codex section")
    Q_PROPERTY(QStringList codexModels READ codexModels CONSTANT)
    Q_PROPERTY(QStringList effortLevels READ effortLevels CONSTANT)
    LUMVARDE_COMPUTED_ON(QString, codexModel, codexSettingsChanged)
    // The stored effort's row; -1 for a value outside the four levels.
    LUMVARDE_COMPUTED_ON(int, effortIndex, codexSettingsChanged)
    LUMVARDE_COMPUTED_ON(QString, fallbackCallout, fallbackChanged)

public:
    explicit BrainCodexSettings(preferences::Settings *settings, QObject *parent = nullptr);

    [[nodiscard]] static const QStringList &codexModels();
    [[nodiscard]] static const QStringList &effortLevels();
    Q_INVOKABLE static QString codexModelLabel(const QString &id);
    Q_INVOKABLE void setCodexModel(const QString &model);
    Q_INVOKABLE void chooseEffort(int index);

Q_SIGNALS:
    void codexSettingsChanged();
    void fallbackChanged();

private:
    preferences::Settings *m_settings;
};

} // namespace lumvarde::settings
