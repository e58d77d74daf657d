#pragma once

#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace lumvarde {
namespace preferences {
class Settings;
}
namespace support {
class UserDefaults;
}
namespace publish {
class YouTubeAccountModel;
}
} // namespace lumvarde

namespace lumvarde::onboarding {

// The optional YouTube step of the first-run gate over the application's account model: whether
// the shared OAuth client-secret file is there, the connection's progress and failure, and the
// user's "Not now", kept under a key the creator names. The connection itself is the account
// model's. GUI thread; the settings and the account model are held by QPointer.
class OnboardingYouTubeStep : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The onboarding gate makes its YouTube step.")
    LUMVARDE_COMPUTED(bool, connected)
    // "Connected: <channel>" or "Connected: <channel> +<n> more".
    LUMVARDE_COMPUTED(QString, connectedText)
    Q_PROPERTY(bool hasClientSecret READ hasClientSecret NOTIFY changed)
    Q_PROPERTY(QString clientSecretError READ clientSecretError NOTIFY changed)
    LUMVARDE_COMPUTED(bool, busy)
    LUMVARDE_COMPUTED(bool, failed)
    LUMVARDE_COMPUTED(QString, failureText)
    // The model's progress message, "Waiting for browser confirmation…" without one.
    LUMVARDE_COMPUTED(QString, statusText)
    LUMVARDE_COMPUTED(bool, connectEnabled)

public:
    struct Dependencies
    {
        preferences::Settings *settings = nullptr;
        publish::YouTubeAccountModel *model = nullptr;
        std::shared_ptr<support::UserDefaults> defaults;
        QString skippedKey;
        // Whether a client-secret file resolves now.
        std::function<bool()> clientSecretPresent;
        // Whether the account model may connect now (with the engine inside the application only
        // once a client secret resolves).
        std::function<bool()> canConnect;
        // After a successful connection and after "Not now".
        std::function<void()> onFinished;
    };

    explicit OnboardingYouTubeStep(Dependencies dependencies, QObject *parent = nullptr);

    [[nodiscard]] bool hasClientSecret() const { return m_hasClientSecret; }
    [[nodiscard]] QString clientSecretError() const { return m_clientSecretError; }

    // Each time the step shows and after every use of the client-secret picker.
    Q_INVOKABLE void refreshClientSecretPresence();
    // The picker's outcome: empty after a copy or a cancelled panel, else the text to show.
    Q_INVOKABLE void clientSecretPicked(const QString &error);
    Q_INVOKABLE void connectYouTube();
    Q_INVOKABLE void cancel();
    // "Not now".
    Q_INVOKABLE void skip();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> runConnect();

    Dependencies m_deps;
    QPointer<preferences::Settings> m_settings;
    QPointer<publish::YouTubeAccountModel> m_model;
    bool m_hasClientSecret = false;
    QString m_clientSecretError;
};

} // namespace lumvarde::onboarding
