#pragma once

#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace lumvarde::thumbnails {

// A user text of a failure as QT_TRANSLATE_NOOP3 marks it: the source text, with "%1" where the
// failure's payload goes, and the words that tell it apart for the translator.
struct FailureSourceText
{
    const char *source;
    const char *comment;
};

// The common part of the thumbnail steps' failures: what went wrong, and the text it names (a file
// name or a reason; empty where there is none). Each step adds its own constructors by kind and its
// user texts, one row per kind.
template <typename Kind> class KindedFailure
{
public:
    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QString &payload() const { return m_payload; }

    friend bool operator==(const KindedFailure &, const KindedFailure &) = default;

    // One kind's user text.
    struct TextRow
    {
        Kind kind;
        FailureSourceText text;
    };

    // Whether `rows` hold every kind from the first once, in the order the kinds are declared; a
    // step's table asserts it, so a kind added in the middle cannot pick up its neighbour's text.
    template <std::size_t N> [[nodiscard]] static constexpr bool inKindOrder(const TextRow (&rows)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            if (qToUnderlying(rows[i].kind) != static_cast<std::underlying_type_t<Kind>>(i))
                return false;
        return true;
    }

protected:
    KindedFailure(Kind kind, QString payload) : m_kind(kind), m_payload(std::move(payload)) {}

    // This failure's text out of the step's rows, translated in the step's `context`, with the
    // payload in place of "%1" where the text names it.
    template <std::size_t N>
    [[nodiscard]] QString textFrom(const char *context, const TextRow (&rows)[N]) const
    {
        const auto index = static_cast<std::size_t>(qToUnderlying(m_kind));
        if (index >= N)
            return m_payload;
        const FailureSourceText &text = rows[index].text;
        const QString translated = QCoreApplication::translate(context, text.source, text.comment);
        return std::strstr(text.source, "%1") ? translated.arg(m_payload) : translated;
    }

private:
    Kind m_kind;
    QString m_payload;
};

} // namespace lumvarde::thumbnails
