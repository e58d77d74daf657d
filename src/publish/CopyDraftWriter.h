#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::publish {

// One draft file's writes, one at a time on a worker, each of the newest draft handed over (none
// removes the file). The worker holds the writer, so the last draft is written after its model
// is gone too; `written` runs on the GUI thread once nothing waits.
class CopyDraftWriter : public std::enable_shared_from_this<CopyDraftWriter>
{
public:
    explicit CopyDraftWriter(QString path) : m_path(std::move(path)) {}

    void post(std::optional<QByteArray> bytes, std::function<void()> written);

private:
    void drain();
    [[nodiscard]] std::optional<QString> write(const std::optional<QByteArray> &bytes) const;

    const QString m_path;
    QMutex m_mutex;
    std::optional<QByteArray> m_pending;
    bool m_hasPending = false;
    bool m_busy = false;
    std::function<void()> m_written;
};

} // namespace lumvarde::publish
