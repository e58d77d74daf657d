/*
 * Finds, saves and suggests the episode number of an edit folder. resolve() asks numberForKey()
 * for two JSON files in turn, then parses the folder's name with fromStem(), stopping at the first
 * number. store() writes or deletes the first of those files, so a later resolve() sees its
 * effect. suggestion() reads a separate series file through the same readJson(). Unread bytes,
 * broken JSON and unusable values all end as the same empty optional, so a caller cannot tell them
 * apart.
 */
#include "thumbnails/EpisodeNumber.h"

#include "support/EditFolder.h"
#include "support/JsonRead.h"
#include "support/JsonWholeNumber.h"
#include "support/Paths.h"
#include "support/ProjectFile.h"

#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <limits>

using namespace Qt::StringLiterals;

namespace lumvarde::thumbnails::EpisodeNumber {

namespace {

// Entries must be lower case: fromStem() lowers the name's letters before comparing them exactly.
const QStringList &knownPrefixes()
{
    static const QStringList prefixes{u"clip"_s, u"ep"_s, u"folge"_s};
    return prefixes;
}

std::optional<nlohmann::json> readJson(const QString &path)
{
    const std::optional<QByteArray> bytes =
        support::projectfile::readOrNone(path, support::projectfile::record);
    if (!bytes)
        return std::nullopt;
    nlohmann::json value = support::jsonread::parseOrDiscard(*bytes);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// True for an empty text too, so the caller tests for emptiness first.
bool isLettersOnly(const QString &text)
{
    for (const QChar c : text) {
        if (!c.isLetter())
            return false;
    }
    return true;
}

bool isSeparator(QChar c)
{
    return c == u'-' || c == u'_' || c == u' ' || c == u'.';
}

} // namespace

std::optional<int> numberForKey(const char *key, const QString &file)
{
    const std::optional<nlohmann::json> document = readJson(file);
    if (!document || !document->is_object())
        return std::nullopt;
    const auto value = document->find(key);
    if (value == document->end())
        return std::nullopt;
    const std::optional<int> number = support::jsonWholeInt(*value);
    if (!number || *number < 1)
        return std::nullopt;
    return number;
}

std::optional<int> fromStem(const QString &stem, const QStringList &additionalPrefixes)
{
    qsizetype i = 0;
    // The whole run of letters is the prefix: "myep12" is judged by "myep", not by the "ep" inside
    // it.
    while (i < stem.size() && stem[i].isLetter())
        ++i;
    const QString prefix = stem.left(i).toLower();
    if (!prefix.isEmpty()) {
        bool allowed = knownPrefixes().contains(prefix);
        for (const QString &extra : additionalPrefixes) {
            const QString trimmed = extra.trimmed();
            if (!allowed && !trimmed.isEmpty() && isLettersOnly(trimmed) && trimmed.toLower() == prefix)
                allowed = true;
        }
        if (!allowed)
            return std::nullopt;
    }

    // The run of numeric characters must read as a decimal number: "ep١٢" is no episode.
    const qsizetype digitsStart = i;
    // isNumber() accepts more than 0 to 9, so "ep1²" gives the run "1²", refused below; a run of
    // ASCII digits alone would stop early and yield 1.
    while (i < stem.size() && stem[i].isNumber())
        ++i;
    const qsizetype digits = i - digitsStart;
    // Refuses a bare year such as "2024" and keeps the sum below at 999 or less, so it cannot
    // overflow.
    if (digits < 1 || digits > 3)
        return std::nullopt;
    int number = 0;
    for (qsizetype d = digitsStart; d < i; ++d) {
        const char16_t c = stem[d].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        number = number * 10 + int(c - u'0');
    }
    if (number < 1)
        return std::nullopt;

    // The rest: separators and at most one further group of digits ("ep12_2024", not "ep12_2024_05").
    int groups = 0;
    bool inGroup = false;
    for (; i < stem.size(); ++i) {
        const QChar c = stem[i];
        if (c.isNumber()) {
            // Counts a group at its first digit only; a separator ends it. "ep12_2024_05" reaches
            // 2 and is refused, while "ep12-" stays at 0 and gives 12.
            if (!inGroup)
                ++groups;
            inGroup = true;
        } else if (isSeparator(c)) {
            inGroup = false;
        } else {
            return std::nullopt;
        }
    }
    if (groups > 1)
        return std::nullopt;
    return number;
}

std::optional<int> resolve(const QString &editDir, const QStringList &manifestPrefixes)
{
    const support::EditFolder folder(editDir);
    // An episode.json with an unusable value, such as 0, counts as absent and the next source is
    // tried.
    if (const auto number = numberForKey("episode_nr", folder.file(support::EditFile::episode)))
        return number;
    if (const auto number = numberForKey("episode_nr", folder.file(support::EditFile::thumbnailRecord)))
        return number;
    return fromStem(QFileInfo(editDir).fileName(), manifestPrefixes);
}

bool store(std::optional<int> number, const QString &editDir)
{
    const QString path = support::EditFolder(editDir).file(support::EditFile::episode);
    // Clearing drops this source only: resolve() may still find a number in the thumbnail record
    // or the folder's name.
    if (!number) {
        QFile::remove(path);
        return true;
    }
    if (*number < 1)
        return false;
    const nlohmann::json document = {{"episode_nr", *number}};
    const std::string text = document.dump(2) + '\n';
    return !support::paths::writeFileAtomically(path, QByteArray::fromStdString(text)).has_value();
}

std::optional<int> suggestion(const QString &seriesJSON)
{
    const std::optional<nlohmann::json> document = readJson(seriesJSON);
    if (!document || !document->is_object())
        return std::nullopt;
    const auto episodes = document->find("episodes");
    if (episodes == document->end() || !episodes->is_array())
        return std::nullopt;
    std::optional<int> highest;
    // Checked before any number is read, so one entry that is no object, even the last, voids the
    // whole list.
    for (const nlohmann::json &entry : *episodes) {
        if (!entry.is_object())
            return std::nullopt;
    }
    for (const nlohmann::json &entry : *episodes) {
        const auto nr = entry.find("nr");
        if (nr == entry.end())
            continue;
        if (const std::optional<int> number = support::jsonWholeInt(*nr))
            highest = highest ? std::max(*highest, *number) : *number;
    }
    // Adding one to the largest int would overflow, which is undefined for signed numbers.
    if (!highest || *highest >= std::numeric_limits<int>::max())
        return std::nullopt;
    return *highest + 1;
}

QString badgeText(const QString &badgeTemplate, std::optional<int> number)
{
    if (!number)
        return {};
    QString badge = badgeTemplate;
    return badge.replace(u"{nr}"_s, QString::number(*number));
}

} // namespace lumvarde::thumbnails::EpisodeNumber
