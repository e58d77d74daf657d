#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumvarde::publish {

// Reads youtube.md, the YouTube texts of a cut that the engine writes into the edit folder and the
// user may edit by hand, and dates it against the cut.
//
// The file is split at "\n". A heading is a line that, trimmed of horizontal white space, is one
// of "TITEL", "TITLE", "BESCHREIBUNG", "DESCRIPTION", "TAGS", "KAPITEL", "THUMBNAIL", "UPLOAD"
// (all but "TITLE" and "DESCRIPTION" also followed by a space or "/" and more). Matching is exact:
// "TITEL:", "# TAGS" and "Titel" are ordinary lines. A "KAPITEL" heading inside the description
// stays part of it, with its chapters; elsewhere it opens a skipped section, like "THUMBNAIL" and
// "UPLOAD".
//
// Stateless. Dates fail closed: a date that cannot be read counts as older than the cut.
namespace YoutubeMDParser {

struct Parsed
{
    QString title;
    QString description;
    QStringList tags;

    friend bool operator==(const Parsed &, const Parsed &) = default;
};

// Never fails: a text without headings gives empty fields.
[[nodiscard]] Parsed parse(const QString &text);

// The file's modification time, or none when it is missing or cannot be examined.
[[nodiscard]] std::optional<QDateTime> modificationDate(const QString &path);

// True when `modified` is none, or not later than the modification time of "edit.edl.json" or of
// "edl.json" in `editDir` (each one that exists). False when neither exists.
[[nodiscard]] bool isOlderThanEDL(const std::optional<QDateTime> &modified, const QString &editDir);

// The file as UTF-8 text, or none when it cannot be read or is not UTF-8. A pipe, a device, a
// link (its text would go out with an upload from wherever the link leads) or a file larger than a
// text file can be is refused unread.
[[nodiscard]] std::optional<QString> readText(const QString &path);

struct TextRead
{
    std::optional<QString> text;
    // Set when the file exists but was refused unread, naming it: "youtube.md was not read: …".
    QString refusal;
};

// readText, saying why a file that is there was refused.
[[nodiscard]] TextRead readTextReporting(const QString &path);

} // namespace YoutubeMDParser

} // namespace lumvarde::publish
