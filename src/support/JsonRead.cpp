/*
 * Bounds the nesting of JSON text with one flat scan before the parser builds anything from it.
 * Both parse functions share that scan and differ only in how they fail: by exception or by a
 * discarded value.
 */
#include "JsonRead.h"

namespace lumvarde::support::jsonread {

std::optional<std::size_t> nestingTooDeepAt(std::string_view text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // An escape covers exactly one character: in "a\"[" the escaped quote does not end the
            // string, so the bracket after it stays uncounted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // With maxDepth 2, the text [[[ returns 2, the offset of the third bracket.
            if (++depth > maxDepth)
                return i;
            break;
        case ']':
        case '}':
            // Unbalanced closers are the parser's to refuse; never let them buy extra depth.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

nlohmann::json parse(std::string_view text)
{
    if (const auto at = nestingTooDeepAt(text)) {
        // The scan's offset counts from 0 and the reported byte from 1, so 257 opening brackets
        // give offset 256 and byte 257.
        throw nlohmann::json::parse_error::create(101, *at + 1,
                                                  "nested deeper than " + std::to_string(maxNestingDepth) +
                                                      " levels at byte " + std::to_string(*at + 1),
                                                  nullptr);
    }
    return nlohmann::json::parse(text.begin(), text.end());
}

nlohmann::json parseOrDiscard(std::string_view text)
{
    if (nestingTooDeepAt(text))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

std::optional<QString> stringAt(const nlohmann::json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    // get_ref reads the stored string in place, and fromStdString takes it as UTF-8.
    return QString::fromStdString(it->get_ref<const std::string &>());
}

} // namespace lumvarde::support::jsonread
