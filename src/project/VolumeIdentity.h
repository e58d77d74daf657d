#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lumvarde::project::VolumeIdentity {

// Where the system describes its mounts and names its filesystems; tests point these elsewhere.
struct SystemTables
{
    QString mountInfo = QStringLiteral("/proc/self/mountinfo");
    QString byUuid = QStringLiteral("/dev/disk/by-uuid");
    // Where removable disks are mounted; a disk's folder there goes away when it is unplugged.
    QStringList mediaRoots = {QStringLiteral("/media"), QStringLiteral("/run/media"), QStringLiteral("/mnt")};
};

// The system's own tables are read once and kept until the kernel reports a mount or an unmount
// (a watcher thread polls the mount table); tables pointed elsewhere are read on every call. Both
// functions may run on any thread; call them off the GUI thread, as the first call reads the
// tables.
//
// The UUID of the filesystem that holds the file: the mount of the file's device is looked up in
// the mount table, and its source device in the filesystem-UUID links. None for a file that does
// not exist and for filesystems without a UUID (tmpfs, overlays, network mounts).
[[nodiscard]] std::optional<QString> volumeUUID(const QString &path, const SystemTables &tables = {});

// Whether a missing path may only be on a disk that is not connected now: it lies in a removable
// disk's place (under one of the media roots) and no mount there holds it. False for a path that
// exists and for a path whose disk is mounted (there it is really gone).
[[nodiscard]] bool isOnAbsentVolume(const QString &path, const SystemTables &tables = {});

} // namespace lumvarde::project::VolumeIdentity
