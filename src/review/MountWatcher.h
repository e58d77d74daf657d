#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QFileSystemWatcher;
class QSocketNotifier;

namespace lumvarde::review {

// Says when a volume was mounted or unmounted. The kernel's mount table signals a change as an
// exceptional condition on an open descriptor of it, which the event loop waits for without any
// read; a table pointed elsewhere (an ordinary file, in tests) is watched for writes instead.
// Nothing is read on the calling thread.
class MountWatcher : public QObject
{
    Q_OBJECT

public:
    explicit MountWatcher(QString table = defaultTable(), QObject *parent = nullptr);
    ~MountWatcher() override;

    [[nodiscard]] static QString defaultTable() { return QStringLiteral("/proc/self/mountinfo"); }
    [[nodiscard]] const QString &table() const { return m_table; }

Q_SIGNALS:
    void mountsChanged();

private:
    QString m_table;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QFileSystemWatcher *m_watcher = nullptr;
};

} // namespace lumvarde::review
