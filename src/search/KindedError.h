#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace lumvarde::search {

// The common part of visual search's exceptions: what went wrong, the system's or the parser's
// words for the log (`detail`, possibly empty), and a what() text each exception makes of both.
template <typename Kind> class KindedError : public std::exception
{
public:
    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QString &detail() const { return m_detail; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

protected:
    KindedError(Kind kind, QString detail, QByteArray what)
        : m_kind(kind), m_detail(std::move(detail)), m_what(std::move(what))
    {
    }

private:
    Kind m_kind;
    QString m_detail;
    QByteArray m_what;
};

} // namespace lumvarde::search
