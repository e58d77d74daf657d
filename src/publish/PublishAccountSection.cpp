/*
 * Computes the account header and channel picker from the publishing preferences on each call,
 * storing nothing itself. The picker appears from two accounts on; below that the header relies on
 * the connected channel. Missing settings read as no account.
 */
#include "publish/PublishAccountSection.h"

#include "execution/EngineFailurePresentation.h"
#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "publish/PublishTexts.h"
#include "publish/PublishViewModel.h"

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

QString PublishAccountSection::status() const
{
    if (settings()) {
        const preferences::PublishingPreferences *publishing = settings()->publishing();
        const qsizetype count = publishing->youtubeAccounts().size();
        if (count >= 2)
            return PublishViewModel::tr("%1 accounts connected").arg(count);
        // With fewer than two accounts the channel decides, not the count: one listed account
        // without a connected channel still reads as not connected.
        if (const std::optional<QString> channel = publishing->youtubeConnectedChannel())
            return *channel;
    }
    return PublishViewModel::tr("No YouTube account connected");
}

bool PublishAccountSection::connected() const
{
    if (!settings())
        return false;
    const preferences::PublishingPreferences *publishing = settings()->publishing();
    // This is the same test status() makes, so the two must change together or the header
    // contradicts itself.
    return publishing->youtubeAccounts().size() >= 2 || publishing->youtubeConnectedChannel().has_value();
}

bool PublishAccountSection::showPicker() const
{
    return settings() && settings()->publishing()->youtubeAccounts().size() >= 2;
}

QStringList PublishAccountSection::names() const
{
    QStringList names;
    if (settings()) {
        for (const preferences::YouTubeAccountDescriptor &account :
             settings()->publishing()->youtubeAccounts())
            names.append(account.channelName);
    }
    return names;
}

int PublishAccountSection::index() const
{
    if (!settings() || !model() || !model()->selectedUploadAccountId())
        return -1;
    // Positions follow the order names() uses, so the index fits the picker's rows.
    const preferences::YouTubeAccounts accounts = settings()->publishing()->youtubeAccounts();
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        if (accounts.at(i).id == *model()->selectedUploadAccountId())
            return static_cast<int>(i);
    }
    // The selected id is not among the accounts, so no row is current.
    return -1;
}

} // namespace lumvarde::publish

#include "moc_PublishAccountSection.cpp"
