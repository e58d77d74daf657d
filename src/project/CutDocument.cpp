#include "project/CutDocument.h"

#include "execution/Run.h"

#include "support/Detach.h"
#include "support/FileBytes.h"
#include "support/Paths.h"
#include "support/ProjectFile.h"
#include "support/SerialWorker.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>

#include <QCoroFuture>

using namespace Qt::StringLiterals;

namespace lumvarde::project {

namespace {

// Reads of the documents, one at a time.
support::SerialWorker &reader()
{
    static support::SerialWorker worker;
    return worker;
}

// The app's edits of cuts, one at a time.
support::SerialWorker &editor()
{
    static support::SerialWorker worker;
    return worker;
}

} // namespace

// --- Reading --------------------------------------------------------------------------------------

EDLResult<EDL> CutRead::result() const
{
    if (edl)
        return *edl;
    if (failure)
        return *failure;
    return EDLFileError{u"cannot read %1"_s.arg(folder.cut())};
}

CutRead CutDocument::readNow(const support::EditFolder &folder)
{
    CutRead result;
    result.folder = folder;
    if (folder.isEmpty()) {
        result.missing = true;
        result.failure = EDLFileError{u"cannot read the cut: the project has no edit folder"_s};
        return result;
    }
    const QString path = folder.cut();
    const support::projectfile::Read file = support::projectfile::read(path, support::projectfile::document);
    if (!file.bytes) {
        // A link to nothing is something at the cut's name: it reads as unreadable, not missing.
        result.missing = file.isMissing() && support::lstatError(path) == ENOENT;
        result.failure = EDLFileError{u"cannot read %1: %2"_s.arg(path, file.reason())};
        return result;
    }
    result.bytes = *file.bytes;
    result.revision = revisionOf(*file.bytes);
    EDLResult<EDL> decoded = decode(*file.bytes, result.revision);
    if (decoded)
        result.edl = std::move(decoded).value();
    else
        result.failure = decoded.error();
    return result;
}

EDLResult<EDL> CutDocument::decode(const QByteArray &bytes, const QString &revision)
{
    struct Last
    {
        QMutex mutex;
        QString revision;
        std::optional<EDL> edl;
    };
    // Never destroyed: a worker may still decode while the program's statics go.
    static Last *const last = new Last;
    {
        const QMutexLocker lock(&last->mutex);
        if (last->edl && last->revision == revision)
            return *last->edl;
    }
    EDLResult<EDL> decoded = EDL::decode(bytes);
    if (decoded) {
        const QMutexLocker lock(&last->mutex);
        last->revision = revision;
        last->edl = decoded.value();
    }
    return decoded;
}

QFuture<CutRead> CutDocument::read(const support::EditFolder &folder)
{
    return reader().run([folder] { return readNow(folder); });
}

QString CutDocument::revisionOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// --- Writing --------------------------------------------------------------------------------------

EDLResult<QByteArray> CutLease::write(const EDL &edl) const
{
    if (!m_hold)
        return EDLFileError{u"the cut was not written: its writer lease was handed on"_s};
    // A run that claimed the folder since the lease was taken keeps every other writer out.
    if (CutRegistry::refusal(folder(), owner()))
        return EDLWriteError::folderClaimed();
    const QString path = folder().cut();
    // The value never brings an approval of its own; only the one on disk may survive.
    EDL working = edl;
    working.audit.approvedBy.reset();
    working.audit.approvedDigest.reset();
    working.audit.sourceFingerprint.reset();
    for (const QString &key : {u"approved_by"_s, u"approved_digest"_s, u"source_fingerprint"_s})
        working.audit.unknownFields.erase(key);
    working.unknownFields.erase(u"audit"_s);

    const CutRead onDisk = CutDocument::readNow(folder());
    if (onDisk.edl) {
        const Audit &approval = onDisk.edl->audit;
        const bool carry =
            approval.approvedBy && !approval.approvedBy->isEmpty() && approval.approvedDigest &&
            approval.approvedDigest->startsWith(u"sha256:"_s) && !onDisk.edl->hasAmbiguousApprovalNumbers() &&
            !working.hasAmbiguousApprovalNumbers() && working.hasSameApprovalRelevantContent(*onDisk.edl);
        if (carry) {
            working.audit.approvedBy = approval.approvedBy;
            working.audit.approvedDigest = approval.approvedDigest;
            working.audit.sourceFingerprint = approval.sourceFingerprint;
        }
    }

    EDLResult<QByteArray> bytes = working.encoded();
    if (!bytes.ok())
        return bytes;
    if (const std::optional<QString> error = support::paths::writeFileAtomically(path, *bytes))
        return EDLFileError{*error};
    return bytes;
}

CutChange CutChange::to(EDL next)
{
    CutChange change;
    change.m_next = std::move(next);
    return change;
}

CutChange CutChange::none()
{
    return CutChange();
}

CutChange CutChange::decline(QString reason)
{
    CutChange change;
    change.m_declined = std::move(reason);
    return change;
}

CutEdit CutDocument::editNow(const CutLease &lease, const Apply &apply)
{
    CutEdit result;
    result.before = readNow(lease.folder());
    const CutChange change = apply(result.before);
    if (change.declined()) {
        result.outcome = CutEdit::Outcome::declined;
        result.reason = *change.declined();
        return result;
    }
    if (!change.next()) {
        result.outcome = CutEdit::Outcome::unchanged;
        return result;
    }
    const EDLResult<QByteArray> written = lease.write(*change.next());
    if (!written) {
        result.outcome = CutEdit::Outcome::failed;
        result.failure = written.error();
        result.reason = describe(written.error());
        return result;
    }
    // The proof: the file holds what was written, and it reads as a cut.
    const CutRead proof = readNow(lease.folder());
    if (!proof.bytes || *proof.bytes != *written || !proof.edl) {
        result.outcome = CutEdit::Outcome::failed;
        result.failure = proof.bytes && *proof.bytes == *written && proof.failure
                             ? *proof.failure
                             : EDLFailure(EDLFileError{u"%1 does not hold what was just written to it"_s.arg(
                                   lease.folder().cut())});
        result.reason = describe(*result.failure);
        return result;
    }
    result.outcome = CutEdit::Outcome::written;
    result.edl = proof.edl;
    result.bytes = *written;
    return result;
}

// --- The document ---------------------------------------------------------------------------------

std::shared_ptr<CutDocument> CutDocument::of(const support::EditFolder &folder)
{
    const QString key = folder.key();
    CutRegistry &registry = CutRegistry::instance();
    if (std::shared_ptr<CutDocument> known = registry.document(key))
        return known;
    // A QObject goes with the event loop, never from inside one of its own signals.
    std::shared_ptr<CutDocument> made(new CutDocument(folder),
                                      [](CutDocument *document) { document->deleteLater(); });
    registry.setDocument(key, made);
    support::detach(made->refresh());
    return made;
}

std::shared_ptr<CutDocument> CutDocument::forEditDir(const QString &editDir)
{
    return of(support::EditFolder(editDir));
}

CutDocument::CutDocument(support::EditFolder folder) : m_folder(std::move(folder)), m_key(m_folder.key())
{
    m_watcher.addPath(m_folder.path());
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { support::detach(refresh()); });
    // A folder event may be the cut replaced: its followers hear of that as a change of the cut,
    // and of the folder only when the cut stayed the same.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            [this] { support::detach(folderEvent()); });
}

CutDocument::~CutDocument()
{
    CutRegistry::instance().forgetDocument(m_key);
}

void CutDocument::watchFile()
{
    // The watch is put on the file the name names now, before it is read: a replace leaves the
    // watch on the file that went, and the system may tell of that only later (not before the
    // last program that has it open lets go). A change after this point is heard, one before it
    // is in the read that follows.
    const QString file = path();
    if (m_watcher.files().contains(file))
        m_watcher.removePath(file);
    if (QFileInfo::exists(file))
        m_watcher.addPath(file);
}

QCoro::Task<> CutDocument::refresh()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const quint64 wanted = ++m_asked;
    while (alive.still() && m_covered < wanted) {
        if (m_reading) {
            QFuture<void> finished = m_readsTakenIn.next();
            co_await finished;
            continue;
        }
        m_reading = true;
        const quint64 covering = m_asked;
        watchFile();
        QFuture<CutRead> reading = read(m_folder);
        const CutRead result = co_await reading;
        if (!alive.still())
            co_return;
        m_reading = false;
        m_covered = covering;
        takeIn(result);
    }
}

QCoro::Task<> CutDocument::folderEvent()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const QString before = m_revision;
    QCoro::Task<> reading = refresh();
    co_await std::move(reading);
    if (alive.still() && m_revision == before)
        Q_EMIT folderChanged();
}

void CutDocument::takeIn(const CutRead &read)
{
    ++m_readsDone;
    const bool differs = read.revision != m_revision;
    m_revision = read.revision;
    m_edl = read.edl;
    m_readError = read.missing ? QString() : read.error();
    if (differs)
        Q_EMIT changed(m_revision);
    m_readsTakenIn.wakeAll();
    Q_EMIT readFinished();
}

// --- Leases, edits and rewrites -------------------------------------------------------------------

QCoro::Task<std::optional<CutLease>> CutDocument::lease(CutOwner owner, EDLWriteStep step) const
{
    return CutRegistry::lease(m_folder, std::move(owner), std::move(step));
}

std::optional<CutLease> CutDocument::tryLease(const CutOwner &owner, const EDLWriteStep &step) const
{
    return CutRegistry::tryLease(m_folder, owner, step);
}

QCoro::Task<CutEdit> CutDocument::edit(CutOwner owner, EDLWriteStep step, Apply apply)
{
    const std::shared_ptr<CutDocument> self = shared_from_this();
    QCoro::Task<std::optional<CutLease>> taking = self->lease(std::move(owner), std::move(step));
    const std::optional<CutLease> held = co_await std::move(taking);
    if (!held) {
        CutEdit refused;
        refused.outcome = CutEdit::Outcome::refused;
        refused.reason = CutRegistry::refusalText();
        co_return refused;
    }
    QCoro::Task<CutEdit> editing = self->edit(*held, std::move(apply));
    co_return co_await std::move(editing);
}

QCoro::Task<CutEdit> CutDocument::edit(CutLease lease, Apply apply)
{
    const std::shared_ptr<CutDocument> self = shared_from_this();
    QFuture<CutEdit> working = editor().run([held = std::optional<CutLease>(lease), apply]() mutable {
        CutEdit result = editNow(*held, apply);
        // The worker's copy goes before the edit is reported done: the last copy, and with it the
        // hold, ends on the GUI thread.
        held.reset();
        return result;
    });
    const CutEdit result = co_await working;
    if (result.written()) {
        // The lease names the folder written; it is this document's unless a caller mixed them.
        std::shared_ptr<CutDocument> written = lease.folder().key() == self->m_key
                                                   ? self
                                                   : CutRegistry::instance().document(lease.folder().key());
        if (written) {
            QCoro::Task<> refreshing = written->refresh();
            co_await std::move(refreshing);
        }
    }
    co_return result;
}

QCoro::Task<bool> CutDocument::rewrite(CutOwner owner, EDLWriteStep writer, Step step)
{
    const std::shared_ptr<CutDocument> self = shared_from_this();
    QCoro::Task<std::optional<CutLease>> taking = self->lease(std::move(owner), std::move(writer));
    const std::optional<CutLease> held = co_await std::move(taking);
    if (!held)
        co_return false;
    // A stopped child of this folder may still be writing the cut.
    QCoro::Task<> stopped = CutRegistry::awaitStoppingJobs(self->m_folder);
    co_await std::move(stopped);
    QCoro::Task<> running = step(*held);
    co_await std::move(running);
    QCoro::Task<> refreshing = self->refresh();
    co_await std::move(refreshing);
    co_return true;
}

} // namespace lumvarde::project

#include "moc_CutDocument.cpp"
