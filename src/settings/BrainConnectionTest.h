#pragma once

#include "assistant/AssistantDestination.h"
#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QtQmlIntegration>

#include <optional>

namespace lumvarde::preferences {
class Settings;
} // namespace lumvarde::preferences

namespace lumvarde::readiness {
class ReadinessModel;
} // namespace lumvarde::readiness

namespace lumvarde::settings {

// The Assistant tab's connection test: the readiness model's assistant line, and "Test connection"
// with the consent it needs first when the destination is not allowed yet. The readiness model owns
// the test and its state; this only starts it. Without a readiness model there is no test row.
// GUI thread only.
class BrainConnectionTest : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Assistant tab makes its connection test")
    Q_PROPERTY(bool hasReadinessModel READ hasReadinessModel CONSTANT)
    // The assistant line of the readiness model; empty without one or when the check does not apply.
    LUMVARDE_COMPUTED_ON(QString, connectionLine, connectionChanged)
    LUMVARDE_COMPUTED_ON(bool, connectionReady, connectionChanged)
    // A test or another assistant action of the readiness model runs.
    LUMVARDE_COMPUTED_ON(bool, connectionTestBusy, connectionChanged)
    Q_PROPERTY(QString testConsentProvider READ testConsentProvider NOTIFY testConsentChanged)
    Q_PROPERTY(QString testConsentOrigin READ testConsentOrigin NOTIFY testConsentChanged)
    // "Allow requests to <destination>?"
    LUMVARDE_COMPUTED_ON(QString, testConsentTitle, testConsentChanged)
    // What the destination may receive, and that a test question goes there right after "Allow".
    LUMVARDE_COMPUTED_ON(QString, testConsentMessage, testConsentChanged)

public:
    BrainConnectionTest(preferences::Settings *settings, readiness::ReadinessModel *readinessModel,
                        QObject *parent = nullptr);

    // The tab came on screen: the readiness model checks the assistant again.
    void recheck();

    // "Test connection": asks for consent first when the destination is not allowed yet.
    Q_INVOKABLE void testConnection();
    Q_INVOKABLE void allowTestConsent();
    Q_INVOKABLE void cancelTestConsent();

    [[nodiscard]] bool hasReadinessModel() const { return !m_readinessModel.isNull(); }

    [[nodiscard]] const std::optional<assistant::AssistantDestination> &testConsent() const
    {
        return m_testConsent;
    }
    [[nodiscard]] QString testConsentProvider() const
    {
        return m_testConsent ? m_testConsent->provider : QString();
    }
    [[nodiscard]] QString testConsentOrigin() const
    {
        return m_testConsent ? m_testConsent->origin : QString();
    }

Q_SIGNALS:
    void connectionChanged();
    void testConsentChanged();

private:
    void verify();

    preferences::Settings *m_settings;
    QPointer<readiness::ReadinessModel> m_readinessModel;
    std::optional<assistant::AssistantDestination> m_testConsent;
};

} // namespace lumvarde::settings
