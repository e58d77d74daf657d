#pragma once

#include <QString>

namespace lumvarde::thumbnails {

// The common part of the thumbnail steps' failures: what went wrong, and the text it names (a file
// name or a reason; empty where there is none). Each step adds its own constructors by kind and its
// user text.
template <typename Kind> class KindedFailure
{
public:
    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QString &payload() const { return m_payload; }

    friend bool operator==(const KindedFailure &, const KindedFailure &) = default;

protected:
    KindedFailure(Kind kind, QString payload) : m_kind(kind), m_payload(std::move(payload)) {}

private:
    Kind m_kind;
    QString m_payload;
};

} // namespace lumvarde::thumbnails
