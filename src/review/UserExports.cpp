/*
 * Keeps one record per edit folder for the export model last followed there, and turns a weak
 * pointer into an owning one while that model is at work. Both change signals of the model lead to
 * one handler, which compares the model's state with the hold and announces a difference. Lookups
 * and counts read the hold, so they depend on that handler having run. Quitting gathers the held
 * models with those passed in, starts writing a stop record for each, then cancels them all and
 * waits for the writes.
 */
#include "review/UserExports.h"

#include "export/ExportModel.h"
#include "project/ProjectStore.h"
#include "support/EditFolder.h"
#include "support/Log.h"

#include <QDateTime>
#include <QFuture>
#include <QList>

#include <QCoroFuture>

using namespace Qt::StringLiterals;

namespace lumvarde::review {

// One project's export model: known weakly while a review holds it, held while it runs.
struct UserExports::Followed
{
    project::ProjectId projectID;
    QString editDir;
    std::weak_ptr<ExportModel> model;
    // Set exactly while the last look by followedChanged() found the model at work; its being null
    // or not is the state the next look is compared with.
    std::shared_ptr<ExportModel> held;
    QMetaObject::Connection watch;
    QMetaObject::Connection atWorkWatch;
};

namespace {

QString keyOf(const project::Project &project)
{
    return project.editFolder().key();
}

// Whether an export still has work to do: its steps, then reading back what it wrote.
bool atWork(const std::shared_ptr<ExportModel> &model)
{
    return model && (model->isRunning() || model->isAtWork());
}

} // namespace

UserExports::UserExports(project::ProjectStore *store, QObject *parent) : QObject(parent), m_store(store) {}

// The table is destroyed before QObject's own destructor would cut the connections, so they are
// cut here: a signal sent while a hold is released must not reach the lambdas.
UserExports::~UserExports()
{
    for (const std::shared_ptr<Followed> &followed : std::as_const(m_followed)) {
        disconnect(followed->watch);
        disconnect(followed->atWorkWatch);
    }
}

void UserExports::follow(const project::Project &project, const std::shared_ptr<ExportModel> &model)
{
    if (!model)
        return;
    const QString key = keyOf(project);
    // Inserts an empty slot for a folder seen for the first time, hence the null checks below.
    std::shared_ptr<Followed> &slot = m_followed[key];
    if (slot && slot->model.lock() == model)
        return;
    if (slot) {
        disconnect(slot->watch);
        disconnect(slot->atWorkWatch);
    }
    slot = std::make_shared<Followed>();
    slot->projectID = project.id();
    slot->editDir = project.editDirPath();
    slot->model = model;
    // The lambdas carry the key, not the record, so each signal looks up whatever record the
    // folder has by then.
    slot->watch =
        connect(model.get(), &ExportModel::stateChanged, this, [this, key] { followedChanged(key); });
    slot->atWorkWatch =
        connect(model.get(), &ExportModel::atWorkChanged, this, [this, key] { followedChanged(key); });
    // The model may already be at work, in which case no signal is due that would take the hold.
    followedChanged(key);
}

void UserExports::followedChanged(const QString &key)
{
    const std::shared_ptr<Followed> followed = m_followed.value(key);
    if (!followed)
        return;
    const std::shared_ptr<ExportModel> model = followed->model.lock();
    const bool runs = atWork(model);
    // When the steps end but the reading back goes on, the state is still "at work", so the hold
    // stays and nothing is announced.
    if (runs == bool(followed->held))
        return;
    if (runs) {
        followed->held = model;
    } else {
        // Let go once the export's own code has returned: this is called from inside it, and the
        // hold may be the model's last owner.
        QMetaObject::invokeMethod(
            this, [last = std::move(followed->held)] {}, Qt::QueuedConnection);
    }
    // Sent after the hold has changed, so a slot that asks runningCount() gets the new number.
    Q_EMIT runningChanged();
}

std::shared_ptr<ExportModel> UserExports::running(const project::Project &project) const
{
    const std::shared_ptr<Followed> followed = m_followed.value(keyOf(project));
    return followed && atWork(followed->held) ? followed->held : nullptr;
}

int UserExports::runningCount() const
{
    int count = 0;
    for (const std::shared_ptr<Followed> &followed : m_followed)
        count += atWork(followed->held) ? 1 : 0;
    return count;
}

QCoro::Task<> UserExports::stopForQuit(QList<Other> others)
{
    using Written = project::ProjectResult<std::optional<project::ProjectState>>;
    for (const std::shared_ptr<Followed> &followed : std::as_const(m_followed))
        others.append(Other{followed->editDir, followed->held});
    // Each record is taken before its export is cancelled: it says which step was at work.
    QList<QFuture<Written>> writes;
    QStringList folders;
    QList<std::shared_ptr<ExportModel>> stopping;
    for (const Other &other : std::as_const(others)) {
        // Skips idle records, whose hold is null, exports that are no longer running, and a model
        // listed twice, which is recorded under its first entry's folder.
        if (!other.model || !other.model->isRunning() || stopping.contains(other.model))
            continue;
        stopping.append(other.model);
        const project::StoppedExport stopped =
            other.model->stopRecord(QDateTime::currentDateTimeUtc(), project::StoppedExport::Cause::quit);
        if (m_store) {
            writes.append(
                m_store->mutate(other.editDir, std::nullopt,
                                [stopped](project::ProjectState &state) { state.stoppedExport = stopped; }));
            // Grows in step with the writes, so that index i names the same project in both lists.
            folders.append(other.editDir);
        }
    }
    // The list owns the models, so a hold dropped in answer to cancel() does not destroy one
    // during this loop.
    for (const std::shared_ptr<ExportModel> &model : std::as_const(stopping))
        model->cancel();
    if (!stopping.isEmpty())
        qCInfo(Log::app, "quit stopped %lld export(s)", qlonglong(stopping.size()));
    for (qsizetype i = 0; i < writes.size(); ++i) {
        QFuture<Written> writing = writes.at(i);
        const Written written = co_await writing;
        if (!written.ok() || !written.value())
            qCWarning(Log::app).noquote()
                << "the export stopped by quitting could not be recorded in" << Log::priv(folders.at(i))
                << ":" << (written.ok() ? u"no sidecar"_s : project::describe(written.error()));
    }
}

} // namespace lumvarde::review

#include "moc_UserExports.cpp"
