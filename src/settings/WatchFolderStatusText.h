#pragma once

#include "projects/FolderWatcher.h"

#include <QString>

#include <functional>

namespace lumvarde::settings {

// The one status line of the watch folder, shown in the settings and at the foot of the project
// sidebar. For `watching` and `unreachable` the folder comes from the watcher's status, so the
// line names the folder actually watched even while the setting is being changed.
class WatchFolderStatusText
{
public:
    using PathFormat = std::function<QString(const QString &path)>;

    // "Watching: …", "… is not reachable. …", "Not watching: …" or "No folder chosen yet.",
    // with `format` applied to the folder's path.
    [[nodiscard]] static QString line(const projects::FolderWatcher::Status &status,
                                      const QString &chosenPath, const PathFormat &format);

    // The path with a leading home folder written "~": the whole path, for the tooltip.
    [[nodiscard]] static QString tildePath(const QString &path, const QString &home);
    // The path as the line shows it: tildePath(), and from three components on only "…/" and the
    // last two ("/home/u/Videos/Inbox" → "…/Videos/Inbox"; "~/Movies" and "/srv/in" stay).
    [[nodiscard]] static QString shortPath(const QString &path, const QString &home);
};

} // namespace lumvarde::settings
