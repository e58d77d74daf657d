/*
 * Reports changes to a mount table through one signal, choosing the way of watching by the table's
 * path.
 */
#include "review/MountWatcher.h"

#include <QFileSystemWatcher>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace lumvarde::review {

MountWatcher::MountWatcher(QString table, QObject *parent) : QObject(parent), m_table(std::move(table))
{
    if (m_table.startsWith(QStringLiteral("/proc/"))) {
        m_fd = ::open(m_table.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        // If opening fails there is no notifier, and mountsChanged() is not emitted.
        if (m_fd >= 0) {
            m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &MountWatcher::mountsChanged);
        }
        return;
    }
    m_watcher = new QFileSystemWatcher({m_table}, this);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] {
        // An atomic replace drops the watch on the old file.
        if (!m_watcher->files().contains(m_table))
            m_watcher->addPath(m_table);
        Q_EMIT mountsChanged();
    });
}

MountWatcher::~MountWatcher()
{
    // Deleted by hand because, as a child, it would outlive this destructor's body and still be
    // watching the descriptor after it is closed.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace lumvarde::review

#include "moc_MountWatcher.cpp"
