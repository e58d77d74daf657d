#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Where the application keeps its files, and the file primitives every subsystem shares.
namespace lumvarde::support::paths {

// $XDG_CONFIG_HOME/Lumvarde: the settings suites.
[[nodiscard]] QString configDir();
// $XDG_DATA_HOME/Lumvarde: the projects index, remembered grants, installed models.
[[nodiscard]] QString appDataDir();
// $XDG_CACHE_HOME/Lumvarde.
[[nodiscard]] QString cacheDir();
// $XDG_STATE_HOME/Lumvarde/Logs: crash logs. Created 0700 by ensurePrivateDirectory().
[[nodiscard]] QString logsDir();

// The per-user folder for private temporary files: $XDG_RUNTIME_DIR/lumvarde, else
// /tmp/lumvarde-<uid>. Created 0700 on first use; a folder that exists but is not ours, is a
// symlink, or is open to others is refused (none), never used.
[[nodiscard]] std::optional<QString> privateTempDir();

// The folder that holds the running program's file. Read from the kernel's link to the program,
// so it stays right when that file is replaced or removed while the program runs (a reinstall).
[[nodiscard]] QString programDir();

// The application's resources: $LUMVARDE_RESOURCES, else share/lumvarde beside the executable's
// bin/ folder (the same in the build tree and in an install).
[[nodiscard]] QString resourcesDir();
// The bundled engine inside the resources.
[[nodiscard]] QString bundledEngineDir();

// Makes the folder with every missing parent. An existing folder is fine. Failures are swallowed:
// the caller finds out when it uses the folder. Safe to call from any thread.
void ensureDirectoryExists(const QString &path);

// Makes the folder (and parents) and then insists it is a real folder owned by this user with
// mode 0700, tightening the mode if needed. False when that cannot be had.
[[nodiscard]] bool ensurePrivateDirectory(const QString &path);

// The one key for a folder: absolute, cleaned, no trailing slash, symlinks resolved when the
// folder exists. Every lookup by folder goes through this, so "/p/a/../a/edit/" and "/p/a/edit"
// are the same folder.
[[nodiscard]] QString canonicalFolderPath(const QString &path);

// Whether `path` names a regular file (symlinks followed) with at least one byte.
[[nodiscard]] bool isNonEmptyFile(const QString &path);

// Whether `path` names a file the folder `folder` itself holds: a regular file with at least one
// byte, right in that folder, and not a link (a link in a received folder may lead anywhere).
// Judged from the status alone, so it never waits on a pipe. What leaves the computer is checked
// again where it is opened.
[[nodiscard]] bool isFolderFile(const QString &path, const QString &folder);

struct WriteOptions
{
    // Mode of a newly created file; an existing file keeps its mode.
    int mode = 0644;
    // When false, a folder that is itself a link is refused rather than written into; the folder is
    // held open while writing, so a link swapped in meanwhile is not followed either.
    bool folderMayBeLink = true;
};

// Writes the whole file atomically: a temporary file ".<name>.<UUID>.tmp" (upper-case UUID) in
// the same folder, flushed to disk, then renamed over the target. On failure the target is untouched, no
// temporary file remains, and the reason is returned.
[[nodiscard]] std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &data,
                                                         WriteOptions options = {});

// Moves an unreadable file aside as "<name>.unreadable-<UTC stamp>" so a rebuilt one can take its
// place without losing anything. Returns the new path, or none when the move failed.
[[nodiscard]] std::optional<QString> moveAsideUnreadable(const QString &path);

// Creates `path` as a new private file (0600; never through an existing file or link) holding
// `data`; false, with nothing left behind, when it could not be written whole.
[[nodiscard]] bool writeNewPrivateFile(const QString &path, const QByteArray &data);

// Creates a new private file (0600, O_EXCL, O_NOFOLLOW) in the given folder with a name that
// begins with `prefix` and ends with `suffix`, writes `data`, and returns its path.
[[nodiscard]] std::optional<QString> createPrivateFile(const QString &dir, const QString &prefix,
                                                       const QString &suffix, const QByteArray &data);

} // namespace lumvarde::support::paths
