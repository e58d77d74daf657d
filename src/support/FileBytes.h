#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Whole-file reads that keep the system's error number, for readers whose rules differ between
// "no such file" and every other failure.
namespace lumvarde::support {

struct FileBytes
{
    std::optional<QByteArray> bytes; // none when the read failed
    int error = 0;                   // errno of the failure, 0 on success and on a refusal
    QString refusal;                 // why the file was refused unread (a pipe, a device, too large)

    [[nodiscard]] bool isMissing() const;
    [[nodiscard]] QString errorText() const;
};

// Reads the whole file (following a symbolic link) as a project file: only a regular file, never
// waiting on a pipe, up to the cap of a cut. Reads the disk: call off the GUI thread.
[[nodiscard]] FileBytes readFileBytes(const QString &path);

// The item at `path` itself, not following a final symbolic link: 0 when it exists, else errno.
[[nodiscard]] int lstatError(const QString &path, bool *isSymlink = nullptr);

// The system's text for an error number.
[[nodiscard]] QString errorText(int error);

} // namespace lumvarde::support
