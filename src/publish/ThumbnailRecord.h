#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace lumvarde::publish {

// thumbnail.json of an edit folder: the record the thumbnail steps write, tying a picture to the
// exact cut it was made for, the user's choice among the candidates, and what the user gave the
// pick to work with (the reference portrait, the overlay's badge and side). Every write keeps the
// keys it does not know; the application's own read-change-write turns never interleave, whatever
// thread they run on. Reads and writes small files on the calling thread.
class ThumbnailRecord
{
public:
    // The user's inputs to the pick, kept over a restart. A field that is none is not recorded.
    struct Inputs
    {
        // The reference portrait's absolute path; it may lie anywhere.
        std::optional<QString> referencePortrait;
        std::optional<QString> overlayBadge;
        // "left" or "right".
        std::optional<QString> overlaySide;
        // The cut stamp the overlay form was filled for when the badge was recorded.
        std::optional<QString> overlayCut;

        friend bool operator==(const Inputs &, const Inputs &) = default;
    };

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
    // The inputs the record holds; a value of the wrong kind, a relative portrait path and a side
    // other than "left" or "right" count as none.
    [[nodiscard]] static Inputs recordedInputs(const QString &editDir);
    // Which of the inputs a write sets.
    enum InputField { portraitInput = 1, badgeInput = 2, sideInput = 4, allInputs = 7 };
    // Writes the given fields of the inputs (the badge with its cut stamp), replacing what was
    // recorded for them and keeping every other key; a folder without a record gets one. An
    // existing record that is no object is left as it is.
    static bool recordInputs(const Inputs &inputs, const QString &editDir, int fields = allInputs);
    // The cut stamp recorded for the picture (or for the composed picture over it), or none.
    [[nodiscard]] static std::optional<QString> cutStampOf(const QString &picture, const QString &editDir);
};

} // namespace lumvarde::publish
