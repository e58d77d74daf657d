#pragma once

#include "execution/Job.h"
#include "execution/Run.h"
#include "preferences/YouTubeAccounts.h"
#include "publish/YouTubeTokenStore.h"

#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace lumvarde::preferences {
class Settings;
}

namespace lumvarde::publish {

// The channel's token as a private file for one engine step, with the keyring entry it came from,
// or why there is none.
class ChannelTokenFile
{
public:
    QString path;
    QString keychainAccount;
    std::optional<QUuid> accountId;
    std::optional<QString> refusal;

    // Writes the token of `account` (the single stored one when none) into a private file. No
    // file is left when the run of `guard` was withdrawn meanwhile. Never throws.
    static QCoro::Task<ChannelTokenFile>
    materialize(std::optional<preferences::YouTubeAccountDescriptor> account,
                std::shared_ptr<YouTubeTokenKeychain> keychain, execution::RunGuard guard);
    // Keeps a token the engine refreshed during the step; the one stored before still stands when
    // that fails. Never throws.
    static QCoro::Task<> persist(QString path, QString keychainAccount,
                                 std::shared_ptr<YouTubeTokenKeychain> keychain);
    // A failed step is logged; a refused token refresh marks the channel's sign-in as expired, a
    // step that succeeded with the channel's token clears that mark.
    static void noteStepEnd(const execution::Job::State &ended, const std::optional<QUuid> &accountId,
                            preferences::Settings &settings, const char *step);
};

} // namespace lumvarde::publish
