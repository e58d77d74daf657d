#pragma once

#include "support/EditFolder.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumvarde::publish {

// The stamp of an edit folder's cut (the SHA-256 of its file) and whether a picture of the folder
// was made for the cut on disk: a picture of an earlier cut may still show what the cut removed
// since. Reads small files of the folder on the calling thread.
class CutStamp
{
public:
    // The cut, else the cut under its old name, whichever exists; none without a cut.
    [[nodiscard]] static std::optional<QString> cutPath(const support::EditFolder &folder);
    // The bytes of the cut (of the cut under its old name where only that exists); none when
    // unreadable or missing.
    [[nodiscard]] static std::optional<QByteArray> cutBytes(const support::EditFolder &folder);
    // The SHA-256 of the same file as 64 lower-case hexadecimal digits.
    [[nodiscard]] static std::optional<QString> of(const support::EditFolder &folder);
    // The cut stamp recorded in thumbnail.json for the picture, or none.
    [[nodiscard]] static std::optional<QString> recordedFor(const QString &picture,
                                                            const support::EditFolder &folder);
    // Whether the picture may show another state of the cut than the one on disk: its stamp
    // differs from the cut's, or, unstamped, the cut has a removed or redacted passage. Fails
    // towards true.
    [[nodiscard]] static bool madeForAnotherCut(const QString &picture, const support::EditFolder &folder);
    // The same, or the picture is older than the cut.
    [[nodiscard]] static bool staleForCut(const QString &picture, const support::EditFolder &folder);
};

} // namespace lumvarde::publish
