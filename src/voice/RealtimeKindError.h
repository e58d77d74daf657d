#pragma once

#include "support/TextTable.h"

#include <exception>

namespace lumvarde::voice {

// A failure of a voice session's audio or transport: one of a few kinds, with no user text of its
// own (the voice session words each kind). what() is the kind's name from the text table beside
// the kind, for the log.
template <typename KindType> class RealtimeKindError : public std::exception
{
public:
    using Kind = KindType;

    explicit RealtimeKindError(Kind kind) : m_kind(kind) {}
    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const char *what() const noexcept override
    {
        // The table's texts are literals, so each one ends in a NUL.
        for (const auto &[each, name] : lumvardeTextTable(Kind{})) {
            if (each == m_kind)
                return name.data();
        }
        return "realtime error";
    }

    friend bool operator==(const RealtimeKindError &a, const RealtimeKindError &b)
    {
        return a.m_kind == b.m_kind;
    }

private:
    Kind m_kind;
};

} // namespace lumvarde::voice
