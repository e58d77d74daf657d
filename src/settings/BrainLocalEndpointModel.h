#pragma once

#include "support/Property.h"

#include <QObject>
#include <QStringList>
#include <QtQmlIntegration>

#include <QCoroTask>

#include <optional>

namespace lumvarde::preferences {
class Settings;
} // namespace lumvarde::preferences

namespace lumvarde::settings {

// The local endpoint's section of the Assistant tab: its address and models as stored in the
// settings, and the connection test with the models it found. The result of the last test is kept
// until the next one starts; none is shown before the first. GUI thread only.
class BrainLocalEndpointModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Assistant tab makes its local endpoint section")
    LUMVARDE_COMPUTED_ON(QString, localBaseURL, localSettingsChanged)
    Q_PROPERTY(QString localBaseURLPlaceholder READ localBaseURLPlaceholder CONSTANT)
    LUMVARDE_COMPUTED_ON(QString, localModel, localSettingsChanged)
    LUMVARDE_COMPUTED_ON(QString, visionModel, localSettingsChanged)
    Q_PROPERTY(Connection localConnection READ localConnection NOTIFY localTestChanged)
    Q_PROPERTY(bool isTestingConnection READ isTestingConnection NOTIFY localTestChanged)
    Q_PROPERTY(QStringList availableModels READ availableModels NOTIFY localTestChanged)
    Q_PROPERTY(QString localModelsError READ localModelsErrorText NOTIFY localTestChanged)
    // After a test that listed models: the set model is not among them, and which ones are.
    LUMVARDE_COMPUTED_ON(QString, localModelNote, localNoteChanged)

public:
    // What the last connection test found; untested before the first and while one runs.
    enum class Connection { Untested, Reachable, Unreachable };
    Q_ENUM(Connection)

    explicit BrainLocalEndpointModel(preferences::Settings *settings, QObject *parent = nullptr);

    [[nodiscard]] static QString localBaseURLPlaceholder();
    // The Base URL field hands its text over when editing ends, so an address typed key by key
    // is stored (and its consent checked) once, as the user meant it.
    Q_INVOKABLE void commitLocalBaseURL(const QString &text);
    Q_INVOKABLE void setLocalModel(const QString &model);
    Q_INVOKABLE void setVisionModel(const QString &model);
    // "Test connection" of the local endpoint; one at a time. localTestFinished() at its end.
    Q_INVOKABLE void testLocalEndpoint();
    [[nodiscard]] std::optional<bool> localConnectionOK() const { return m_localConnectionOK; }
    [[nodiscard]] Connection localConnection() const;
    [[nodiscard]] bool isTestingConnection() const { return m_isTestingConnection; }
    [[nodiscard]] QStringList availableModels() const { return m_availableModels; }
    [[nodiscard]] QString localModelsErrorText() const { return m_localModelsError.value_or(QString()); }

Q_SIGNALS:
    void localSettingsChanged();
    void localTestChanged();
    void localTestFinished();
    void localNoteChanged();

private:
    QCoro::Task<> doLocalTest();

    preferences::Settings *m_settings;
    std::optional<bool> m_localConnectionOK;
    bool m_isTestingConnection = false;
    QStringList m_availableModels;
    std::optional<QString> m_localModelsError;
};

} // namespace lumvarde::settings
