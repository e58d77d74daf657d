#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumvarde::publish {

// A copy read from youtube.md, with the file's modification time and the SHA-256 of its text
// when it was read.
struct ParsedCopy
{
    QString title;
    QString description;
    QStringList tags;
    std::optional<QDateTime> sourceModified;
    std::optional<QString> sourceDigest;
    friend bool operator==(const ParsedCopy &, const ParsedCopy &) = default;
};

// The copy the user typed, as copy.draft.json keeps it beside youtube.md: the fields and, when
// they came from youtube.md, the state of the file they came from, with the state of the file
// whose copy the user declined.
class CopyDraft
{
public:
    ParsedCopy fields;
    bool cameFromYoutubeMd = false;
    std::optional<QString> declinedDigest;

    // The draft in the file; none when missing, unreadable or of another shape. A file the
    // project-file reader refuses (a pipe, a device, a link, a huge file) leaves the refusal's
    // text, naming the file, in `refusal`: the draft's text goes out with an upload, so it is never
    // taken from a file outside the folder.
    [[nodiscard]] static std::optional<CopyDraft> read(const QString &path, QString *refusal = nullptr);
    // The draft in a file's bytes; none when they are of another shape.
    [[nodiscard]] static std::optional<CopyDraft> decode(const QByteArray &bytes);
    // The file's text; none when a text is no valid UTF-8 (the fields themselves stay).
    [[nodiscard]] std::optional<QByteArray> bytes() const;
};

} // namespace lumvarde::publish
