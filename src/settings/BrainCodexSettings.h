#pragma once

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
    Q_PROPERTY(QString codexModel READ codexModel NOTIFY codexSettingsChanged)
    Q_PROPERTY(int effortIndex READ effortIndex NOTIFY codexSettingsChanged)
    Q_PROPERTY(QString fallbackCallout READ fallbackCallout NOTIFY fallbackChanged)

public:
    explicit BrainCodexSettings(preferences::Settings *settings, QObject *parent = nullptr);

    [[nodiscard]] static const QStringList &codexModels();
    [[nodiscard]] static const QStringList &effortLevels();
    Q_INVOKABLE static QString codexModelLabel(const QString &id);
    [[nodiscard]] QString codexModel() const;
    Q_INVOKABLE void setCodexModel(const QString &model);
    // The stored effort's row; -1 for a value outside the four levels.
    [[nodiscard]] int effortIndex() const;
    Q_INVOKABLE void chooseEffort(int index);
    [[nodiscard]] QString fallbackCallout() const;

Q_SIGNALS:
    void codexSettingsChanged();
    void fallbackChanged();

private:
    preferences::Settings *m_settings;
};

} // namespace lumvarde::settings
