#pragma once

#include "support/TextTable.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstring>
#include <exception>
#include <type_traits>
#include <utility>

namespace lumvarde::support {

// A user text of a failure as QT_TRANSLATE_NOOP3 marks it: the source text, with "%1" where the
// failure's detail goes, and the words that tell it apart for the translator.
struct FailureSourceText
{
    const char *source;
    const char *comment;
};

// An error of one of a few kinds: what went wrong, and the text it names (the system's or the
// parser's words, a file name, a reason; empty where there is none). what() is for the log: the
// kind's name from the text table beside the kind (where it has one), then ": <detail>" when there
// is a detail. A failure that the user reads adds its own texts, one row per kind (textFrom()).
template <typename KindType> class KindedError : public std::exception
{
public:
    using Kind = KindType;

    explicit KindedError(Kind kind) : KindedError(kind, QString()) {}
    KindedError(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail))
    {
        if constexpr (requires { lumvardeTextTable(Kind{}); })
            m_what = rawValue(kind).toUtf8();
        if (!m_detail.isEmpty())
            m_what += (m_what.isEmpty() ? QByteArray() : QByteArrayLiteral(": ")) + m_detail.toUtf8();
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QString &detail() const { return m_detail; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const KindedError &a, const KindedError &b)
    {
        return a.m_kind == b.m_kind && a.m_detail == b.m_detail;
    }

    // One kind's user text.
    struct TextRow
    {
        Kind kind;
        FailureSourceText text;
    };

    // Whether `rows` hold every kind from the first once, in the order the kinds are declared; a
    // kind's table asserts it, so a kind added in the middle cannot pick up its neighbour's text.
    template <std::size_t N> [[nodiscard]] static constexpr bool inKindOrder(const TextRow (&rows)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            if (qToUnderlying(rows[i].kind) != static_cast<std::underlying_type_t<Kind>>(i))
                return false;
        return true;
    }

protected:
    // This error's text out of the `rows`, translated in `context`, with the detail in place of
    // "%1" where the text names it.
    template <std::size_t N>
    [[nodiscard]] QString textFrom(const char *context, const TextRow (&rows)[N]) const
    {
        const auto index = static_cast<std::size_t>(qToUnderlying(m_kind));
        if (index >= N)
            return m_detail;
        const FailureSourceText &text = rows[index].text;
        const QString translated = QCoreApplication::translate(context, text.source, text.comment);
        return std::strstr(text.source, "%1") ? translated.arg(m_detail) : translated;
    }

private:
    Kind m_kind;
    QString m_detail;
    QByteArray m_what;
};

} // namespace lumvarde::support
