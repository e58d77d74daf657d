#pragma once

#include "project/CutRegistry.h"
#include "project/EDL.h"
#include "support/EditFolder.h"
#include "support/Wakeups.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QFuture>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::project {

// One read of a folder's cut file.
struct CutRead
{
    support::EditFolder folder;
    // No file, nor anything else, lies at the cut's name.
    bool missing = false;
    // The bytes, when the file was read; none when it is missing, refused (a pipe, a device, a
    // file too large) or unreadable.
    std::optional<QByteArray> bytes;
    // The SHA-256 of the bytes, hex; empty without bytes.
    QString revision;
    // The cut, when the bytes decoded and passed every schema check.
    std::optional<EDL> edl;
    // Why there is no cut: the file's failure ("cannot read …", also when it is missing) or the
    // decoding's.
    std::optional<EDLFailure> failure;

    // The cut, or why there is none.
    [[nodiscard]] EDLResult<EDL> result() const;
    // The failure's text; empty when there is a cut.
    [[nodiscard]] QString error() const { return failure ? describe(*failure) : QString(); }
};

// What an edit makes of the cut it found.
class CutChange
{
public:
    // Writes `next`.
    [[nodiscard]] static CutChange to(EDL next);
    // Leaves the file as it is; the edit had nothing to do.
    [[nodiscard]] static CutChange none();
    // Leaves the file as it is and tells the caller why: `reason` is the caller's own.
    [[nodiscard]] static CutChange decline(QString reason);

    [[nodiscard]] const std::optional<EDL> &next() const { return m_next; }
    [[nodiscard]] const std::optional<QString> &declined() const { return m_declined; }

private:
    CutChange() = default;
    std::optional<EDL> m_next;
    std::optional<QString> m_declined;
};

// How an edit of the cut ended.
struct CutEdit
{
    enum class Outcome {
        written,   // written and read back: `edl` and `bytes` are the file's
        unchanged, // the change asked for nothing
        refused,   // no lease: a run claims the folder (`reason` is the refusal)
        declined,  // the change declined (`reason` is its own)
        failed,    // the write or the read-back failed (`failure`)
    };
    Outcome outcome = Outcome::unchanged;
    QString reason;
    std::optional<EDLFailure> failure;
    // The cut read before the change.
    CutRead before;
    std::optional<EDL> edl;
    QByteArray bytes;

    [[nodiscard]] bool written() const { return outcome == Outcome::written; }
};

// The cut of one open edit folder (edit.edl.json) as this window knows it, and the one way this
// program reads, writes and reads again the cut file, whoever rewrote it: an engine step, a
// toggle, an approval, the automatic cut or another program. Every view and model of the folder
// follows `changed` instead of reading the file on its own, so they all show one revision and
// none is left behind.
//
// Reading: on the GUI thread, `edl()` is the cut last read (refresh() to be sure it is current);
// code that runs on a worker reads with readNow(). Both go through the project-file reader, which
// never waits on a pipe or device and refuses a file too large.
//
// Writing: only a writer lease writes the cut (CutLease::write), and only the registry hands one
// out, never while an automatic cut run that is not the asking owner claims the folder. edit()
// takes the lease, changes what it reads and proves the write by reading it back; rewrite() holds
// the lease around an engine step that writes the file itself. Both refresh the document.
//
// The revision is the SHA-256 of the file's bytes (empty while there is no readable file); reads
// run off the GUI thread, one at a time, and `changed` fires only when the bytes differ from the
// last read. The file and its folder are watched, so an outside rewrite (a replaced file included)
// is read without anyone asking. A refresh() asked while a read runs is served by one more read
// after it, so its caller never sees a state older than its call.
//
// One document per folder: forEditDir() hands every caller of the process the same instance while
// any of them holds it. GUI thread only, except the static readNow().
class CutDocument : public QObject, public std::enable_shared_from_this<CutDocument>
{
    Q_OBJECT

public:
    // The document of the folder (any spelling of it), made on first use and read at once.
    [[nodiscard]] static std::shared_ptr<CutDocument> of(const support::EditFolder &folder);
    [[nodiscard]] static std::shared_ptr<CutDocument> forEditDir(const QString &editDir);
    ~CutDocument() override;

    [[nodiscard]] const support::EditFolder &folder() const { return m_folder; }
    [[nodiscard]] const QString &editDir() const { return m_folder.path(); }
    [[nodiscard]] QString path() const { return m_folder.cut(); }
    // The SHA-256 of the bytes last read, hex; empty before the first read and while the file is
    // missing or unreadable.
    [[nodiscard]] const QString &revision() const { return m_revision; }
    // The cut last read; none while the file is missing or does not decode.
    [[nodiscard]] const std::optional<EDL> &edl() const { return m_edl; }
    // Why the last read gave no cut; empty when it gave one or found no file.
    [[nodiscard]] const QString &readError() const { return m_readError; }
    // Whether a read has completed at all.
    [[nodiscard]] bool hasRead() const { return m_readsDone > 0; }

    // Reads the folder's cut now, on the calling thread: for code already on a worker. Any thread.
    [[nodiscard]] static CutRead readNow(const support::EditFolder &folder);
    // The same on the documents' reader, for the GUI thread.
    [[nodiscard]] static QFuture<CutRead> read(const support::EditFolder &folder);

    // Reads the file again; ends once a read started after this call has been taken in.
    QCoro::Task<> refresh();
    // A writer of files beside the cut (a render) tells its followers without waiting for the
    // folder's watch.
    void noteFolderChanged() { Q_EMIT folderChanged(); }

    // The folder's writer lease for `step` (see CutRegistry::lease).
    [[nodiscard]] QCoro::Task<std::optional<CutLease>> lease(CutOwner owner, EDLWriteStep step) const;
    [[nodiscard]] std::optional<CutLease> tryLease(const CutOwner &owner, const EDLWriteStep &step) const;

    // A change of the cut by the app, on a worker: the current cut is read, `apply` says what it
    // becomes, the file is written atomically and read back; the document is then refreshed.
    // `apply` runs off the GUI thread.
    using Apply = std::function<CutChange(const CutRead &current)>;
    [[nodiscard]] QCoro::Task<CutEdit> edit(CutOwner owner, EDLWriteStep step, Apply apply);
    // The same under a lease already held (which the edit keeps held).
    [[nodiscard]] QCoro::Task<CutEdit> edit(CutLease lease, Apply apply);
    // The change itself, on the calling thread: for code already on a worker. Touches no
    // document.
    [[nodiscard]] static CutEdit editNow(const CutLease &lease, const Apply &apply);

    // A rewrite by an engine step: once the lease is held and the folder's stopping children have
    // exited, `step` runs (it writes the file itself); the document is then refreshed. False when
    // the lease was refused and the step never ran.
    using Step = std::function<QCoro::Task<>(CutLease lease)>;
    [[nodiscard]] QCoro::Task<bool> rewrite(CutOwner owner, EDLWriteStep writer, Step step);

    // The revision the bytes would have: the same digest refresh() takes.
    [[nodiscard]] static QString revisionOf(const QByteArray &bytes);
    // The cut the bytes hold, as EDL::decode() gives it. The last cut decoded is kept by its
    // revision: an edit reads the file it is about to write twice and its own bytes once more, and
    // a long cut takes a tenth of a second to decode.
    [[nodiscard]] static EDLResult<EDL> decode(const QByteArray &bytes, const QString &revision);
    [[nodiscard]] static EDLResult<EDL> decode(const QByteArray &bytes)
    {
        return decode(bytes, revisionOf(bytes));
    }

Q_SIGNALS:
    // The cut on disk is another one than before; `edl()` and `revision()` already tell it.
    void changed(const QString &revision);
    // Something in the folder changed (a render written, a file removed); the cut may be the same.
    void folderChanged();
    // A read was taken in, changed or not.
    void readFinished();

private:
    explicit CutDocument(support::EditFolder folder);
    void takeIn(const CutRead &read);
    QCoro::Task<> folderEvent();
    void watchFile();

    support::EditFolder m_folder;
    QString m_key;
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
