#include "export/EnhanceModel.h"

#include "execution/EngineClient.h"
#include "export/ExportLog.h"
#include "export/ExportRefusals.h"
#include "export/RecordedSource.h"
#include "project/ProjectStore.h"
#include "support/EditFolder.h"
#include "support/Log.h"
#include "support/ModelState.h"
#include "support/Paths.h"
#include "support/Property.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroSignal>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace lumvarde {

// One write of the bed settings. `done` fires once when the write has ended, so the next write
// can wait for it; `skip` makes a write that has not reached the store yet end without writing.
class BedWrite
{
public:
    // Looked at once, after the wait for the previous write. A store change already under way is
    // not stopped by it and runs to its end.
    support::CancellationToken skip;
    // Serves as a one-shot event, not as a request to stop: it is also cancelled after a skipped
    // or failed write, so a waiting successor is released in those cases too.
    support::CancellationToken done;
};

namespace {

// Builds the change that the store applies to the sidecar's state. Path and volume are captured by
// value, so the write keeps the settings of the moment it was asked for, and an unset path clears
// the stored one. Returning nullopt reports no error.
project::ProjectStore::Change bedSettingsChange(std::optional<QString> path, double volume)
{
    return [path, volume](project::ProjectState &state) -> std::optional<project::ProjectChangeError> {
        state.bedPath = path;
        state.bedVolume = volume;
        return std::nullopt;
    };
}

} // namespace

EnhanceModel::EnhanceModel(execution::EngineClient engine, Setup setup, QObject *parent)
    : QObject(parent), m_engine(std::move(engine)), m_setup(std::move(setup)), m_run(new execution::Run(this))
{
    // Empty hooks get their defaults here because enhance() copies both to a worker and hands them
    // on without a check of its own.
    if (!m_setup.currentIdentity)
        m_setup.currentIdentity = &project::SourceRelinkService::identity;
    if (!m_setup.sourceExists)
        m_setup.sourceExists = [](const QString &path) { return QFileInfo::exists(path); };
    // Each switch has its own notify signal. Forwarding them lets listeners such as the pane watch
    // optionsChanged alone.
    for (auto signal : {&EnhanceModel::timelapseEnabledChanged, &EnhanceModel::cardsEnabledChanged,
                        &EnhanceModel::overlaysEnabledChanged, &EnhanceModel::musicEnabledChanged,
                        &EnhanceModel::musicMoodChanged})
        connect(this, signal, this, &EnhanceModel::optionsChanged);
    // A cancel of the run, from here or from the view, leaves the model idle.
    connect(m_run, &execution::Run::stateChanged, this, [this] {
        // The kind is checked as well, so a cancelled run does not overwrite a result that is
        // already settled. enhance() leaves the state alone once its guard has lapsed, which makes
        // this the place where a cancelled run returns to Idle.
        if (m_run->cancelled() && m_state.kind() == StateKind::Enhancing) {
            setState(StateKind::Idle);
            m_run->setMessage({});
        }
    });
    if (m_setup.registry)
        m_setup.registry->registerModel(this);
}

EnhanceModel::~EnhanceModel() = default;

QString EnhanceModel::editFile(const QString &name) const
{
    return m_setup.folder.fileNamed(name);
}

QString EnhanceModel::editFile(support::EditFile file) const
{
    return editFile(support::EditFolder::name(file));
}

// Goes through the same request() that enhance() gives the engine, so both come from one source.
QStringList EnhanceModel::arguments(const Arguments &a)
{
    return a.request().arguments;
}

// Entry point for callers that cannot await. QCoro tasks start at once and go on after the
// returned Task is dropped, so the run does not depend on this call's stack.
void EnhanceModel::startEnhance()
{
    enhance();
}

// Checks the gates, reads source and cut digest on a worker, runs the engine step, then accepts
// the file only if the cut's digest is unchanged. After each co_await in the run the guard is
// asked first: a cancel or a newer run may have taken over, and this coroutine must then leave
// without touching the state.
QCoro::Task<> EnhanceModel::enhance()
{
    if (m_state.kind() == StateKind::Enhancing || !timelapseEnabled())
        co_return;
    // A missing approval callback counts as not approved. Nothing has begun at this point, so
    // there is no run to settle.
    if (!m_setup.isApproved || !m_setup.isApproved()) {
        setState(StateKind::NotApproved);
        m_run->setMessage({});
        co_return;
    }
    // A job an earlier run left behind is stopped before the new one starts.
    if (const std::shared_ptr<execution::Job> left = m_run->sharedJob())
        left->cancelReader();
    const execution::RunGuard guard = m_run->begin();
    // resultNote is notified by stateChanged, so the old note has to go before the state moves to
    // Enhancing.
    m_resultNote.clear();
    setState(StateKind::Enhancing);

    // The sidecar's source and the cut's digest are read on the export's worker.
    const QFuture<std::pair<RecordedSourceCheck, std::optional<QString>>> reading = QtConcurrent::run(
        [edl = m_setup.folder.cut(), identity = m_setup.currentIdentity, exists = m_setup.sourceExists] {
            // The lambda holds copies and never touches the model, which lives on the GUI thread
            // and may change or go away meanwhile. The digest is taken before the engine starts,
            // as the baseline for the comparison at the end.
            return std::make_pair(checkRecordedSourceNow(QFileInfo(edl).absolutePath(), identity, exists),
                                  EDLFingerprint::sha256(support::EditFolder::holding(edl)));
        });
    const std::pair<RecordedSourceCheck, std::optional<QString>> read = co_await reading;
    if (!guard.still())
        co_return;
    if (const std::optional<QString> refusal = sourceRefusal(read.first)) {
        fail(execution::EngineError::appRefusal(execution::stepName(execution::EngineStep::enhance),
                                                *refusal));
        m_run->setMessage({});
        co_return;
    }
    const QString source = read.first.source.value_or(m_setup.source);
    const std::optional<QString> &startDigest = read.second;

    Arguments a;
    a.source = source;
    a.edl = m_setup.folder.cut();
    a.folder = m_setup.folder;
    // If the placeholder cannot be written, overlays stay unset and the run goes on without them
    // instead of failing.
    if (overlaysEnabled() && writePlaceholderOverlays())
        a.overlays = editFile(support::EditFile::enhanceOverlays);
    if (musicEnabled()) {
        a.music = m_bedPath;
        a.bedVolume = m_bedVolume;
    }
    a.cards = cardsEnabled();
    a.timelapseSpeed = m_timelapseSpeed;

    const QString out = editFile(support::EditFile::enhanced);
    // Must be taken before the engine starts. The stamp lets the later check tell a freshly
    // written file from one left by an earlier run.
    const std::optional<execution::Job::FileStamp> before = execution::Job::fileStamp(out);
    // The step follows the run's cancel handle: a cancel stops it.
    std::shared_ptr<execution::Job> job = m_engine.start(a.request(), guard.token());
    m_run->setJob(job, /*mirror=*/true);
    const execution::Job::State ended = co_await job->awaitTerminal(m_setup.pollInterval);
    if (!guard.still())
        co_return;
    // The job has ended, so it is released before the outcome is judged and hasActiveJob() turns
    // false.
    m_run->setJob(nullptr);

    switch (ended.kind()) {
    case execution::Job::StateKind::Succeeded: {
        // The engine's own report of the output wins when it is a local file; otherwise the
        // expected path in the edit folder is used.
        const QString produced =
            ended.output() && ended.output()->isLocalFile() ? ended.output()->toLocalFile() : out;
        if (!execution::Job::isNonEmptyFile(produced, before)) {
            fail(execution::Job::missingFileError(job->step(), produced));
            co_return;
        }
        // A video made from a cut that changed meanwhile is not the approved cut's.
        const QFuture<std::optional<QString>> redigesting = EDLFingerprint::sha256OffThread(m_setup.folder);
        const std::optional<QString> endDigest = co_await redigesting;
        if (!guard.still())
            co_return;
        // A digest missing on either side counts as a change, since the cut cannot then be shown
        // to be the same.
        if (!startDigest || !endDigest || *startDigest != *endDigest) {
            const QString aside = editFile(u"previous."_s + QFileInfo(produced).fileName());
            // For example, enhanced.mp4 becomes previous.enhanced.mp4. Unlike QFile::rename, which
            // refuses an existing target, the POSIX call replaces an older file of that name. If
            // the move fails the video is deleted, so it does not remain under the name of a valid
            // result.
            if (std::rename(QFile::encodeName(produced).constData(), QFile::encodeName(aside).constData()) !=
                0)
                QFile::remove(produced);
            fail(execution::EngineError::appRefusal(
                execution::stepName(execution::EngineStep::enhance),
                tr("The cut changed while the enhanced video was made. Enhance again.")));
            co_return;
        }
        // File, percent, message and note are all set before the state becomes Done, so whoever
        // reacts to stateChanged finds the complete result.
        setProducedFile(produced);
        m_run->setPercent(100);
        m_run->setMessage({});
        QStringList notes;
        for (const execution::EngineNotice &notice : job->notices()) {
            // Repeated notices are shown once, in the order of their first appearance.
            if (!notice.text.isEmpty() && !notes.contains(notice.text))
                notes << notice.text;
        }
        m_resultNote = notes.join(u'\n');
        guard.succeed();
        setState(StateKind::Done);
        // The state is already Done here, but enhance() itself does not end until the callback's
        // task has.
        if (m_onReloaded)
            co_await m_onReloaded();
        co_return;
    }
    case execution::Job::StateKind::Failed: {
        const execution::EngineError error = ended.error().value_or(execution::EngineError::launchFailed(
            execution::engineModule(execution::EngineStep::enhance), execution::EngineError::noReasonText()));
        // The log gets the engine's full description, while the state carries the version worded
        // for the user.
        exportlog::failure("enhance failed:", error.description());
        fail(ExportRefusals::userFacingError(error, execution::stepName(execution::EngineStep::enhance)));
        co_return;
    }
    case execution::Job::StateKind::Idle:
    case execution::Job::StateKind::Running:
        // Waiting ended without a final state. Failing here keeps the model from staying in
        // Enhancing, which would block further runs.
        fail(execution::EngineError::launchFailed(execution::engineModule(execution::EngineStep::enhance),
                                                  u"enhance did not reach a terminal state"_s));
        co_return;
    }
}

// The run is settled before the state, so a listener to stateChanged already finds the run failed.
void EnhanceModel::fail(const execution::EngineError &error)
{
    m_run->fail(error.reason());
    setState(State::failed(error));
}

void EnhanceModel::cancel()
{
    m_run->cancel();
}

// Writes an empty JSON list for the overlays argument to point to. A failure is logged and
// returned rather than ending the run.
bool EnhanceModel::writePlaceholderOverlays()
{
    const std::optional<QString> failure = support::paths::writeFileAtomically(
        editFile(support::EditFile::enhanceOverlays), QByteArrayLiteral("[]"));
    if (failure) {
        exportlog::failure("enhance overlays placeholder write failed:", *failure);
        return false;
    }
    return true;
}

// --- Bed settings ---

QCoro::Task<> EnhanceModel::loadPersistedBedSettings()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    // The setters below save on each change. Suppressing that keeps the values just read from
    // being written back, while bedChanged still reaches the pane.
    m_suppressBedPersist = true;
    std::optional<project::ProjectState> sidecar;
    if (m_setup.projectStore) {
        const project::ProjectResult<std::optional<project::ProjectState>> read =
            co_await m_setup.projectStore->readSidecar(m_setup.folder.path());
        if (!alive.still())
            co_return;
        // A failed read is treated like a missing sidecar: the legacy file may still fill in the
        // path.
        if (read.ok())
            sidecar = read.value();
    }
    if (sidecar) {
        if (sidecar->bedVolume)
            setBedVolume(*sidecar->bedVolume);
        if (sidecar->bedPath)
            setBedPath(*sidecar->bedPath);
        else
            applyLegacyBedPrefillIfNeeded();
    } else {
        applyLegacyBedPrefillIfNeeded();
    }
    m_suppressBedPersist = false;
}

void EnhanceModel::applyLegacyBedPrefillIfNeeded()
{
    // A path already set is kept. The prefill runs under suppression and is not saved by itself,
    // but the next saved change, even one of the volume, stores this path with it.
    if (m_bedPath)
        return;
    const QString legacy = editFile(support::EditFile::legacyMusicBed);
    if (QFileInfo::exists(legacy))
        setBedPath(legacy);
}

void EnhanceModel::persistBedSettings()
{
    if (m_suppressBedPersist)
        return;
    std::shared_ptr<BedWrite> previous = m_bedPersist;
    // Take three quick changes A, B and C, with A already in the store. B waits for A; C marks B
    // to be skipped and waits for B. When A ends, B ends without writing and C writes the final
    // values.
    if (previous)
        previous->skip.cancel();
    auto mine = std::make_shared<BedWrite>();
    ++m_bedPersistGeneration;
    m_bedPersist = mine;
    // The coroutine runs at once up to its first wait, so it reads the generation just raised
    // above.
    writeBedSettings(previous, mine, m_bedPath, m_bedVolume);
}

QCoro::Task<> EnhanceModel::writeBedSettings(std::shared_ptr<BedWrite> previous,
                                             std::shared_ptr<BedWrite> mine, std::optional<QString> path,
                                             double volume)
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const quint64 generation = m_bedPersistGeneration;
    // Store and folder are copied before the first wait because the model may be gone when the
    // coroutine resumes; the write then goes on without it.
    project::ProjectStore *store = m_setup.projectStore;
    const QString editDir = m_setup.folder.path();
    // Waiting for a signal that has already fired would never end, hence the check first.
    if (previous && !previous->done.isCancelled())
        co_await qCoro(previous->done.notifier(), &support::CancellationNotifier::cancelled);
    if (!mine->skip.isCancelled() && store) {
        const project::ProjectResult<std::optional<project::ProjectState>> written =
            co_await store->mutate(editDir, std::nullopt, bedSettingsChange(path, volume));
        if (!written.ok())
            exportlog::failure("enhance bed-settings persist failed:", project::describe(written.error()));
        else if (!written.value())
            exportlog::failure("enhance bed-settings persist skipped: no sidecar in", editDir);
    }
    // Fired whatever the outcome, and before the model is looked at, because a successor may be
    // waiting even if the model is gone.
    mine->done.cancel();
    // Cleared just by the latest write; an older one must leave its successor's entry in place.
    if (alive.still() && m_bedPersistGeneration == generation && m_bedPersist == mine)
        m_bedPersist.reset();
}

QCoro::Task<> EnhanceModel::bedSettingsWritten()
{
    // A newer write may have replaced the awaited one, in which case the loop waits for that too.
    // If the same entry is still there its write has ended and merely not been cleared yet, so the
    // loop stops.
    while (m_bedPersist) {
        std::shared_ptr<BedWrite> pending = m_bedPersist;
        if (!pending->done.isCancelled())
            co_await qCoro(pending->done.notifier(), &support::CancellationNotifier::cancelled);
        if (m_bedPersist == pending)
            break;
    }
}

// --- Setters ---

void EnhanceModel::setBedPath(const std::optional<QString> &path)
{
    if (!support::assignIfChanged(m_bedPath, path))
        return;
    Q_EMIT bedChanged();
    persistBedSettings();
}

void EnhanceModel::setBedVolume(double volume)
{
    // An equal value neither notifies nor writes, so a control that sets back the value it shows
    // causes no loop and no store access.
    if (!support::assignIfChanged(m_bedVolume, volume))
        return;
    Q_EMIT bedChanged();
    persistBedSettings();
}

} // namespace lumvarde

#include "moc_EnhanceModel.cpp"
