#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace lumvarde::enums {

// Whether every row of a vocabulary's table stands at the index of its case, so that a case finds
// its row by its value.
template <typename Row, std::size_t N, typename Case>
constexpr bool rowsFollowCases(const Row (&rows)[N], Case Row::*caseOf)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (std::size_t(rows[i].*caseOf) != i)
            return false;
    }
    return true;
}

// A table's ids in the form support/TextTable.h reads (rawValue, fromRawValue, allCases).
template <typename Row, std::size_t N, typename Case>
constexpr auto idsOf(const Row (&rows)[N], Case Row::*caseOf)
{
    std::array<std::pair<Case, std::string_view>, N> ids{};
    for (std::size_t i = 0; i < N; ++i)
        ids[i] = {rows[i].*caseOf, rows[i].id};
    return ids;
}

} // namespace lumvarde::enums
