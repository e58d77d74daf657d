#pragma once

#include <QByteArray>
#include <QString>

namespace lumvarde::execution {

// Masks what must never reach a log, a failure detail or a support mail from a child's standard
// error: bearer tokens, secret-looking NAME=value assignments, JSON and "name: value" forms of
// token, secret, password and API-key fields, OpenAI-style key strings, and the home folder
// (shown as "~"). Shared by the tool launcher and the engine runner, so a tail that reaches the
// user is masked the same way whichever child wrote it. Pure and thread-safe.
namespace StderrDiagnosticRedactor {

// Masks the secrets in `text` and shows the current user's home folder as "~".
[[nodiscard]] QString redact(const QString &text);
// The same with an explicit home folder; a home of "/" or "" is left alone.
[[nodiscard]] QString redact(const QString &text, const QString &homeDirectory);

} // namespace StderrDiagnosticRedactor

// The end of a child's standard error, kept in at most `maxBytes` bytes however much the child
// writes, and masked when it is read. Not thread-safe: fed and read on one thread.
class StderrCollector
{
public:
    // What becomes of the first line when older output was dropped: it may be a fragment holding
    // half a secret that the redactor no longer recognises.
    enum class CutLine {
        // Dropped; with no line break at all the tail is empty.
        dropped,
        // Dropped when whole lines follow it, kept when it is all there is.
        droppedWhenFollowed,
    };

    explicit StderrCollector(qsizetype maxBytes, CutLine cutLine = CutLine::dropped);

    void append(const char *data, qsizetype size);
    // The redacted tail: at most `maxBytes` bytes, starting on a character (and, after a
    // truncation, on a line), trimmed at both ends.
    [[nodiscard]] QString tail() const;

private:
    QByteArray m_buffer;
    qsizetype m_maxBytes;
    CutLine m_cutLine;
    bool m_truncated = false;
};

// Keeps at most `maxBytes` bytes of the UTF-8 form of `text`, dropping from the front and never
// starting inside a character.
[[nodiscard]] QString keepUtf8Tail(const QString &text, qsizetype maxBytes);

} // namespace lumvarde::execution
