#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lumvarde::thumbnails {

// The pool of the user's canonical reference portraits: plain copies of picture files in one
// folder of the application's data, "$XDG_DATA_HOME/Lumvarde/portraits", shared by every project.
// A file belongs to the pool when its extension, in any case, is png, jpg, jpeg or webp. The pool
// is listed by file name, compared by character codes, so upper-case names come first.
//
// Stateless; the functions read the folder afresh on every call and never create it. Any thread.
namespace PortraitPool {

// Where the pool lives.
[[nodiscard]] QString directory();
[[nodiscard]] bool isPoolPicture(const QString &fileName);
// The pool's pictures in pool order; none when the folder cannot be listed (a missing folder
// included).
[[nodiscard]] std::optional<QStringList> pictures(const QString &folder);
// The reference portrait that goes without asking: the pool's picture when it holds exactly one,
// else none.
[[nodiscard]] std::optional<QString> soleReference(const QString &folder);

} // namespace PortraitPool

// The pool folder for code that must tell a missing data folder apart: none when no absolute data
// folder can be named (no absolute $XDG_DATA_HOME and no home).
[[nodiscard]] std::optional<QString> portraitPoolFolder();

} // namespace lumvarde::thumbnails
