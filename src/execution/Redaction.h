#pragma once

#include <QString>

namespace lumvarde {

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

// Keeps at most `maxBytes` bytes of the UTF-8 form of `text`, dropping from the front and never
// starting inside a character.
[[nodiscard]] QString keepUtf8Tail(const QString &text, qsizetype maxBytes);

} // namespace lumvarde
