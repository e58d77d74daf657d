#pragma once

#include "preferences/YouTubeAccounts.h"
#include "settings/ClientSecretPicker.h"

#include "publish/YouTubeAccountModel.h"
#include "support/Property.h"
#include "ui/RecordListModel.h"
#include <QDateTime>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace lumvarde::preferences {
class Settings;
} // namespace lumvarde::preferences

namespace lumvarde::settings {

// The state of one channel's sign-in. A token of an OAuth client in test mode may expire 7 days
// after it was granted, so the days left are counted; but only a refresh that failed shows the
// sign-in as expired: past the 7 days a token that still refreshes is simply connected.
struct ConnectionStatus
{
    enum class Kind { expiringSoon, valid, expired, dateUnknown, connected };
    Kind kind = Kind::dateUnknown;
    int days = 0; // expiringSoon and valid only

    [[nodiscard]] bool isWarning() const { return kind == Kind::expiringSoon || kind == Kind::expired; }
    friend bool operator==(const ConnectionStatus &, const ConnectionStatus &) = default;
};

// The YouTube tab: the connected channels with the state of their sign-in, the default account,
// the client-secret file, and connect, cancel and disconnect through the settings window's
// account model (which outlives the tab, so a running connection keeps its progress). Statuses
// are worked out against the clock each time the rows are brought up to date. GUI thread only; the
// settings and the account model must outlive it.
class AccountsSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window.")
    // Per channel: id, channelName, isDefault, statusText, statusWarning, accessibleLabel.
    Q_PROPERTY(lumvarde::ui::RecordListModel *accountRows READ accountRows CONSTANT)
    LUMVARDE_COMPUTED(bool, isBusy)
    LUMVARDE_COMPUTED(QString, progressText)
    LUMVARDE_COMPUTED(QString, failureText)
    LUMVARDE_COMPUTED(bool, clientSecretFound)
    LUMVARDE_COMPUTED(bool, canConnect)
    Q_PROPERTY(bool connectEnabled READ connectEnabled NOTIFY changed)
    Q_PROPERTY(bool showMissingHint READ showMissingHint NOTIFY changed)
    Q_PROPERTY(lumvarde::settings::ClientSecretPicker *clientSecret READ clientSecret CONSTANT)

public:
    using Clock = std::function<QDateTime()>;
    // Whether a connection may start, as YouTubeAccountModel::canConnect() says.
    using ConnectPolicy = std::function<bool()>;

    // No clock: the current time. No policy: the account model's own canConnect().
    AccountsSettingsModel(preferences::Settings *settings, publish::YouTubeAccountModel *youtubeModel,
                          std::optional<QString> clientSecretDestination, Clock clock = {},
                          ConnectPolicy canConnect = {}, QObject *parent = nullptr);

    [[nodiscard]] static ConnectionStatus
    connectionStatus(const preferences::YouTubeAccountDescriptor &account, const QDateTime &now);
    [[nodiscard]] static QString connectionStatusText(const ConnectionStatus &status);

    [[nodiscard]] bool connectEnabled() const { return !isBusy() && canConnect(); }
    [[nodiscard]] bool showMissingHint() const { return !isBusy() && !canConnect(); }
    [[nodiscard]] ClientSecretPicker *clientSecret() const { return m_picker; }
    [[nodiscard]] ui::RecordListModel *accountRows() const { return m_accountRows; }

    Q_INVOKABLE void connectAccount();
    Q_INVOKABLE void cancel();
    // Both are ignored while a connection or disconnection runs.
    Q_INVOKABLE void setDefault(const QString &accountId);
    Q_INVOKABLE void disconnectAccount(const QString &accountId);

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] QList<QVariantMap> accountRecords() const;

    QPointer<preferences::Settings> m_settings;
    QPointer<publish::YouTubeAccountModel> m_youtube;
    Clock m_clock;
    ConnectPolicy m_canConnect;
    ClientSecretPicker *m_picker;
    ui::RecordListModel *m_accountRows;
};

} // namespace lumvarde::settings
