/*
 * Reads and edits the consent list, a flat list of strings in which "v4|provider|origin" allows a
 * destination and a marker, "subtitles|" plus that entry, extends it to subtitles. A marker counts
 * only directly behind its entry, so the editing functions place or remove the two together. They
 * work on copies and return the new list; storing it is up to the caller.
 */
#include "preferences/ConsentList.h"

using namespace Qt::StringLiterals;

namespace lumvarde::preferences::consentlist {

namespace {

const QString kSubtitleMarkerPrefix = u"subtitles|"_s;

// Splits at "|" into at most three pieces, dropping empty ones; the third piece keeps the rest.
QStringList splitConsentEntry(const QString &entry)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < entry.size(); ++i) {
        if (entry[i] != u'|')
            continue;
        const bool appended = i > start;
        if (appended)
            pieces.append(entry.mid(start, i - start));
        start = i + 1;
        // After two pieces the rest stays whole, so "v4|local|a|b" gives "v4", "local" and "a|b".
        if (appended && pieces.size() == 2)
            break;
    }
    if (start < entry.size())
        pieces.append(entry.mid(start));
    return pieces;
}

} // namespace

QString subtitleMarker(const QString &entry)
{
    return kSubtitleMarkerPrefix + entry;
}

QList<assistant::AssistantDestination> destinations(const QStringList &list)
{
    QList<assistant::AssistantDestination> result;
    for (const QString &element : list) {
        const QStringList pieces = splitConsentEntry(element);
        // Markers begin with "subtitles" and therefore never pass as destinations.
        if (pieces.size() == 3 && pieces[0] == u"v4"_s)
            result.append({pieces[1], pieces[2]});
    }
    return result;
}

QStringList subtitleEntries(const QStringList &list)
{
    QStringList entries;
    // Stops one short of the end, since the last element has no successor that could be its
    // marker.
    for (qsizetype i = 0; i + 1 < list.size(); ++i) {
        if (list[i + 1] == subtitleMarker(list[i]))
            entries.append(list[i]);
    }
    return entries;
}

QStringList withoutOrphanedSubtitleMarkers(const QStringList &list)
{
    QStringList kept;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString &element = list[i];
        // Compares with the neighbour in the original list. In entry, marker, marker the second
        // marker follows a marker instead of its entry and is dropped.
        if (!element.startsWith(kSubtitleMarkerPrefix) || (i > 0 && element == subtitleMarker(list[i - 1])))
            kept.append(element);
    }
    return kept;
}

QStringList granting(QStringList list, const QString &entry, bool subtitles)
{
    if (!list.contains(entry))
        list.append(entry);
    if (subtitles) {
        const QString marker = subtitleMarker(entry);
        // Old copies of the marker are removed first, wherever they stand, so exactly one remains,
        // right behind the entry.
        list.removeAll(marker);
        list.insert(list.indexOf(entry) + 1, marker);
    }
    return list;
}

QStringList withdrawing(QStringList list, const QString &entry)
{
    const QString marker = subtitleMarker(entry);
    list.removeIf([&](const QString &element) { return element == entry || element == marker; });
    return list;
}

QStringList withdrawingProvider(QStringList list, const QString &provider)
{
    // The closing bar keeps "local" from also matching a provider such as "local2".
    const QString entryPrefix = u"v4|"_s + provider + u'|';
    const QString markerPrefix = subtitleMarker(entryPrefix);
    list.removeIf([&](const QString &element) {
        return element.startsWith(entryPrefix) || element.startsWith(markerPrefix);
    });
    return list;
}

QStringList keepingOnlyImageGenEntry(const QStringList &list, const QString &entry)
{
    const QString marker = subtitleMarker(entry);
    QStringList kept;
    for (const QString &element : list) {
        // Entries and markers of other providers pass both tests and keep their order.
        if (element.startsWith(u"v4|imagegen|"_s) && element != entry)
            continue;
        if (element.startsWith(u"subtitles|v4|imagegen|"_s) && element != marker)
            continue;
        kept.append(element);
    }
    return kept;
}

} // namespace lumvarde::preferences::consentlist
