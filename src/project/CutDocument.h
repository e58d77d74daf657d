#pragma once

#include "project/EDL.h"
#include "support/Wakeups.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace lumvarde::project {

// The cut of one open edit folder (edit.edl.json) as this window knows it: the one object that
// reads the file again after anything rewrote it, whether an engine step, a toggle, an approval,
// the automatic cut or another program. Every view and model of the folder follows `changed`
// instead of reading the file on its own, so they all show one revision and none is left behind.
//
// The revision is the SHA-256 of the file's bytes (empty while there is no readable file); reads
// run off the GUI thread, one at a time, and `changed` fires only when the bytes differ from the
// last read. The file and its folder are watched, so an outside rewrite (a replaced file included)
// is read without anyone asking. A refresh() asked while a read runs is served by one more read
// after it, so its caller never sees a state older than its call.
//
// One document per folder: forEditDir() hands every caller of the process the same instance while
// any of them holds it. GUI thread only.
class CutDocument : public QObject
{
    Q_OBJECT

public:
    // The document of the folder (any spelling of it), made on first use and read at once.
    [[nodiscard]] static std::shared_ptr<CutDocument> forEditDir(const QString &editDir);
    ~CutDocument() override;

    [[nodiscard]] const QString &editDir() const { return m_editDir; }
    [[nodiscard]] QString path() const;
    // The SHA-256 of the bytes last read, hex; empty before the first read and while the file is
    // missing or unreadable.
    [[nodiscard]] const QString &revision() const { return m_revision; }
    // The cut last read; none while the file is missing or does not decode.
    [[nodiscard]] const std::optional<EDL> &edl() const { return m_edl; }
    // Why the last read gave no cut; empty when it gave one or found no file.
    [[nodiscard]] const QString &readError() const { return m_readError; }
    // Whether a read has completed at all.
    [[nodiscard]] bool hasRead() const { return m_readsDone > 0; }

    // Reads the file again; ends once a read started after this call has been taken in.
    QCoro::Task<> refresh();
    // A writer of files beside the cut (a render) tells its followers without waiting for the
    // folder's watch.
    void noteFolderChanged() { Q_EMIT folderChanged(); }

    // The revision the bytes would have: the same digest refresh() takes.
    [[nodiscard]] static QString revisionOf(const QByteArray &bytes);

Q_SIGNALS:
    // The cut on disk is another one than before; `edl()` and `revision()` already tell it.
    void changed(const QString &revision);
    // Something in the folder changed (a render written, a file removed); the cut may be the same.
    void folderChanged();
    // A read was taken in, changed or not.
    void readFinished();

private:
    struct Read
    {
        QString revision;
        std::optional<EDL> edl;
        QString error;
        bool exists = false;
    };
    explicit CutDocument(QString editDir);
    [[nodiscard]] static Read read(const QString &path);
    void takeIn(const Read &read);
    QCoro::Task<> folderEvent();
    void watchFile();

    QString m_editDir;
    QString m_revision;
    std::optional<EDL> m_edl;
    QString m_readError;
    QFileSystemWatcher m_watcher;
    // Refreshes asked for and reads taken in, counted so a caller knows when its read is in.
    quint64 m_asked = 0;
    quint64 m_covered = 0;
    quint64 m_readsDone = 0;
    bool m_reading = false;
    support::Wakeups m_readsTakenIn;
};

} // namespace lumvarde::project
