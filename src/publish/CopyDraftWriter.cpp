/*
 * Saves the newest draft away from the calling thread, with at most one worker per writer. `post`
 * fills a single slot under the mutex and starts `drain` only when none is running; `drain`
 * empties the slot, writes without the lock and looks again. The writer must be owned by a
 * `shared_ptr`, as `post` calls `shared_from_this`.
 */
#include "publish/CopyDraftWriter.h"

#include "support/Log.h"
#include "support/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

namespace lumvarde::publish {

void CopyDraftWriter::post(std::optional<QByteArray> bytes, std::function<void()> written)
{
    QMutexLocker lock(&m_mutex);
    // Replaces a draft still waiting: B and C posted while A is written leave only C to write, and
    // only C's callback to run.
    m_pending = std::move(bytes);
    m_hasPending = true;
    m_written = std::move(written);
    if (m_busy)
        return;
    m_busy = true;
    (void)QtConcurrent::run([self = shared_from_this()] { self->drain(); });
}

void CopyDraftWriter::drain()
{
    for (;;) {
        std::optional<QByteArray> bytes;
        std::function<void()> written;
        {
            QMutexLocker lock(&m_mutex);
            if (!m_hasPending) {
                // Cleared under the same lock as the check, so a `post` either finds the worker
                // busy and is served by it, or starts a new one.
                m_busy = false;
                written = std::move(m_written);
                lock.unlock();
                if (written)
                    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(written),
                                              Qt::QueuedConnection);
                return;
            }
            bytes = std::move(m_pending);
            m_hasPending = false;
        }
        // A failed write is logged and the loop goes on, so `written` runs after a failure too.
        if (const std::optional<QString> failure = write(bytes))
            qCWarning(Log::engine).noquote() << "copy draft not saved:" << Log::priv(*failure);
    }
}

std::optional<QString> CopyDraftWriter::write(const std::optional<QByteArray> &bytes) const
{
    if (bytes)
        return support::paths::writeFileAtomically(m_path, *bytes);
    if (QFile::exists(m_path) && !QFile::remove(m_path))
        return QFile(m_path).errorString();
    return std::nullopt;
}

} // namespace lumvarde::publish
