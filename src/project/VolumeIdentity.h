#pragma once

#include <QString>

#include <optional>

namespace lumvarde::project::VolumeIdentity {

// Where the system describes its mounts and names its filesystems; tests point these elsewhere.
struct SystemTables
{
    QString mountInfo = QStringLiteral("/proc/self/mountinfo");
    QString byUuid = QStringLiteral("/dev/disk/by-uuid");
};

// The UUID of the filesystem that holds the file: the mount of the file's device is looked up in
// the mount table, and its source device in the filesystem-UUID links. None for a file that does
// not exist and for filesystems without a UUID (tmpfs, overlays, network mounts).
[[nodiscard]] std::optional<QString> volumeUUID(const QString &path, const SystemTables &tables = {});

} // namespace lumvarde::project::VolumeIdentity
