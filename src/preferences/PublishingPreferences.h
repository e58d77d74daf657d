#pragma once

#include "preferences/PublishingPreferencesBase.h"

namespace lumvarde::preferences {

// Export and publishing: the publish phase, the automatic export's choices and the connected
// YouTube channels with the one selected for uploads.
class PublishingPreferences : public lumvarde::preferences::PublishingPreferencesBase
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QVariant youtubeConnectedChannel READ youtubeConnectedChannelVariant NOTIFY
                   youtubeConnectedChannelChanged)

public:
    // Rewrites the stored account selection and client-secret path in their canonical form (an
    // unreadable one is removed).
    explicit PublishingPreferences(std::shared_ptr<support::UserDefaults> store, QObject *parent = nullptr);

    // The channel name of the selected account; none when nothing is selected or no account
    // matches (the first match wins).
    [[nodiscard]] std::optional<QString> youtubeConnectedChannel() const { return m_connectedChannel; }

Q_SIGNALS:
    void youtubeConnectedChannelChanged();

protected:
    void youtubeAccountsAssigned(const YouTubeAccounts &previous) override;
    void selectedYouTubeAccountIdAssigned(const std::optional<QUuid> &previous) override;

private:
    [[nodiscard]] std::optional<QString> selectedChannel() const;
    void updateConnectedChannel();
    [[nodiscard]] QVariant youtubeConnectedChannelVariant() const
    {
        return preferenceVariant(m_connectedChannel);
    }

    std::optional<QString> m_connectedChannel;
};

} // namespace lumvarde::preferences
