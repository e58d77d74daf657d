#pragma once

#include "project/EDLErrors.h"
#include "support/EditFolder.h"
#include "support/Wakeups.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace lumvarde::execution {
class Job;
}

namespace lumvarde::project {

struct EDL;
class CutDocument;

// The step that holds an edit folder while it rewrites the cut: `id` tells the views which control
// is the holder's own, `name` is what the user reads ("the cut level").
struct EDLWriteStep
{
    QString id;
    QString name;

    friend bool operator==(const EDLWriteStep &, const EDLWriteStep &) = default;
};

// Who wants to write a folder's cut: an automatic cut run, or an interactive surface.
class CutOwner
{
public:
    [[nodiscard]] static CutOwner run(const QUuid &runId) { return CutOwner(runId); }
    [[nodiscard]] static CutOwner surface() { return CutOwner(std::nullopt); }

    [[nodiscard]] bool isSurface() const { return !m_runId.has_value(); }
    [[nodiscard]] std::optional<QUuid> runId() const { return m_runId; }

    friend bool operator==(const CutOwner &, const CutOwner &) = default;

private:
    explicit CutOwner(std::optional<QUuid> runId) : m_runId(runId) {}
    std::optional<QUuid> m_runId;
};

// A folder's writer lease: the folder held for one step's rewrite of its cut, and the one way to
// write the cut file. Only the registry hands one out (CutDocument::lease() and tryLease()), so
// a lease holds its folder from the moment it exists; copies share the hold, and letting go of
// the last copy releases the folder, on whichever thread that happens. Moving a lease hands the
// hold on: the lease moved from no longer holds the folder nor writes. The lease names its
// folder, so a writer cannot choose where the cut goes.
class CutLease
{
public:
    CutLease(const CutLease &) = default;
    CutLease(CutLease &&) noexcept = default;
    CutLease &operator=(const CutLease &) = default;
    CutLease &operator=(CutLease &&) noexcept = default;
    ~CutLease() = default;

    [[nodiscard]] const support::EditFolder &folder() const;
    [[nodiscard]] const EDLWriteStep &step() const;
    [[nodiscard]] const CutOwner &owner() const;

    // Writes the cut of the leased folder atomically, carrying over the approval in the file
    // there only while everything it covers is unchanged; an approval held by `edl` is never
    // written. Refuses while an automatic cut run that is not the lease's owner claims the folder
    // (EDLWriteError::folderClaimed: a run's claim outranks a lease taken before it), and refuses
    // a cut of a newer contract and one that fails the schema checks; a lease moved from writes
    // nothing (EDLFileError). Returns
    // exactly the bytes now in the file; on failure the file keeps its old bytes. Reads and
    // writes the disk: call it off the GUI thread (any thread will do).
    [[nodiscard]] EDLResult<QByteArray> write(const EDL &edl) const;

private:
    friend class CutRegistry;
    struct Hold;
    explicit CutLease(std::shared_ptr<const Hold> hold) : m_hold(std::move(hold)) {}
    std::shared_ptr<const Hold> m_hold;
};

// Everything this process knows of each edit folder's cut, by folder: its open document, the
// automatic cut run that claims it, the step that holds its writer lease, and the stopped engine
// children that may still write into it.
//
// Claims keep interactive editors out of a folder while an automatic cut run rewrites its cut:
// the queue claims the folder for a run and releases it at the run's end, and no lease goes to
// another owner meanwhile. The writer lease lets one rewrite of a folder's cut run at a time (an
// engine re-run, a toggle, verdicts, the approval): a second rewrite waits until the first has let
// go, so neither overwrites what the other wrote, and views hold their controls with the holding
// step's name meanwhile. Stopping jobs are the engine children told to stop whose process may
// still run; a new rewrite of the folder awaits them first.
//
// Folders are keyed by EditFolder::key(), so "/p/a/../a/edit/" and "/p/a/edit" are one folder.
// The table lives in memory only (a quit leaves no stale claim). Changes happen on the GUI
// thread; claimant() and the held step may be asked from any thread. Views that enable or disable
// a control by it bind to `byEditDir` (or `stepsByEditDir`), refreshed at every change of a
// claim or hold.
class CutRegistry : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap byEditDir READ byEditDirValue NOTIFY byEditDirChanged)
    Q_PROPERTY(QVariantMap stepsByEditDir READ stepsByEditDirValue NOTIFY byEditDirChanged)

public:
    [[nodiscard]] static CutRegistry &instance();

    // --- Claims of automatic cut runs ---

    // The run owns the folder from now on, taking it over from any other run.
    static void claim(const support::EditFolder &folder, const QUuid &runId);
    // Gives the folder up, but only when this same run holds it.
    static void release(const support::EditFolder &folder, const QUuid &runId);
    // The run that claims the folder; any thread.
    [[nodiscard]] static std::optional<QUuid> claimant(const support::EditFolder &folder);
    // What a view shows instead of offering a rewrite to `owner`: the refusal while a run that is
    // not `owner` claims the folder, else none. Writing never rests on it: the lease refuses.
    [[nodiscard]] static std::optional<QString> refusal(const support::EditFolder &folder,
                                                        const CutOwner &owner);
    [[nodiscard]] static QString refusalText();

    // --- The writer lease ---

    // The folder's writer lease for `step`, once no other step holds it; none, at once or after
    // the wait, while a run that is not `owner` claims the folder (refusal() says why).
    [[nodiscard]] static QCoro::Task<std::optional<CutLease>> lease(support::EditFolder folder,
                                                                    CutOwner owner, EDLWriteStep step);
    // The same without waiting: none while another step holds the folder, too.
    [[nodiscard]] static std::optional<CutLease> tryLease(const support::EditFolder &folder,
                                                          const CutOwner &owner, const EDLWriteStep &step);
    // The step that holds the folder's lease now, if any; any thread.
    [[nodiscard]] static std::optional<EDLWriteStep> holdingStep(const support::EditFolder &folder);
    // What a control that would rewrite the cut says while the folder is held: the automatic
    // cut's refusal, else the holding step's name; none while the folder is free.
    [[nodiscard]] static std::optional<QString> busyText(const support::EditFolder &folder);
    [[nodiscard]] static QString stepBusyText(const QString &stepName);

    // --- Stopping engine children ---

    // The job was told to stop; its child may still write into the folder until it exits. The
    // same job registered twice for a folder is waited for once.
    static void registerStoppingJob(execution::Job *job, const support::EditFolder &folder);
    // Returns once no stopping job is registered for the folder, jobs registered meanwhile
    // included. Never fails and has no time-out of its own.
    [[nodiscard]] static QCoro::Task<> awaitStoppingJobs(support::EditFolder folder);
    // How many stopping jobs the folder has now.
    [[nodiscard]] static int stoppingJobCount(const support::EditFolder &folder);
    // Drops a run's job: its progress is no longer read and, while its child lives, the folder
    // counts it as stopping until it exits.
    static void retireJob(const std::shared_ptr<execution::Job> &job, const support::EditFolder &folder);

    // --- What views bind to ---

    // Folder key → the run that claims it.
    [[nodiscard]] QHash<QString, QUuid> byEditDir() const;
    [[nodiscard]] QVariantMap byEditDirValue() const;
    // Folder key → the name of the step that rewrites its cut now.
    [[nodiscard]] QVariantMap stepsByEditDirValue() const;
    // Finishes at the next change of any claim or hold.
    [[nodiscard]] QFuture<void> nextChange() { return m_changes.next(); }

Q_SIGNALS:
    void byEditDirChanged();

private:
    friend class CutDocument;
    friend struct CutLease::Hold;
    struct Entry;
    struct Hold
    {
        QUuid id;
        EDLWriteStep step;
    };

    CutRegistry();
    ~CutRegistry() override;

    // The folder's open document, when one is open.
    [[nodiscard]] std::shared_ptr<CutDocument> document(const QString &key) const;
    void setDocument(const QString &key, const std::shared_ptr<CutDocument> &document);
    // Drops the entry of a document that went away, unless another took its place.
    void forgetDocument(const QString &key);

    bool holdStep(const QString &key, const QUuid &hold, const EDLWriteStep &step);
    void releaseStep(const QString &key, const QUuid &hold);
    static void letGo(const QString &key, const QUuid &hold);
    void dropIfEmpty(const QString &key);

    mutable QMutex m_mutex;
    std::unique_ptr<QHash<QString, Entry>> m_folders;
    support::Wakeups m_changes;
};

} // namespace lumvarde::project
