#pragma once

#include <QString>

namespace lumvarde::app {

// Whether a path names a movie by its extension, in any letter case: the extension is looked up in
// the shared MIME database and counts when one of the types registered for it is a video type.
// Only the name is tested, never the content; a name without extension is never a movie.
[[nodiscard]] bool isMovieName(const QString &path);

} // namespace lumvarde::app
