/*
 * Converts the list of connected channels between typed records, the JSON bytes kept in the
 * settings and the variant maps handed to QML. Encoder and decoder must agree on key names, value
 * types and the date origin, or stored lists become unreadable or their dates shift. Decoding is
 * all or nothing: one bad record rejects the whole list, which the preference codec then turns
 * into no accounts.
 */
#include "preferences/YouTubeAccounts.h"

#include "preferences/UuidText.h"
#include "support/JsonRead.h"
#include "support/Paths.h"

#include <QVariantMap>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::preferences {

namespace {

const QDateTime &accountReferenceDate()
{
    // Fixed to UTC so that stored seconds mean the same instant in whatever time zone they are
    // read back.
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

} // namespace

QByteArray encodeYouTubeAccounts(const YouTubeAccounts &accounts)
{
    nlohmann::json array = nlohmann::json::array();
    for (const auto &account : accounts) {
        nlohmann::json record{{"id", canonicalUuidText(account.id).toStdString()},
                              {"channelName", account.channelName.toStdString()},
                              {"keychainAccount", account.keychainAccount.toStdString()}};
        // An unset optional leaves its key out. Dividing by 1000.0 keeps the milliseconds: 1500 ms
        // after the reference is stored as 1.5.
        if (account.connectedAt)
            record["connectedAt"] = double(accountReferenceDate().msecsTo(*account.connectedAt)) / 1000.0;
        if (account.tokenInvalid)
            record["tokenInvalid"] = *account.tokenInvalid;
        array.push_back(std::move(record));
    }
    // The replace handler substitutes invalid UTF-8, where the default one would throw.
    return QByteArray::fromStdString(array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<YouTubeAccounts> decodeYouTubeAccounts(const QByteArray &data)
{
    const auto parsed = support::jsonread::parseOrDiscard(data);
    if (parsed.is_discarded() || !parsed.is_array())
        return std::nullopt;
    YouTubeAccounts accounts;
    for (const auto &record : parsed) {
        if (!record.is_object())
            return std::nullopt;
        const auto idText = support::jsonread::stringAt(record, "id");
        const auto channelName = support::jsonread::stringAt(record, "channelName");
        const auto keychainAccount = support::jsonread::stringAt(record, "keychainAccount");
        const auto id = idText ? parseUuid(*idText) : std::nullopt;
        if (!id || !channelName || !keychainAccount)
            return std::nullopt;
        YouTubeAccountDescriptor account{*id, *channelName, *keychainAccount, std::nullopt, std::nullopt};
        // A missing key and an explicit null both leave the field unset; another type rejects the
        // list.
        if (const auto it = record.find("connectedAt"); it != record.end() && !it->is_null()) {
            if (!it->is_number())
                return std::nullopt;
            // Rounding, not truncating, restores the exact millisecond when the product lands just
            // below a whole number.
            account.connectedAt =
                accountReferenceDate().addMSecs(qint64(std::llround(it->get<double>() * 1000.0)));
        }
        if (const auto it = record.find("tokenInvalid"); it != record.end() && !it->is_null()) {
            if (!it->is_boolean())
                return std::nullopt;
            account.tokenInvalid = it->get<bool>();
        }
        accounts.append(account);
    }
    return accounts;
}

// Only composes the path, so a filled result does not show that the file exists.
std::optional<QString> youtubeClientSecretDefaultURL()
{
    return support::paths::appDataDir() + u"/client_secret.json"_s;
}

QVariantList preferenceVariant(const YouTubeAccounts &accounts)
{
    QVariantList list;
    for (const auto &account : accounts) {
        QVariantMap map{{u"id"_s, canonicalUuidText(account.id)},
                        {u"channelName"_s, account.channelName},
                        {u"keychainAccount"_s, account.keychainAccount}};
        // QML gets a date value here, not the stored seconds.
        if (account.connectedAt)
            map.insert(u"connectedAt"_s, *account.connectedAt);
        if (account.tokenInvalid)
            map.insert(u"tokenInvalid"_s, *account.tokenInvalid);
        list.append(map);
    }
    return list;
}

} // namespace lumvarde::preferences
