#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <optional>

// The one way to read a file of a project folder. The folder is shared with the engine, the user
// and whatever else can write there, so a name may stand for a pipe that never answers, a device
// that never ends, a link somewhere else or a file of gigabytes. The open never waits (a pipe or
// device is refused before it is read), only a regular file is read, and no more than the kind's
// cap. Reading a regular file still touches the disk: call it off the GUI thread.
namespace lumvarde::support::projectfile {

inline constexpr qint64 mebibyte = 1024 * 1024;

enum class Links {
    follow, // the name may be a link to a regular file
    refuse, // the name itself must be the regular file
};

struct Rule
{
    qint64 maxBytes = 0;
    Links links = Links::follow;
};

// The caps per kind of file: texts people write (youtube.md, notes), small records the engine and
// the app write (thumbnail.json, copy.json, sidecars), and the cut and the transcript, which grow
// with the video's length.
inline constexpr Rule text{4 * mebibyte};
inline constexpr Rule record{16 * mebibyte};
inline constexpr Rule document{256 * mebibyte};
// The same kinds for files whose content may leave the computer (youtube.md, the copy draft, the
// thumbnail record): read only when the name itself is the file, never through a link, which
// could lead anywhere on the disk.
inline constexpr Rule sentText{text.maxBytes, Links::refuse};
inline constexpr Rule sentRecord{record.maxBytes, Links::refuse};

enum class Refusal {
    none,
    notRegular, // a pipe, device, socket or folder
    link,       // a link where the rule refuses links
    tooLarge,   // more bytes than the rule's cap
};

struct Read
{
    std::optional<QByteArray> bytes; // none when the file was refused or could not be read
    int error = 0;                   // errno of a failed open or read
    Refusal refusal = Refusal::none;

    [[nodiscard]] bool isMissing() const { return !bytes && refusal == Refusal::none && error == ENOENT; }
    // Why the file was not read, in the user's words, naming it: "youtube.md was not read: it is
    // not a regular file." Empty when it was read.
    [[nodiscard]] QString message(const QString &path) const;
    // The reason alone ("it is not a regular file", or the system's text of the error).
    [[nodiscard]] QString reason() const;
};

[[nodiscard]] Read read(const QString &path, Rule rule);

// Why read() would refuse the file, judged from its status alone (no open, so never waiting on a
// pipe): the refusal's message, or an empty text when it is missing or would be read.
[[nodiscard]] QString refusalByStatus(const QString &path, Rule rule);

// The bytes alone, for readers to whom every failure is the same: none when refused or unreadable.
[[nodiscard]] inline std::optional<QByteArray> readOrNone(const QString &path, Rule rule)
{
    return read(path, rule).bytes;
}

} // namespace lumvarde::support::projectfile
