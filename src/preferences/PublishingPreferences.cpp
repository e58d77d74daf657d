/*
 * Works out the selected account's channel name from the account list and the selection, and
 * caches it. Assigning either runs a hook that looks the name up again and signals a difference.
 */
#include "preferences/PublishingPreferences.h"

namespace lumvarde::preferences {

PublishingPreferences::PublishingPreferences(std::shared_ptr<support::UserDefaults> store, QObject *parent)
    : PublishingPreferencesBase(std::move(store), parent)
{
    // Filled before the assignments below, so that the selection's hook finds the same name and
    // raises no signal.
    m_connectedChannel = selectedChannel();
    setSelectedYouTubeAccountId(m_selectedYouTubeAccountId);
    setYoutubeClientSecretPath(m_youtubeClientSecretPath);
}

std::optional<QString> PublishingPreferences::selectedChannel() const
{
    if (!m_selectedYouTubeAccountId)
        return std::nullopt;
    for (const auto &account : m_youtubeAccounts) {
        if (account.id == *m_selectedYouTubeAccountId)
            return account.channelName;
    }
    return std::nullopt;
}

void PublishingPreferences::updateConnectedChannel()
{
    // Names are compared, not accounts: moving between two accounts that share a channel name
    // signals nothing.
    const auto channel = selectedChannel();
    if (channel == m_connectedChannel)
        return;
    m_connectedChannel = channel;
    Q_EMIT youtubeConnectedChannelChanged();
}

void PublishingPreferences::youtubeAccountsAssigned(const YouTubeAccounts &)
{
    updateConnectedChannel();
}

void PublishingPreferences::selectedYouTubeAccountIdAssigned(const std::optional<QUuid> &)
{
    updateConnectedChannel();
}

} // namespace lumvarde::preferences

#include "moc_PublishingPreferences.cpp"
