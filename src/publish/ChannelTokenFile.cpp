/*
 * Brings a YouTube token out of the keychain into a file, writes such a file back, and turns the
 * way a job step ended into a valid or invalid mark on the account. The result of materialize()
 * carries the path, keychain account and account id that the other two functions take. Keychain
 * and token file errors come back in it as a refusal text, not as exceptions.
 */
#include "publish/ChannelTokenFile.h"

#include "preferences/Settings.h"
#include "publish/YouTubeAccountModel.h"
#include "support/KeychainHelper.h"
#include "support/Log.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

QCoro::Task<ChannelTokenFile>
ChannelTokenFile::materialize(std::optional<preferences::YouTubeAccountDescriptor> account,
                              std::shared_ptr<YouTubeTokenKeychain> keychain, execution::RunGuard guard)
{
    ChannelTokenFile token;
    // Without an account the general settings entry is read and accountId stays empty, so
    // noteStepEnd() marks no account.
    token.keychainAccount = account ? account->keychainAccount : u"settings.youtubeToken"_s;
    token.accountId = account ? std::optional<QUuid>(account->id) : std::nullopt;
    const QString keychainAccount = token.keychainAccount;
    try {
        QCoro::Task<QString> materializing = YouTubeTokenStore::materializeLater(keychainAccount, keychain);
        token.path = co_await std::move(materializing);
    } catch (const support::KeychainError &e) {
        token.refusal = u"Token unavailable: "_s + e.plainWords();
    } catch (const YouTubeTokenFileError &e) {
        token.refusal = u"Token unavailable: "_s + e.description;
    }
    // A path can come back with no file behind it; that counts as no token stored.
    if (!token.refusal && !QFileInfo::exists(token.path)) {
        YouTubeTokenStore::cleanup(token.path);
        token.path.clear();
        token.refusal = u"No YouTube token stored. Connect a channel in Settings › YouTube first."_s;
    }
    // The run may have ended during the co_await. The file is then removed, and the caller can get
    // an empty path with no refusal.
    if (!guard.still()) {
        YouTubeTokenStore::cleanup(token.path);
        token.path.clear();
    }
    co_return token;
}

QCoro::Task<> ChannelTokenFile::persist(QString path, QString keychainAccount,
                                        std::shared_ptr<YouTubeTokenKeychain> keychain)
{
    // A failed write-back is swallowed, so the caller never learns of it.
    try {
        QCoro::Task<> persisting = YouTubeTokenStore::persistLater(path, keychainAccount, keychain);
        co_await std::move(persisting);
    } catch (...) {
    }
}

void ChannelTokenFile::noteStepEnd(const execution::Job::State &ended, const std::optional<QUuid> &accountId,
                                   preferences::Settings &settings, const char *step)
{
    if (ended.kind() == execution::Job::StateKind::Succeeded) {
        if (accountId)
            YouTubeAccountModel::markTokenValid(*settings.publishing(), *accountId);
        return;
    }
    // Any other ending says nothing about the token, so the account's mark stays as it was.
    if (ended.kind() != execution::Job::StateKind::Failed || !ended.error())
        return;
    const QString description = ended.error()->description();
    qCCritical(Log::engine()) << step << "failed:" << Log::priv(description);
    if (accountId && YouTubeAccountModel::isTokenRefreshFailure(description))
        YouTubeAccountModel::markTokenInvalid(*settings.publishing(), *accountId);
}

} // namespace lumvarde::publish
