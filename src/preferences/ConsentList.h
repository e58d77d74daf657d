#pragma once

#include "assistant/AssistantDestination.h"

#include <QList>
#include <QString>
#include <QStringList>

// The assistant consent list as the settings keep it ("settings.copilotCloudConsent"): one entry
// per allowed destination, AssistantDestination::key(), optionally followed directly by its
// subtitle marker "subtitles|" + entry, which also allows the English subtitles to go there. A
// marker anywhere else is an orphan and counts for nothing. Every function takes a list and
// answers a new one; none keeps state.
namespace lumvarde::preferences::consentlist {

[[nodiscard]] QString subtitleMarker(const QString &entry);
// The well-formed entries as destinations, in list order.
[[nodiscard]] QList<assistant::AssistantDestination> destinations(const QStringList &list);
// The entries that carry a valid marker, in list order.
[[nodiscard]] QStringList subtitleEntries(const QStringList &list);
[[nodiscard]] QStringList withoutOrphanedSubtitleMarkers(const QStringList &list);
// The list with the entry (appended when missing) and, with `subtitles`, its marker right after it.
[[nodiscard]] QStringList granting(QStringList list, const QString &entry, bool subtitles);
// The list without the entry and its marker.
[[nodiscard]] QStringList withdrawing(QStringList list, const QString &entry);
// The list without any entry or marker of the provider, whatever the origin.
[[nodiscard]] QStringList withdrawingProvider(QStringList list, const QString &provider);
// The list without the image-generation entries and markers of any endpoint but `entry`'s.
[[nodiscard]] QStringList keepingOnlyImageGenEntry(const QStringList &list, const QString &entry);

} // namespace lumvarde::preferences::consentlist
