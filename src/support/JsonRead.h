#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumvarde::support::jsonread {

// How deep arrays and objects may nest in any JSON we read. Our own files stay below ten levels;
// a limit far above that still keeps every recursive reader (value conversion, unknown-key carry,
// destruction) well inside a worker thread's stack.
inline constexpr int maxNestingDepth = 256;

// The offset of the bracket that opens nesting level maxDepth + 1, or none when the text never nests
// deeper than maxDepth. One pass over the bytes, brackets inside strings not counted; nothing is
// built, so this is safe on any input.
[[nodiscard]] std::optional<std::size_t> nestingTooDeepAt(std::string_view text,
                                                          int maxDepth = maxNestingDepth);

// nlohmann::json::parse for the files and lines we read. Text nested deeper than maxNestingDepth is
// refused before any value is built, with the same exception type (parse_error) that bad JSON gives.
[[nodiscard]] nlohmann::json parse(std::string_view text);
[[nodiscard]] inline nlohmann::json parse(const QByteArray &bytes)
{
    return parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}
[[nodiscard]] inline nlohmann::json parse(const char *first, const char *last)
{
    return parse(std::string_view(first, std::size_t(last - first)));
}

// The same without exceptions: a discarded value (is_discarded()) for bad or too deeply nested text.
[[nodiscard]] nlohmann::json parseOrDiscard(std::string_view text);
[[nodiscard]] inline nlohmann::json parseOrDiscard(const QByteArray &bytes)
{
    return parseOrDiscard(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// The text of `object`'s member `key`; none when there is no such member, it is not a string, or
// `object` is not an object.
[[nodiscard]] std::optional<QString> stringAt(const nlohmann::json &object, const char *key);

} // namespace lumvarde::support::jsonread
