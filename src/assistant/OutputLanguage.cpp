/*
 * Turns language codes into the German word forms that prompts use, and finds the language a
 * project is to be answered in. The word-form functions run their code through normalize before
 * the table lookup, so "EN-us" and "en" meet the same entry. resolve reads the project's
 * transcripts in turn and falls back to the interface's language. The only shared state is
 * constant and built on first use.
 */
#include "assistant/OutputLanguage.h"

#include "support/EditFolder.h"
#include "support/JsonRead.h"
#include "support/ProjectFile.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace lumvarde::assistant::OutputLanguage {

namespace {

struct Forms
{
    QString name;
    QString adjective;
};

// Built on the first call and kept for the life of the process. Initialising a function-local
// static is thread-safe, which matters because resolve may run off the GUI thread.
const QHash<QString, Forms> &table()
{
    static const QHash<QString, Forms> forms{
        {u"de"_s, {u"Deutsch"_s, u"deutschen"_s}},
        {u"en"_s, {u"Englisch"_s, u"englischen"_s}},
        {u"es"_s, {u"Spanisch"_s, u"spanischen"_s}},
        {u"fr"_s, {u"Französisch"_s, u"französischen"_s}},
        {u"it"_s, {u"Italienisch"_s, u"italienischen"_s}},
        {u"nl"_s, {u"Niederländisch"_s, u"niederländischen"_s}},
        {u"pt"_s, {u"Portugiesisch"_s, u"portugiesischen"_s}},
        {u"pl"_s, {u"Polnisch"_s, u"polnischen"_s}},
        {u"tr"_s, {u"Türkisch"_s, u"türkischen"_s}},
        {u"ru"_s, {u"Russisch"_s, u"russischen"_s}},
        {u"ja"_s, {u"Japanisch"_s, u"japanischen"_s}},
        {u"zh"_s, {u"Chinesisch"_s, u"chinesischen"_s}},
    };
    return forms;
}

std::optional<QString> transcriptLanguage(const QString &path)
{
    // A transcript grows with the video; a pipe, a device or a file past the cap is refused
    // without waiting on it.
    const std::optional<QByteArray> bytes =
        support::projectfile::readOrNone(path, support::projectfile::document);
    if (!bytes)
        return std::nullopt;
    return transcriptLanguageIn(*bytes);
}

} // namespace

std::optional<QString> transcriptLanguageIn(const QByteArray &bytes)
{
    const auto json = support::jsonread::parseOrDiscard(bytes);
    if (!json.is_object())
        return std::nullopt;
    const auto it = json.find("language");
    // The type is tested first because get<std::string>() throws on any other JSON type.
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    const QString language = QString::fromStdString(it->get<std::string>());
    // A blank name must count as none here: normalize would turn it into "de", and resolve would
    // stop without trying the next transcript.
    if (language.trimmed().isEmpty())
        return std::nullopt;
    return normalize(language);
}

QString normalize(const QString &code)
{
    const QString text = code.trimmed().toLower();
    static const QRegularExpression separators(u"[-_]"_s);
    // "pt-BR" gives "pt" and "zh_Hans" gives "zh". Skipping empty parts lets "-en" still give
    // "en"; a blank code leaves no piece at all and becomes "de".
    const QStringList pieces = text.split(separators, Qt::SkipEmptyParts);
    return pieces.isEmpty() ? u"de"_s : pieces.front();
}

QString displayName(const QString &code)
{
    const QString normalized = normalize(code);
    const auto it = table().find(normalized);
    return it != table().end() ? it->name : normalized.toUpper();
}

QString clipAdjective(const QString &code)
{
    const QString normalized = normalize(code);
    const auto it = table().find(normalized);
    // Without an entry, "sv-SE" is cut to "sv", shown as "SV", and ends up as "SV-sprachigen".
    return it != table().end() ? it->adjective : displayName(normalized) + u"-sprachigen"_s;
}

QString reasonHint(const QString &code)
{
    const QString normalized = normalize(code);
    if (normalized == u"de"_s)
        return u"kurze deutsche Begründung"_s;
    return u"kurze Begründung auf "_s + displayName(normalized);
}

QString uiLanguage()
{
    const QString name = QLocale().name();
    // Qt's neutral locale is named "C", which normalize would pass on as the language "c".
    if (name.isEmpty() || name == u"C"_s)
        return u"de"_s;
    return normalize(name);
}

QString resolve(const std::optional<QString> &editDir)
{
    if (!editDir)
        return uiLanguage();
    const support::EditFolder folder(*editDir);
    // The first transcript that names a language wins; an unreadable one is passed over like one
    // without a language.
    for (const QString &path : {folder.transcript(), folder.cleanTranscript()}) {
        if (const auto language = transcriptLanguage(path))
            return *language;
    }
    return uiLanguage();
}

} // namespace lumvarde::assistant::OutputLanguage
