/*
 * Keeps one in-memory table, keyed by folder and guarded by one mutex, of who may write each
 * folder's cut. A lease is granted by checking the run's claim and then filling the folder's step
 * slot; the end of the last lease copy empties that slot through letGo(), on the registry's
 * thread. Changes of claims and steps emit byEditDirChanged once the mutex is free, which wakes
 * the coroutines waiting in lease(). Stopping jobs take a separate path: registerStoppingJob()
 * stores a watch, a detached coroutine finishes it, and awaitStoppingJobs() loops until the folder
 * has none.
 */
#include "project/CutRegistry.h"

#include "execution/Job.h"
#include "execution/RetiredJobs.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <QCoroFuture>
#include <QCoroSignal>

namespace lumvarde::project {

namespace {

// Stands for the task that waits for one stopping job's exit; tells waiting callers when it is
// done.
class ExitWatch : public QObject
{
    Q_OBJECT

public:
    [[nodiscard]] static std::shared_ptr<ExitWatch> create()
    {
        // Deletion is left to the event loop, so dropping the last reference cannot destroy the
        // object in the middle of delivering its own signal.
        return std::shared_ptr<ExitWatch>(new ExitWatch, [](ExitWatch *watch) { watch->deleteLater(); });
    }
    void markDone()
    {
        // Set before the signal, which is sent once: a caller that arrives later must find the
        // flag, because it would wait for the signal in vain.
        m_done = true;
        Q_EMIT done();
    }
    [[nodiscard]] bool isDone() const { return m_done; }

Q_SIGNALS:
    void done();

private:
    ExitWatch() = default;
    bool m_done = false;
};

} // namespace

struct CutRegistry::Entry
{
    // Weak, so the table does not keep a document open; once it expires it no longer keeps the
    // entry either.
    std::weak_ptr<CutDocument> document;
    std::optional<QUuid> claim;
    // This is the registry's own Hold, an id with a step, not CutLease::Hold, whose destructor
    // gives the folder back.
    std::optional<Hold> step;
    // The job's address serves only as a key. The watch is shared with waiters, so it outlives its
    // removal from here.
    QHash<const execution::Job *, std::shared_ptr<ExitWatch>> stopping;

    [[nodiscard]] bool isEmpty() const { return document.expired() && !claim && !step && stopping.isEmpty(); }
};

// The state that all copies of a lease share. It cannot be copied, so each id is let go exactly
// once.
struct CutLease::Hold
{
    support::EditFolder folder;
    QString key;
    QUuid id;
    CutOwner owner;
    EDLWriteStep step;

    Hold(support::EditFolder folder, QString key, QUuid id, CutOwner owner, EDLWriteStep step)
        : folder(std::move(folder)), key(std::move(key)), id(id), owner(std::move(owner)),
          step(std::move(step))
    {
    }
    ~Hold() { CutRegistry::letGo(key, id); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
};

const support::EditFolder &CutLease::folder() const
{
    // A lease that was moved from has no hold, yet a reference must be returned; the static
    // outlives the call.
    static const support::EditFolder noFolder;
    return m_hold ? m_hold->folder : noFolder;
}

const EDLWriteStep &CutLease::step() const
{
    static const EDLWriteStep noStep;
    return m_hold ? m_hold->step : noStep;
}

const CutOwner &CutLease::owner() const
{
    static const CutOwner surface = CutOwner::surface();
    return m_hold ? m_hold->owner : surface;
}

CutRegistry::CutRegistry() : m_folders(std::make_unique<QHash<QString, Entry>>())
{
    // Views and leases let go on the GUI thread, whichever thread asked first.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
    // With the registry as context, the waiters are woken on its thread even when the signal is
    // emitted on another one; the wake-up is then queued.
    connect(this, &CutRegistry::byEditDirChanged, this, [this] { m_changes.wakeAll(); });
}

// Defined here because destroying the table needs the complete Entry, which the header only
// declares.
CutRegistry::~CutRegistry() = default;

CutRegistry &CutRegistry::instance()
{
    static CutRegistry registry;
    return registry;
}

// May erase the entry, so callers must not use an iterator or reference to it afterwards.
void CutRegistry::dropIfEmpty(const QString &key)
{
    // Called with the lock held.
    if (const auto it = m_folders->find(key); it != m_folders->end() && it->isEmpty())
        m_folders->erase(it);
}

// --- Documents ------------------------------------------------------------------------------------

std::shared_ptr<CutDocument> CutRegistry::document(const QString &key) const
{
    const QMutexLocker lock(&m_mutex);
    const auto it = m_folders->constFind(key);
    // lock() gives null for a document that has died, even if a claim, step or job still keeps the
    // entry.
    return it == m_folders->cend() ? nullptr : it->document.lock();
}

void CutRegistry::setDocument(const QString &key, const std::shared_ptr<CutDocument> &document)
{
    const QMutexLocker lock(&m_mutex);
    (*m_folders)[key].document = document;
}

void CutRegistry::forgetDocument(const QString &key)
{
    const QMutexLocker lock(&m_mutex);
    // Nothing is cleared by hand: the dead document's weak pointer has expired by itself. If a new
    // document was set meanwhile, the entry is not empty and stays.
    dropIfEmpty(key);
}

// --- Claims ---------------------------------------------------------------------------------------

void CutRegistry::claim(const support::EditFolder &folder, const QUuid &runId)
{
    CutRegistry &self = instance();
    {
        const QMutexLocker lock(&self.m_mutex);
        Entry &entry = (*self.m_folders)[folder.key()];
        // Claiming again for the same run changes nothing and sends no signal; another run's claim
        // is overwritten below.
        if (entry.claim == runId)
            return;
        entry.claim = runId;
    }
    // Emitted after the lock's scope ends: a slot on this thread runs at once and may call
    // byEditDir(), which would deadlock on a mutex still held here.
    Q_EMIT self.byEditDirChanged();
}

void CutRegistry::release(const support::EditFolder &folder, const QUuid &runId)
{
    CutRegistry &self = instance();
    {
        const QMutexLocker lock(&self.m_mutex);
        const QString key = folder.key();
        const auto it = self.m_folders->find(key);
        // An empty claim also differs from runId, so a second release, or one from a run that was
        // overtaken, does nothing.
        if (it == self.m_folders->end() || it->claim != runId)
            return;
        it->claim.reset();
        self.dropIfEmpty(key);
    }
    Q_EMIT self.byEditDirChanged();
}

std::optional<QUuid> CutRegistry::claimant(const support::EditFolder &folder)
{
    const CutRegistry &self = instance();
    const QMutexLocker lock(&self.m_mutex);
    const auto it = self.m_folders->constFind(folder.key());
    return it == self.m_folders->cend() ? std::nullopt : it->claim;
}

std::optional<QString> CutRegistry::refusal(const support::EditFolder &folder, const CutOwner &owner)
{
    const std::optional<QUuid> holder = claimant(folder);
    // A surface has no run id and never equals the holder, so any claim refuses it; a run passes
    // only its own claim.
    if (!holder || owner == CutOwner::run(*holder))
        return std::nullopt;
    return refusalText();
}

QString CutRegistry::refusalText()
{
    //: A change to the cut waits while the automatic cut of this video writes it
    return QCoreApplication::translate("EDLWriteGate", "Waits until the automatic cut is done.");
}

QHash<QString, QUuid> CutRegistry::byEditDir() const
{
    const QMutexLocker lock(&m_mutex);
    QHash<QString, QUuid> claims;
    for (auto it = m_folders->cbegin(); it != m_folders->cend(); ++it) {
        if (it->claim)
            claims.insert(it.key(), *it->claim);
    }
    return claims;
}

QVariantMap CutRegistry::byEditDirValue() const
{
    QVariantMap map;
    // byEditDir() locks and returns a copy, so the conversion below runs without the mutex.
    const QHash<QString, QUuid> claims = byEditDir();
    for (auto it = claims.cbegin(); it != claims.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QVariantMap CutRegistry::stepsByEditDirValue() const
{
    const QMutexLocker lock(&m_mutex);
    QVariantMap map;
    for (auto it = m_folders->cbegin(); it != m_folders->cend(); ++it) {
        if (it->step)
            map.insert(it.key(), it->step->step.name);
    }
    return map;
}

// --- The writer lease -----------------------------------------------------------------------------

bool CutRegistry::holdStep(const QString &key, const QUuid &hold, const EDLWriteStep &step)
{
    {
        const QMutexLocker lock(&m_mutex);
        Entry &entry = (*m_folders)[key];
        // Test and set happen under one lock, so of two callers racing for a free folder exactly
        // one succeeds.
        if (entry.step)
            return false;
        entry.step = Hold{hold, step};
    }
    Q_EMIT byEditDirChanged();
    return true;
}

void CutRegistry::releaseStep(const QString &key, const QUuid &hold)
{
    {
        const QMutexLocker lock(&m_mutex);
        const auto it = m_folders->find(key);
        // The id must match, so a release that arrives late cannot free a hold taken by someone
        // else since.
        if (it == m_folders->end() || !it->step || it->step->id != hold)
            return;
        it->step.reset();
        dropIfEmpty(key);
    }
    Q_EMIT byEditDirChanged();
}

// On the registry's thread the folder is free when this returns. From another thread it stays held
// until the event loop runs the queued call, so a tryLease() made right away may still fail. Key
// and id are copied into the call because the Hold that passes them is being destroyed.
void CutRegistry::letGo(const QString &key, const QUuid &hold)
{
    CutRegistry &self = instance();
    // A lease handed to a worker may end there: the views hear of it on their own thread.
    if (QThread::currentThread() == self.thread())
        self.releaseStep(key, hold);
    else
        QMetaObject::invokeMethod(
            &self, [key, hold] { instance().releaseStep(key, hold); }, Qt::QueuedConnection);
}

std::optional<CutLease> CutRegistry::tryLease(const support::EditFolder &folder, const CutOwner &owner,
                                              const EDLWriteStep &step)
{
    // This check and holdStep() lock separately, so a claim can land between them; holding a lease
    // does not prove that the folder is unclaimed.
    if (refusal(folder, owner))
        return std::nullopt;
    const QString key = folder.key();
    const QUuid id = QUuid::createUuid();
    if (!instance().holdStep(key, id, step))
        return std::nullopt;
    // From here the Hold's destructor owes the release, using the same id that holdStep() stored.
    return CutLease(std::make_shared<const CutLease::Hold>(folder, key, id, owner, step));
}

// The parameters are taken by value because the coroutine's frame must own them across its waits.
QCoro::Task<std::optional<CutLease>> CutRegistry::lease(support::EditFolder folder, CutOwner owner,
                                                        EDLWriteStep step)
{
    for (;;) {
        // tryLease() returns none both for a claimed and for a busy folder; without this check a
        // claim would look like a step to wait for.
        if (refusal(folder, owner))
            co_return std::nullopt;
        if (std::optional<CutLease> taken = tryLease(folder, owner, step))
            co_return taken;
        // Any folder's release wakes the waiters; each looks at its own folder again. A run's
        // claim wakes them too, so a wait ends with the refusal rather than after the run.
        QFuture<void> changed = instance().nextChange();
        // Nothing suspends between the failed try and taking the future, so on the registry's
        // thread no release can slip in unnoticed. Waiters have no queue: the first to resume
        // takes the folder, and the others go round again.
        co_await changed;
    }
}

std::optional<EDLWriteStep> CutRegistry::holdingStep(const support::EditFolder &folder)
{
    const CutRegistry &self = instance();
    const QMutexLocker lock(&self.m_mutex);
    const auto it = self.m_folders->constFind(folder.key());
    if (it == self.m_folders->cend() || !it->step)
        return std::nullopt;
    return it->step->step;
}

std::optional<QString> CutRegistry::busyText(const support::EditFolder &folder)
{
    // The claim is named first, since it outlasts single steps. No owner is asked for, so even the
    // claiming run gets this text.
    if (claimant(folder))
        return refusalText();
    if (const std::optional<EDLWriteStep> step = holdingStep(folder))
        return stepBusyText(step->name);
    return std::nullopt;
}

QString CutRegistry::stepBusyText(const QString &stepName)
{
    //: A change to the cut waits while another step rewrites it; %1 names that step ("the cut level")
    return QCoreApplication::translate("EDLWriteGate", "Waits until %1 is done.").arg(stepName);
}

// --- Stopping engine children ---------------------------------------------------------------------

namespace {

QCoro::Task<> watchExit(QPointer<execution::Job> job, std::shared_ptr<ExitWatch> watch,
                        std::function<void()> gone)
{
    if (job)
        co_await job->awaitExit();
    // The table entry must go before the waiters wake. Otherwise awaitStoppingJobs() would pick
    // the same finished watch again and spin without ever suspending.
    gone();
    watch->markDone();
}

} // namespace

void CutRegistry::registerStoppingJob(execution::Job *job, const support::EditFolder &folder)
{
    if (!job)
        return;
    CutRegistry &self = instance();
    const QString key = folder.key();
    std::shared_ptr<ExitWatch> watch;
    {
        const QMutexLocker lock(&self.m_mutex);
        Entry &entry = (*self.m_folders)[key];
        if (entry.stopping.contains(job))
            return;
        watch = ExitWatch::create();
        // Stored before the watch starts: a job that has already exited removes itself at once.
        entry.stopping.insert(job, watch);
    }
    // Only compared as a key and never dereferenced, so it stays usable after the job is
    // destroyed.
    const execution::Job *identity = job;
    // Started outside the lock, because the callback takes the mutex and may run before this call
    // returns. The returned task is dropped; a QCoro coroutine runs on without it.
    watchExit(QPointer<execution::Job>(job), watch, [identity, key] {
        CutRegistry &registry = instance();
        const QMutexLocker lock(&registry.m_mutex);
        if (const auto it = registry.m_folders->find(key); it != registry.m_folders->end()) {
            it->stopping.remove(identity);
            registry.dropIfEmpty(key);
        }
    });
}

QCoro::Task<> CutRegistry::awaitStoppingJobs(support::EditFolder folder)
{
    const QString key = folder.key();
    for (;;) {
        std::shared_ptr<ExitWatch> watch;
        {
            CutRegistry &self = instance();
            const QMutexLocker lock(&self.m_mutex);
            const auto it = self.m_folders->constFind(key);
            if (it == self.m_folders->cend() || it->stopping.isEmpty())
                co_return;
            // Any one watch will do: with two jobs stopping, the loop waits for one, looks again
            // and waits for the other. The copied pointer keeps the watch alive once the lock is
            // gone.
            watch = it->stopping.cbegin().value();
        }
        // The flag covers a watch that finished after the lookup; -1 means no time-out.
        if (!watch->isDone())
            co_await qCoro(watch.get(), &ExitWatch::done, std::chrono::milliseconds(-1));
    }
}

int CutRegistry::stoppingJobCount(const support::EditFolder &folder)
{
    const CutRegistry &self = instance();
    const QMutexLocker lock(&self.m_mutex);
    const auto it = self.m_folders->constFind(folder.key());
    return it == self.m_folders->cend() ? 0 : int(it->stopping.size());
}

void CutRegistry::retireJob(const std::shared_ptr<execution::Job> &job, const support::EditFolder &folder)
{
    // The job must not be null. Registration takes a bare pointer and no ownership, so the shared
    // pointer itself goes to holdUntilExit().
    job->cancelReader();
    if (job->isAlive()) {
        registerStoppingJob(job.get(), folder);
        execution::holdUntilExit(job);
    }
}

} // namespace lumvarde::project

#include "CutRegistry.moc"

#include "moc_CutRegistry.cpp"
