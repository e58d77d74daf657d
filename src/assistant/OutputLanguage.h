#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumvarde::assistant {

// The language an assistant must answer in. Prompts are German; they name the clip's language
// through the word forms here. Codes are normalised to a lower-case primary subtag; "de" stands
// wherever nothing better is known.
namespace OutputLanguage {

[[nodiscard]] QString normalize(const QString &code);
// "Deutsch", "Englisch", …; an unknown code upper-cased ("SV").
[[nodiscard]] QString displayName(const QString &code);
// "deutschen", "englischen", …; an unknown code as "SV-sprachigen".
[[nodiscard]] QString clipAdjective(const QString &code);
// "kurze deutsche Begründung" for German, else "kurze Begründung auf <name>".
[[nodiscard]] QString reasonHint(const QString &code);
// The user interface's language, "de" when the locale names none.
[[nodiscard]] QString uiLanguage();
// The language of a project: the "language" of transcript.json, else of transcript.clean.json,
// else the interface's language. Reads files: call off the GUI thread for a slow disk.
[[nodiscard]] QString resolve(const std::optional<QString> &editDir);
// The normalised language a transcript's bytes name in "language"; none when they name none.
[[nodiscard]] std::optional<QString> transcriptLanguageIn(const QByteArray &bytes);

} // namespace OutputLanguage
} // namespace lumvarde::assistant
