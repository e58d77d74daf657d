/*
 * Builds the list of connected YouTube channels, with the state of each sign-in, and passes
 * connect, cancel, default and disconnect on to the account model or the settings. Signals from
 * the publishing preferences and the account model all end in one changed(), which rebuilds the
 * rows and tells QML to read the computed properties again. The actions don't touch the rows
 * themselves: a new default is written to the preferences and comes back through their signal.
 * Settings and account model are held as guarded pointers, so most methods test them before use.
 */
#include "settings/AccountsSettings.h"

#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "publish/YouTubeAccountModel.h"

#include <QCoreApplication>
#include <QVariantMap>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::settings {

namespace {

// Seven days: 7 × 86,400.
constexpr qint64 kTokenLifetimeSeconds = 604'800;
// A double, so that the division in connectionStatus() keeps the part of a day that std::ceil then
// rounds up.
constexpr double kDaySeconds = 86'400.0;

QString trAccounts(const char *text)
{
    return QCoreApplication::translate("AccountsSettingsTab", text);
}

} // namespace

AccountsSettingsModel::AccountsSettingsModel(preferences::Settings *settings,
                                             publish::YouTubeAccountModel *youtubeModel,
                                             std::optional<QString> clientSecretDestination, Clock clock,
                                             ConnectPolicy canConnect, QObject *parent)
    : QObject(parent), m_settings(settings), m_youtube(youtubeModel),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })),
      m_canConnect(std::move(canConnect)),
      m_picker(new ClientSecretPicker(settings, std::move(clientSecretDestination), this)),
      m_accountRows(new ui::RecordListModel({u"id"_s, u"channelName"_s, u"isDefault"_s, u"statusText"_s,
                                             u"statusWarning"_s, u"accessibleLabel"_s},
                                            u"id"_s, this))
{
    // The fallback captures a copy of the guarded pointer, not this. Once the account model is
    // gone it reads as null and the answer is no. After this step m_canConnect is callable, which
    // canConnect() relies on, as calling an empty std::function throws.
    if (!m_canConnect) {
        m_canConnect = [youtube = m_youtube] { return youtube && youtube->canConnect(); };
    }
    // Needs non-null settings: unlike the later methods, the constructor doesn't test the pointer.
    preferences::PublishingPreferences *publishing = m_settings->publishing();
    connect(publishing, &preferences::PublishingPreferences::youtubeAccountsChanged, this,
            &AccountsSettingsModel::changed);
    connect(publishing, &preferences::PublishingPreferences::selectedYouTubeAccountIdChanged, this,
            &AccountsSettingsModel::changed);
    connect(publishing, &preferences::PublishingPreferences::youtubeClientSecretPathChanged, this,
            &AccountsSettingsModel::changed);
    connect(m_youtube, &publish::YouTubeAccountModel::stateChanged, this, &AccountsSettingsModel::changed);
    connect(m_youtube, &publish::YouTubeAccountModel::messageChanged, this, &AccountsSettingsModel::changed);
    // Connected here, before a caller can connect to changed(). Direct connections run in the
    // order they were made, so later listeners already find the new rows.
    connect(this, &AccountsSettingsModel::changed, this,
            [this] { m_accountRows->setRecords(accountRecords()); });
    // No signal has fired yet, so the first rows are filled in by hand.
    m_accountRows->setRecords(accountRecords());
}

// The order of the tests decides: a token marked invalid is expired whatever its date, and a
// missing date is settled before any arithmetic uses it. Passing now in keeps the result
// independent of the system clock.
ConnectionStatus AccountsSettingsModel::connectionStatus(const preferences::YouTubeAccountDescriptor &account,
                                                         const QDateTime &now)
{
    if (account.tokenInvalid.value_or(false))
        return {ConnectionStatus::Kind::expired};
    if (!account.connectedAt)
        return {ConnectionStatus::Kind::dateUnknown};
    const QDateTime expiry = account.connectedAt->addSecs(kTokenLifetimeSeconds);
    // Counted in milliseconds and as a double, so that a fraction of a second before the expiry
    // still counts as time left.
    const double left = double(now.msecsTo(expiry)) / 1000.0;
    // Part of a day counts as a whole one. Connected 6 days and 1 hour ago leaves 82,800 s, or
    // 0.96 days, which rounds up to 1: expiringSoon. After 2 days and 12 hours, 4.5 days become 5:
    // valid. At the expiry or later the result is 0 or less, and the sign-in counts as connected.
    const double days = std::ceil(left / kDaySeconds);
    if (days < 1)
        return {ConnectionStatus::Kind::connected};
    if (days == 1)
        return {ConnectionStatus::Kind::expiringSoon, 1};
    return {ConnectionStatus::Kind::valid, int(days)};
}

QString AccountsSettingsModel::connectionStatusText(const ConnectionStatus &status)
{
    switch (status.kind) {
    case ConnectionStatus::Kind::expired:
        return trAccounts("Expired: reconnect");
    case ConnectionStatus::Kind::connected:
        //: YouTube account row: connected longer than a test-mode token is sure to last, and its
        //: last refresh did not fail
        return trAccounts("Connected");
    case ConnectionStatus::Kind::dateUnknown:
        return trAccounts("Connection date unknown: reconnecting recommended");
    case ConnectionStatus::Kind::expiringSoon:
    case ConnectionStatus::Kind::valid:
        return trAccounts("Connected: expires in %1 days").arg(status.days);
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers
    // that check enum switches can report a kind added later.
    return {};
}

QList<QVariantMap> AccountsSettingsModel::accountRecords() const
{
    QList<QVariantMap> rows;
    if (!m_settings)
        return rows;
    // Read once, so that all rows are measured against the same moment.
    const QDateTime now = m_clock();
    const std::optional<QUuid> selected = m_settings->publishing()->selectedYouTubeAccountId();
    for (const preferences::YouTubeAccountDescriptor &account : m_settings->publishing()->youtubeAccounts()) {
        // With no account selected, no row is the default.
        const bool isDefault = selected && *selected == account.id;
        const ConnectionStatus status = connectionStatus(account, now);
        const QString statusText = connectionStatusText(status);
        // Both values go into one arg() call, which replaces the markers in a single pass. With
        // chained calls, a channel name containing "%2" would be taken for the second marker.
        const QString label = isDefault
                                  ? trAccounts("%1, default account, %2").arg(account.channelName, statusText)
                                  : account.channelName + u", "_s + statusText;
        rows.append(QVariantMap{{u"id"_s, account.id.toString(QUuid::WithoutBraces)},
                                {u"channelName"_s, account.channelName},
                                {u"isDefault"_s, isDefault},
                                {u"statusText"_s, statusText},
                                {u"statusWarning"_s, status.isWarning()},
                                {u"accessibleLabel"_s, label}});
    }
    return rows;
}

bool AccountsSettingsModel::isBusy() const
{
    return m_youtube && m_youtube->state().isBusy();
}

QString AccountsSettingsModel::progressText() const
{
    if (!isBusy())
        return {};
    // A message from the account model takes precedence over the general wording for its state.
    if (const auto &message = m_youtube->message())
        return *message;
    switch (m_youtube->stateKind()) {
    case publish::YouTubeAccountModel::StateKind::Disconnecting:
        return trAccounts("Disconnecting…");
    case publish::YouTubeAccountModel::StateKind::Verifying:
        return trAccounts("Verifying channel…");
    case publish::YouTubeAccountModel::StateKind::Connecting:
        return trAccounts("Waiting for browser confirmation…");
    default:
        return trAccounts("Connecting…");
    }
}

QString AccountsSettingsModel::failureText() const
{
    if (!m_youtube || m_youtube->stateKind() != publish::YouTubeAccountModel::StateKind::Failed)
        return {};
    return m_youtube->failureText();
}

// Resolved anew at each call rather than cached, and it needs the settings but no account model.
bool AccountsSettingsModel::clientSecretFound() const
{
    return m_settings &&
           publish::YouTubeAccountModel::resolveClientSecretURL(*m_settings->publishing()).has_value();
}

bool AccountsSettingsModel::canConnect() const
{
    return m_canConnect();
}

void AccountsSettingsModel::connectAccount()
{
    // Tested again here, so a call that arrives after the state has changed doesn't start a second
    // connection.
    if (m_youtube && connectEnabled())
        m_youtube->startConnect();
}

void AccountsSettingsModel::cancel()
{
    if (m_youtube)
        m_youtube->cancel();
}

void AccountsSettingsModel::setDefault(const QString &accountId)
{
    // Takes the form accountRecords() writes, without braces. Text that isn't a UUID parses to a
    // null id, which the next test turns away.
    const QUuid id(accountId);
    if (isBusy() || id.isNull() || !m_settings)
        return;
    m_settings->publishing()->setSelectedYouTubeAccountId(id);
}

void AccountsSettingsModel::disconnectAccount(const QString &accountId)
{
    const QUuid id(accountId);
    if (isBusy() || id.isNull() || !m_youtube)
        return;
    m_youtube->disconnect(id);
}

} // namespace lumvarde::settings

#include "moc_AccountsSettings.cpp"
