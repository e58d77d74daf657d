#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::publish {

// The desktop-keyring side of a YouTube channel's token: the seam through which the token handover
// reaches the keyring, so tests can hand over tokens without one. Both calls throw KeychainError.
class YouTubeTokenKeychain
{
public:
    virtual ~YouTubeTokenKeychain() = default;
    [[nodiscard]] virtual std::optional<QString> get(const QString &account) = 0;
    virtual void set(const QString &token, const QString &account) = 0;
};

// The keyring through KeychainHelper. With the keyring left alone (a run that hosts tests, as the
// launch decides) it reads no token and stores nothing, so such a run never meets the user's
// channels.
class RealYouTubeTokenKeychain final : public YouTubeTokenKeychain
{
public:
    explicit RealYouTubeTokenKeychain(bool keyringLeftAlone);
    [[nodiscard]] std::optional<QString> get(const QString &account) override;
    void set(const QString &token, const QString &account) override;

private:
    bool m_leftAlone;
};

// Why the token file could not be made or read back; the text names the file's problem, never the
// token.
struct YouTubeTokenFileError
{
    QString description;
};

// Hands a channel's token to one engine step and takes the refreshed one back. The engine's YouTube
// steps read and rewrite the token through the file named by YOUTUBE_TOKEN_PATH; the token itself
// lives only in the keyring.
//
// Around every step:
//   1. materialize(); on a throw the step is not started;
//   2. the step runs with YOUTUBE_TOKEN_PATH set to the returned path;
//   3. when the step ended and the caller's run is still current, persist();
//   4. on every way out, cleanup() of each path it was given.
//
// Token files are "lumvarde-yt-token-<UUID>.json" in the private runtime folder
// (paths::privateTempDir(), 0700): each call gets a file of its own, created exclusively, never
// through a link, with mode 0600 before the first byte is written. Start-up removes any left by a
// run that died (removeLeftoverFiles), since no step can run then. GUI thread; the calls block only
// briefly.
namespace YouTubeTokenStore {

inline constexpr QStringView filePrefix = u"lumvarde-yt-token-";

// The path for one step's token file. With a stored token the file holds exactly its text; without
// one nothing is created (the engine's sign-in writes the file). Throws KeychainError from the
// keyring, or YouTubeTokenFileError when the private folder or the file cannot be had; nothing is
// left behind then.
[[nodiscard]] QString materialize(const QString &keychainAccount, YouTubeTokenKeychain &keychain);

// Stores the file's text back under the account when the file exists and is not blank, and always
// deletes the file. Throws YouTubeTokenFileError for a file that cannot be read as UTF-8, or the
// keyring's KeychainError; the stored token is never replaced by a blank or unreadable file.
void persist(const QString &path, const QString &keychainAccount, YouTubeTokenKeychain &keychain);

// materialize() and persist() on the keyring's worker thread, so a keyring that waits for its
// unlock prompt never holds the GUI thread; they throw on the caller's thread as those do.
[[nodiscard]] QCoro::Task<QString> materializeLater(QString keychainAccount,
                                                    std::shared_ptr<YouTubeTokenKeychain> keychain);
[[nodiscard]] QCoro::Task<> persistLater(QString path, QString keychainAccount,
                                         std::shared_ptr<YouTubeTokenKeychain> keychain);
// Runs `work` (keyring calls that may throw) on the keyring's worker thread and rethrows what it
// threw on the caller's thread.
[[nodiscard]] QCoro::Task<> onKeyringThread(std::function<void()> work);

// Deletes the file; a missing file or a failed deletion is ignored.
void cleanup(const QString &path);

// Deletes every token file of this user in `folder`, with the engine's half-written ones; returns
// how many. Only for start-up.
int removeLeftoverFiles(const QString &folder);

} // namespace YouTubeTokenStore

} // namespace lumvarde::publish
