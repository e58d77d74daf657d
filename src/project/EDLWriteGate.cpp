/*
 * Settles who may rewrite the cut of an edit folder. One table records the automatic run that
 * claims a folder, another the step that holds it; changes to either go through one mutex and are
 * announced by one signal. acquire() first asks refusal(), then tries to hold the folder, and
 * waits for a change while another step has it. The lease it returns frees the folder when its
 * last copy is gone. Both tables are keyed by the result of key(), so code that calls the claims
 * object directly must pass that form.
 */
#include "project/EDLWriteGate.h"

#include "support/Paths.h"

#include <QCoroFuture>

namespace lumvarde::project {

EDLWriteGateClaims::EDLWriteGateClaims(QObject *parent) : QObject(parent)
{
    // The lambda runs in this object's thread: a signal emitted from another thread is queued, and
    // the waiters wake only once the event loop here delivers it.
    connect(this, &EDLWriteGateClaims::byEditDirChanged, this, [this] { m_changes.wakeAll(); });
}

QVariantMap EDLWriteGateClaims::byEditDirValue() const
{
    QVariantMap map;
    for (auto it = m_byEditDir.cbegin(); it != m_byEditDir.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// A different run simply replaces the one recorded. Repeating the same run's claim changes nothing
// and sends no signal, so waiters are not woken for it.
void EDLWriteGateClaims::set(const QString &key, const QUuid &runId)
{
    {
        const QMutexLocker lock(&m_mutex);
        if (const auto it = m_byEditDir.constFind(key); it != m_byEditDir.cend() && *it == runId)
            return;
        m_byEditDir.insert(key, runId);
    }
    // The signal goes out after the lock's block has ended, because a directly connected slot may
    // call holder() or step(), which take the same mutex.
    Q_EMIT byEditDirChanged();
}

// Drops whichever run is recorded, without asking which; release() compares the run before it
// calls this.
void EDLWriteGateClaims::remove(const QString &key)
{
    qsizetype removed = 0;
    {
        const QMutexLocker lock(&m_mutex);
        removed = m_byEditDir.remove(key);
    }
    if (removed > 0)
        Q_EMIT byEditDirChanged();
}

std::optional<QUuid> EDLWriteGateClaims::holder(const QString &key) const
{
    const QMutexLocker lock(&m_mutex);
    if (const auto it = m_byEditDir.constFind(key); it != m_byEditDir.cend())
        return *it;
    return std::nullopt;
}

QVariantMap EDLWriteGateClaims::stepsByEditDirValue() const
{
    QVariantMap map;
    for (auto it = m_steps.cbegin(); it != m_steps.cend(); ++it)
        map.insert(it.key(), it->step.name);
    return map;
}

std::optional<EDLWriteStep> EDLWriteGateClaims::step(const QString &key) const
{
    const QMutexLocker lock(&m_mutex);
    if (const auto it = m_steps.constFind(key); it != m_steps.cend())
        return it->step;
    return std::nullopt;
}

// The test and the insert share one lock, so two callers cannot both get the folder. A second call
// with the same hold id also returns false, and claims are not looked at here.
bool EDLWriteGateClaims::holdStep(const QString &key, const QUuid &hold, const EDLWriteStep &step)
{
    {
        const QMutexLocker lock(&m_mutex);
        if (m_steps.contains(key))
            return false;
        m_steps.insert(key, Hold{hold, step});
    }
    Q_EMIT byEditDirChanged();
    return true;
}

void EDLWriteGateClaims::releaseStep(const QString &key, const QUuid &hold)
{
    {
        const QMutexLocker lock(&m_mutex);
        const auto it = m_steps.constFind(key);
        // The id must match, so a release that comes late cannot end a hold that a later step has
        // taken on the same folder.
        if (it == m_steps.cend() || it->id != hold)
            return;
        m_steps.erase(it);
    }
    Q_EMIT byEditDirChanged();
}

// Ties a held step to a lifetime. Copying is deleted because each copy's destructor would release
// the step; copies of a lease share one Hold through the shared pointer instead.
struct EDLWriteGate::Lease::Hold
{
    QString key;
    QUuid id;
    Hold(QString folder, QUuid hold) : key(std::move(folder)), id(hold) {}
    ~Hold() { EDLWriteGate::claims().releaseStep(key, id); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
};

// An empty result means that a run's claim refused the owner; a folder held by another step only
// makes the caller wait. The arguments are taken by value because the coroutine may resume after
// the caller's own variables are gone.
QCoro::Task<std::optional<EDLWriteGate::Lease>> EDLWriteGate::acquire(QString editDir, Owner owner,
                                                                      EDLWriteStep step)
{
    const QString folder = key(editDir);
    const QUuid id = QUuid::createUuid();
    for (;;) {
        if (refusal(editDir, owner))
            co_return std::nullopt;
        // Waiters have no queue: after a release the first to get here takes the folder, and the
        // others fail and wait for the next change.
        if (claims().holdStep(folder, id, step)) {
            Lease lease;
            lease.m_hold = std::make_shared<Lease::Hold>(folder, id);
            co_return lease;
        }
        // Any folder's release wakes the waiters; each looks at its own folder again. A run's
        // claim wakes them too, so a wait ends with the refusal rather than after the run.
        QFuture<void> changed = claims().nextChange();
        co_await changed;
    }
}

std::optional<EDLWriteStep> EDLWriteGate::holdingStep(const QString &editDir)
{
    return claims().step(key(editDir));
}

std::optional<QString> EDLWriteGate::busyText(const QString &editDir)
{
    // The claim is asked first, so the automatic cut's text wins when a run and a step are both
    // recorded. No owner is passed, so the claiming run gets this text as well.
    if (claims().holder(key(editDir)))
        return refusalText();
    if (const std::optional<EDLWriteStep> step = holdingStep(editDir))
        return stepBusyText(step->name);
    return std::nullopt;
}

QString EDLWriteGate::stepBusyText(const QString &stepName)
{
    //: A change to the cut waits while another step rewrites it; %1 names that step ("the cut level")
    return tr("Waits until %1 is done.").arg(stepName);
}

EDLWriteGateClaims &EDLWriteGate::claims()
{
    static EDLWriteGateClaims instance;
    return instance;
}

QString EDLWriteGate::key(const QString &editDir)
{
    return support::paths::canonicalFolderPath(editDir);
}

QString EDLWriteGate::refusalText()
{
    //: A change to the cut waits while the automatic cut of this video writes it
    return tr("Waits until the automatic cut is done.");
}

void EDLWriteGate::claim(const QString &editDir, const QUuid &runId)
{
    claims().set(key(editDir), runId);
}

void EDLWriteGate::release(const QString &editDir, const QUuid &runId)
{
    const QString folder = key(editDir);
    const auto &table = claims().byEditDir();
    const auto it = table.constFind(folder);
    // If run A claims a folder and run B then takes it over, A's later release finds B's id here
    // and leaves the claim in place.
    if (it == table.cend() || *it != runId)
        return;
    claims().remove(folder);
}

std::optional<QString> EDLWriteGate::refusal(const QString &editDir, const Owner &owner)
{
    const std::optional<QUuid> holder = claims().holder(key(editDir));
    // An unclaimed folder refuses nobody, and a claimed one admits only the run that claims it. A
    // step's hold plays no part in this answer.
    if (!holder || owner == Owner::run(*holder))
        return std::nullopt;
    return refusalText();
}

} // namespace lumvarde::project
