#pragma once

#include "support/TextTable.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace lumvarde::search {

// The common part of visual search's exceptions: what went wrong, the system's or the parser's
// words for the log (`detail`, possibly empty), and a what() text of both: the kind's name from the
// text table beside the kind, then ": <detail>" when there is one.
template <typename Kind> class KindedError : public std::exception
{
public:
    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QString &detail() const { return m_detail; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

protected:
    KindedError(Kind kind, QString detail)
        : m_kind(kind), m_detail(std::move(detail)), m_what(support::rawValue(kind).toUtf8())
    {
        if (!m_detail.isEmpty())
            m_what += ": " + m_detail.toUtf8();
    }

private:
    Kind m_kind;
    QString m_detail;
    QByteArray m_what;
};

} // namespace lumvarde::search
