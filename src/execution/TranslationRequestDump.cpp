/*
 * Reads two kinds of JSON strictly: the request dump and an assistant's answer to one batch. Both
 * are parsed without exceptions and then walked from the root down, with presence and type checked
 * before a value is read. The first broken rule ends the walk with no result, so a caller never
 * gets a partly filled one.
 */
#include "execution/TranslationRequestDump.h"
#include "support/JsonRead.h"

#include <nlohmann/json.hpp>

namespace lumvarde::execution {

namespace {

using nlohmann::json;

// The member `key` of `object` when it is there and of the kind `is` asks for; null otherwise.
const json *member(const json &object, const char *key, bool (json::*is)() const noexcept)
{
    const auto it = object.find(key);
    // The end test must come first, as the iterator may not be dereferenced there. The pointer
    // leads into `object` and is valid only while that document lives.
    return it == object.end() || !((*it).*is)() ? nullptr : &*it;
}

QString text(const json &value)
{
    // get_ref throws on any other type, so callers check for a string first.
    return QString::fromStdString(value.get_ref<const std::string &>());
}

} // namespace

std::optional<TranslationRequestDump> TranslationRequestDump::fromJson(const QByteArray &bytes)
{
    const json root = support::jsonread::parseOrDiscard(bytes);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;

    TranslationRequestDump dump;
    const json *digest = member(root, "source_digest", &json::is_string);
    if (!digest || digest->get_ref<const std::string &>().empty())
        return std::nullopt;
    dump.sourceDigest = text(*digest);

    const json *languages = member(root, "languages", &json::is_array);
    if (!languages)
        return std::nullopt;
    // An empty list passes, here and for the batches below: the rules cover each entry, not how
    // many there are.
    for (const json &entry : *languages) {
        if (!entry.is_object())
            return std::nullopt;
        Language language;
        const json *code = member(entry, "code", &json::is_string);
        if (!code)
            return std::nullopt;
        language.code = text(*code);
        const json *batches = member(entry, "batches", &json::is_array);
        if (!batches)
            return std::nullopt;
        for (const json &item : *batches) {
            if (!item.is_object())
                return std::nullopt;
            const json *count = member(item, "count", &json::is_number_integer);
            if (!count)
                return std::nullopt;
            // The parser stores -2 as signed and 3 as unsigned. Each is compared in its own type,
            // since -2 read as unsigned would be huge and pass.
            const bool positive = count->is_number_unsigned() ? count->get<std::uint64_t>() >= 1
                                                              : count->get<std::int64_t>() >= 1;
            // Above the qint64 maximum the conversion below would not keep the value:
            // 9223372036854775808 would turn negative.
            if (!positive ||
                (count->is_number_unsigned() &&
                 count->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())))
                return std::nullopt;
            const json *prompt = member(item, "prompt", &json::is_string);
            if (!prompt)
                return std::nullopt;
            const json *schema = member(item, "schema", &json::is_object);
            if (!schema)
                return std::nullopt;
            Batch batch;
            batch.count = count->get<qint64>();
            batch.prompt = text(*prompt);
            try {
                // nlohmann keeps object keys sorted, so this is the compact, sorted form.
                batch.schema = QString::fromStdString(schema->dump());
            } catch (const json::exception &) {
                // dump() throws on text that is not valid UTF-8. The whole input is then refused,
                // not just this batch.
                return std::nullopt;
            }
            language.batches.append(batch);
        }
        dump.languages.append(language);
    }
    return dump;
}

std::optional<QStringList> TranslationRequestDump::linesFromAnswer(const QString &answer, qint64 count)
{
    const std::string bytes = answer.toStdString();
    const json root = support::jsonread::parseOrDiscard(bytes);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;
    const json *translations = member(root, "translations", &json::is_array);
    // Checked before any line is read: two lines for a count of 3 give none. A count of 0 with an
    // empty list gives an empty result, which differs from none.
    if (!translations || qint64(translations->size()) != count)
        return std::nullopt;
    QStringList lines;
    for (const json &line : *translations) {
        if (!line.is_string())
            return std::nullopt;
        // Empty strings are kept, so line i still belongs to caption i of the batch.
        lines.append(text(line));
    }
    return lines;
}

} // namespace lumvarde::execution
