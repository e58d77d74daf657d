#pragma once

#include "preferences/PreferenceCodec.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <optional>

namespace lumvarde::preferences {

// One connected YouTube channel. The tokens live in the Keychain under `keychainAccount`.
struct YouTubeAccountDescriptor
{
    QUuid id;
    QString channelName;
    QString keychainAccount;
    std::optional<QDateTime> connectedAt;
    std::optional<bool> tokenInvalid;

    friend bool operator==(const YouTubeAccountDescriptor &, const YouTubeAccountDescriptor &) = default;
};

using YouTubeAccounts = QList<YouTubeAccountDescriptor>;

// The stored form of the account list (a compact JSON array, dates in seconds since 1 January
// 2001) and its reading: none when the bytes are not an array of complete records.
[[nodiscard]] QByteArray encodeYouTubeAccounts(const YouTubeAccounts &accounts);
[[nodiscard]] std::optional<YouTubeAccounts> decodeYouTubeAccounts(const QByteArray &data);

// Where the client-secret picker keeps its copy: "client_secret.json" in the application's data
// folder (not created here).
[[nodiscard]] std::optional<QString> youtubeClientSecretDefaultURL();

// The list as QML sees it: one map per account, the identifier in its canonical text.
[[nodiscard]] QVariantList preferenceVariant(const YouTubeAccounts &accounts);

// Unreadable stored bytes count as no accounts.
template <> struct PreferenceCodec<YouTubeAccounts>
{
    static std::optional<YouTubeAccounts> stored(const support::UserDefaults &store, QStringView key)
    {
        if (const auto bytes = store.data(key))
            return decodeYouTubeAccounts(*bytes).value_or(YouTubeAccounts());
        return std::nullopt;
    }
    static void write(support::UserDefaults &store, QStringView key, const YouTubeAccounts &value)
    {
        store.setData(key, encodeYouTubeAccounts(value));
    }
};

} // namespace lumvarde::preferences
