#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

// The texts an enumeration is stored or spoken as, in one table beside the enumeration:
//
//     enum class Mood { none, calm };
//     LUMVARDE_TEXT_TABLE(Mood, {Mood::none, "none"}, {Mood::calm, "calm"})
//
// in the enumeration's own namespace (for an enumeration inside a class, in the namespace around
// the class). rawValue(), fromRawValue<E>() and allCases<E>() then read that table; it is found by
// argument-dependent lookup, so every namespace uses the same three functions.
#define LUMVARDE_TEXT_TABLE(Enum, ...)                                                                       \
    [[maybe_unused]] constexpr auto lumvardeTextTable(Enum)                                                  \
    {                                                                                                        \
        return std::to_array<std::pair<Enum, std::string_view>>({__VA_ARGS__});                              \
    }

namespace lumvarde::support {

// The text of a case; empty for a value outside the table.
template <typename E> [[nodiscard]] QString rawValue(E value)
{
    for (const auto &[c, text] : lumvardeTextTable(E{})) {
        if (c == value)
            return QString::fromLatin1(text.data(), qsizetype(text.size()));
    }
    return {};
}

// The case whose text is `text`, matched exactly (letter case included); none for any other text.
template <typename E> [[nodiscard]] std::optional<E> fromRawValue(QStringView text)
{
    for (const auto &[c, raw] : lumvardeTextTable(E{})) {
        if (text == QLatin1StringView(raw.data(), qsizetype(raw.size())))
            return c;
    }
    return std::nullopt;
}

template <typename E> [[nodiscard]] std::optional<E> fromRawValue(std::string_view text)
{
    for (const auto &[c, raw] : lumvardeTextTable(E{})) {
        if (text == raw)
            return c;
    }
    return std::nullopt;
}

// Every case of the table, in its order.
template <typename E> [[nodiscard]] QList<E> allCases()
{
    QList<E> result;
    for (const auto &entry : lumvardeTextTable(E{}))
        result.append(entry.first);
    return result;
}

} // namespace lumvarde::support
