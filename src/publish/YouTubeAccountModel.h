#pragma once

#include "execution/EngineClient.h"
#include "execution/Job.h"
#include "execution/Run.h"
#include "publish/YouTubeTokenStore.h"
#include "support/ActiveJobRegistry.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {
namespace execution {
class Job;
}
namespace preferences {
class PublishingPreferences;
}
namespace preferences {
class Settings;
}
} // namespace lumvarde

namespace lumvarde::publish {

// Connects, verifies and disconnects the YouTube channels uploads may go to. A connect runs the
// engine's sign-in step (the browser confirms access and the step writes a new token), keeps the
// token in the keyring under a fresh account name, has a second step name the channel, and then
// records and selects the channel in the shared settings. Each screen that offers this makes its
// own instance. GUI thread.
class YouTubeAccountModel : public QObject, public support::JobBearingSurfaceModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application holds the one account model")
    Q_PROPERTY(StateKind stateKind READ stateKind NOTIFY stateChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY stateChanged)
    Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)

public:
    enum class StateKind { Failed, Idle, Connecting, Verifying, Disconnecting };
    Q_ENUM(StateKind)

    struct State
    {
        StateKind kind = StateKind::Idle;
        QString failure; // only for Failed
        [[nodiscard]] static State failed(QString why) { return {StateKind::Failed, std::move(why)}; }
        [[nodiscard]] bool isBusy() const
        {
            return kind == StateKind::Connecting || kind == StateKind::Verifying ||
                   kind == StateKind::Disconnecting;
        }
        friend bool operator==(const State &, const State &) = default;
    };

    // Deletes one keyring item; throws KeychainError. A missing item is no error.
    using KeychainDelete = std::function<void(const QString &account)>;

    // The channels are kept in `settings`, which must outlive the model. `keychainDelete` and
    // `tokenKeychain` are the keyring as the launch decided this run may use it; `registry` is the
    // one to join (none joins no registry).
    YouTubeAccountModel(execution::EngineClient engine, preferences::Settings *settings,
                        KeychainDelete keychainDelete, support::ActiveJobRegistry *registry,
                        std::shared_ptr<YouTubeTokenKeychain> tokenKeychain, QObject *parent = nullptr);

    [[nodiscard]] const State &state() const { return m_state; }
    [[nodiscard]] StateKind stateKind() const { return m_state.kind; }
    [[nodiscard]] QString failureText() const { return m_state.failure; }
    [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
    [[nodiscard]] QString messageText() const { return m_message.value_or(QString()); }

    // Connecting needs a client-secret file only with the engine inside the application.
    [[nodiscard]] Q_INVOKABLE bool canConnect() const;

    // Connects one new channel; ignored while busy.
    QCoro::Task<> connect();
    Q_INVOKABLE void startConnect();
    // Stops a running connect; the state returns to idle at once.
    Q_INVOKABLE void cancel();
    // Removes one account once the keyring has let its token go; ignored while busy. Busy until
    // the keyring has answered.
    void disconnect(const QUuid &accountId);

    [[nodiscard]] bool hasRunningJob() const override { return m_state.isBusy(); }
    void cancelRunningJobs() override { cancel(); }

    // The client-secret file for the sign-in step: the chosen one when it exists, else the
    // default copy when that exists.
    [[nodiscard]] static std::optional<QString>
    resolveClientSecretURL(const preferences::PublishingPreferences &publishing);
    [[nodiscard]] static bool canConnect(bool isBundled, const std::optional<QString> &resolvedClientSecret)
    {
        return !isBundled || resolvedClientSecret.has_value();
    }
    // Whether a failed step's text tells of a token that can no longer be refreshed.
    [[nodiscard]] static bool isTokenRefreshFailure(const QString &text);
    // Flags the account's token as needing a new connect; an unknown id changes nothing.
    static void markTokenInvalid(preferences::PublishingPreferences &publishing, const QUuid &accountId);
    // Clears that flag after a step got through with the account's token; an unknown id or an
    // account that is not flagged changes nothing.
    static void markTokenValid(preferences::PublishingPreferences &publishing, const QUuid &accountId);

    // The keyring account name of a channel's token.
    [[nodiscard]] static QString keychainAccountName(const QUuid &accountId);

Q_SIGNALS:
    void stateChanged();
    void messageChanged();

private:
    QCoro::Task<> disconnecting(QUuid accountId);
    void setState(State state);
    void setMessage(std::optional<QString> message);
    [[nodiscard]] preferences::PublishingPreferences *publishing() const;
    // Waits for a sign-in step until it has exited (it may write its token file until then),
    // showing its progress line, else `waiting`, while the guard is current.
    QCoro::Task<execution::Job::State> awaitStep(execution::RunGuard guard,
                                                 std::shared_ptr<execution::Job> job, QString waiting);
    // The account's token from the keyring as a private file (an empty file when it holds none).
    // None when the keyring or the file failed: the run has then failed, with `fileFailure` before
    // the file's error, unless the guard was withdrawn meanwhile.
    QCoro::Task<std::optional<QString>> tokenFile(execution::RunGuard guard, QString account,
                                                  std::shared_ptr<YouTubeTokenKeychain> keychain,
                                                  QString fileFailure);

    execution::EngineClient m_engine;
    preferences::Settings *m_settings;
    KeychainDelete m_keychainDelete;
    std::shared_ptr<YouTubeTokenKeychain> m_tokenKeychain;
    State m_state;
    std::optional<QString> m_message;
    // The connection's generation and the sign-in step it follows; what is shown is the model's
    // own state and message.
    execution::Run *m_connection;
};

} // namespace lumvarde::publish
