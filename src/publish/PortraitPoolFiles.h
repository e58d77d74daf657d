#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lumvarde::publish {

// The files of the portrait pool: plain copies of the user's pictures under their own names in one
// folder, without an index. Which files belong to it is PortraitPool::isPoolPicture's rule; other
// files in the folder are left alone and not listed. Error texts are the
// pick view's own, ready to show. Plain file operations; any thread.
namespace PortraitPoolFiles {

// Pool order: by file name, compared by character codes, so "B.png" comes before "a.png".
[[nodiscard]] bool poolOrder(const QString &a, const QString &b);

struct Folder
{
    std::optional<QString> path;
    std::optional<QString> error;
};
// The folder at `location`, created with its parents when missing.
[[nodiscard]] Folder ensure(const std::optional<QString> &location);

struct Listing
{
    // Full paths in pool order.
    QStringList files;
    std::optional<QString> error;
};
[[nodiscard]] Listing list(const QString &folder);

// Copies each file into the folder under its own name, replacing a pool file of that name only
// once the new copy is whole. A file that already is the pool file is left as it is. Returns one
// note ("<name>: <reason>") per file that could not be copied; the others are copied.
[[nodiscard]] QStringList add(const QString &folder, const QStringList &files);

// The error line for the notes of add().
[[nodiscard]] QString copyFailureText(const QStringList &notes);

} // namespace PortraitPoolFiles

} // namespace lumvarde::publish
