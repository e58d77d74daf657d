#pragma once

#include <QString>
#include <QStringList>

// The engine's steps work in hidden folders beside their output, named "." + the output's or the
// step's name + "." + 8 random characters (".render.mp4.k2x9_q0a"), and hold a lock on each while
// they run. A step killed outright (kill -9, a crash, a power cut) leaves its folder behind, often
// gigabytes of half-made video; nobody holds its lock any more.
namespace lumvarde::support::workfolders {

// Whether a name has the shape of such a work folder.
[[nodiscard]] bool isWorkFolderName(const QString &name);

// Whether a name has the shape of a temporary file of an atomic write: ".<name>.<8 random
// characters>.tmp" (the engine's) or ".<name>.<UUID>.tmp" (the app's), and ".audio-<8
// characters>.tmp" (an older engine's decoded sound). Its writer holds a lock on it until the
// rename; a write killed outright leaves it unlocked.
[[nodiscard]] bool isTemporaryFileName(const QString &name);

// Removes the work folders and temporary files in `folder` that no running step or write holds:
// those of this account with that shape, not links. Returns the names removed. Touches the disk:
// call off the GUI thread.
QStringList removeStale(const QString &folder);

// Removes the temporary files of atomic writes of `fileName` in `folder` (".<fileName>.<…>.tmp")
// that nobody holds, whatever their age: what saves killed outright left. Call it where no write of
// that file can be starting (a write takes its lock only just after making its temporary), e.g.
// before the first one or on the one thread that writes it. Returns the names removed.
QStringList removeStaleTemporariesOf(const QString &folder, const QString &fileName);

} // namespace lumvarde::support::workfolders
