#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace lumvarde::publish {

// thumbnail.json of an edit folder: the record the thumbnail steps write, tying a picture to the
// exact cut it was made for, and the user's choice among the candidates. Every write keeps the
// keys it does not know. Reads and writes small files on the calling thread.
class ThumbnailRecord
{
public:
    // What the record says about the user's choice.
    struct Choice
    {
        enum class Kind { none, cleared, picture } kind = Kind::none;
        // The file name, for a picture.
        QString name;
    };

    // The record as an object; none when missing, unreadable or no object.
    [[nodiscard]] static std::optional<nlohmann::json> read(const QString &editDir);
    // Writes the record atomically; false (with a log line) when it could not be written.
    static bool write(const QString &editDir, const nlohmann::json &record);
    // The choice the record names: only a file of the folder itself counts as a picture.
    [[nodiscard]] static Choice recordedChoice(const QString &editDir);
    // Writes the choice as "chosen" (the file name, or null for a cleared choice). An existing
    // record that is no object is left as it is; without a record none is made.
    static bool recordChosen(const std::optional<QString> &picture, const QString &editDir);
    // Makes the picked candidate the record's picture, with its own entry's keys.
    static bool recordPicked(const QString &candidate, const QString &editDir);
    // The cut stamp recorded for the picture (or for the composed picture over it), or none.
    [[nodiscard]] static std::optional<QString> cutStampOf(const QString &picture, const QString &editDir);
};

} // namespace lumvarde::publish
