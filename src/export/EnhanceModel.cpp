#include "export/EnhanceModel.h"

#include "execution/EngineClient.h"
#include "export/ExportLog.h"
#include "export/ExportModel.h"
#include "export/ModelState.h"
#include "project/ProjectStore.h"
#include "support/Log.h"
#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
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
    support::CancellationToken skip;
    support::CancellationToken done;
};

namespace {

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
    : QObject(parent), m_engine(std::move(engine)), m_setup(std::move(setup)),
      m_editDir(QDir::cleanPath(m_setup.editDir))
{
    if (!m_setup.currentIdentity)
        m_setup.currentIdentity = &project::SourceRelinkService::identity;
    if (!m_setup.sourceExists)
        m_setup.sourceExists = [](const QString &path) { return QFileInfo::exists(path); };
    if (m_setup.registry)
        m_setup.registry->registerModel(this);
}

EnhanceModel::~EnhanceModel() = default;

QString EnhanceModel::editFile(const QString &name) const
{
    return m_editDir + u'/' + name;
}

QStringList EnhanceModel::arguments(const Arguments &a)
{
    const QString dir = QDir::cleanPath(a.editDir);
    QStringList list{u"--source"_s,    a.source,
                     u"--edl"_s,       a.edl,
                     u"--cards-dir"_s, dir + u"/cards"_s,
                     u"--work-dir"_s,  dir + u"/enhance-work"_s,
                     u"--out"_s,       dir + u"/enhanced.mp4"_s};
    if (a.music)
        list << u"--music"_s << *a.music;
    if (a.overlays)
        list << u"--overlays"_s << *a.overlays;
    if (a.cards)
        list << u"--intro-png"_s << u"intro.png"_s << u"--outro-png"_s << u"outro.png"_s;
    if (a.timelapseSpeed)
        list << u"--tl-speed"_s << execution::EngineClient::numberArgument(*a.timelapseSpeed);
    if (a.bedVolume)
        list << u"--bed-volume"_s << execution::EngineClient::numberArgument(*a.bedVolume);
    list << u"--require-approval"_s;
    return list;
}

void EnhanceModel::startEnhance()
{
    enhance();
}

QCoro::Task<> EnhanceModel::enhance()
{
    if (m_state.kind() == StateKind::Enhancing || !m_timelapseEnabled)
        co_return;
    if (!m_setup.isApproved || !m_setup.isApproved()) {
        setState(StateKind::NotApproved);
        setMessage(std::nullopt);
        co_return;
    }
    if (m_activeJob) {
        m_activeJob->cancelReader();
        m_activeJob.reset();
    }
    const quint64 token = ++m_runToken;
    QPointer<EnhanceModel> self(this);
    setPct(0);
    setMessage(std::nullopt);
    m_resultNote.clear();
    setState(StateKind::Enhancing);

    // The sidecar's source and the cut's digest are read on the export's worker. Awaited futures
    // live in named locals: GCC 12 may destroy a temporary of an awaiting expression twice.
    const QFuture<std::pair<RecordedSourceCheck, std::optional<QString>>> reading = QtConcurrent::run(
        [edl = m_setup.edlPath, identity = m_setup.currentIdentity, exists = m_setup.sourceExists] {
            return std::make_pair(checkRecordedSourceNow(QFileInfo(edl).absolutePath(), identity, exists),
                                  EDLFingerprint::sha256(edl));
        });
    const std::pair<RecordedSourceCheck, std::optional<QString>> read = co_await reading;
    if (!self || m_runToken != token)
        co_return;
    if (read.first.missing) {
        setState(State::failed(execution::EngineError::appRefusal(u"enhance"_s, missingSourceRefusalText())));
        setMessage(std::nullopt);
        co_return;
    }
    if (read.first.otherFile) {
        setState(State::failed(execution::EngineError::appRefusal(
            u"enhance"_s,
            ExportModel::tr("This file belongs to a different card or version. Insert the original "
                            "card or link the right file."))));
        setMessage(std::nullopt);
        co_return;
    }
    const QString source = read.first.source.value_or(m_setup.source);
    const std::optional<QString> &startDigest = read.second;

    Arguments a;
    a.source = source;
    a.edl = m_setup.edlPath;
    a.editDir = m_editDir;
    if (m_overlaysEnabled && writePlaceholderOverlays())
        a.overlays = editFile(u"enhance-overlays.json"_s);
    if (m_musicEnabled) {
        a.music = m_bedPath;
        a.bedVolume = m_bedVolume;
    }
    a.cards = m_cardsEnabled;
    a.timelapseSpeed = m_timelapseSpeed;

    const QString out = editFile(u"enhanced.mp4"_s);
    const std::optional<execution::Job::FileStamp> before = execution::Job::fileStamp(out);
    std::shared_ptr<execution::Job> job = m_engine.start(u"enhance"_s, u"helpers.enhance"_s, arguments(a));
    m_activeJob = job;
    const execution::Job::State ended =
        co_await job->awaitTerminal(m_setup.pollInterval, progressWhileCurrent(token));
    if (!self || m_runToken != token)
        co_return;
    m_activeJob.reset();

    switch (ended.kind()) {
    case execution::Job::StateKind::Succeeded: {
        const QString produced =
            ended.output() && ended.output()->isLocalFile() ? ended.output()->toLocalFile() : out;
        if (!execution::Job::isNonEmptyFile(produced, before)) {
            setState(State::failed(execution::Job::missingFileError(job->step(), produced)));
            co_return;
        }
        // A video made from a cut that changed meanwhile is not the approved cut's.
        const QFuture<std::optional<QString>> redigesting = EDLFingerprint::sha256OffThread(m_setup.edlPath);
        const std::optional<QString> endDigest = co_await redigesting;
        if (!self || m_runToken != token)
            co_return;
        if (!startDigest || !endDigest || *startDigest != *endDigest) {
            const QString aside = editFile(u"previous."_s + QFileInfo(produced).fileName());
            if (std::rename(QFile::encodeName(produced).constData(), QFile::encodeName(aside).constData()) !=
                0)
                QFile::remove(produced);
            setState(State::failed(execution::EngineError::appRefusal(
                u"enhance"_s, tr("The cut changed while the enhanced video was made. Enhance again."))));
            co_return;
        }
        setProducedFile(produced);
        setPct(100);
        setMessage(std::nullopt);
        QStringList notes;
        for (const execution::EngineNotice &notice : job->notices()) {
            if (!notice.text.isEmpty() && !notes.contains(notice.text))
                notes << notice.text;
        }
        m_resultNote = notes.join(u'\n');
        setState(StateKind::Done);
        if (m_onReloaded)
            co_await m_onReloaded();
        co_return;
    }
    case execution::Job::StateKind::Failed: {
        const execution::EngineError error = ended.error().value_or(execution::EngineError::launchFailed(
            u"helpers.enhance"_s, execution::EngineError::noReasonText()));
        exportlog::failure("enhance failed:", error.description());
        setState(State::failed(ExportModel::userFacingError(error, u"enhance"_s)));
        co_return;
    }
    case execution::Job::StateKind::Idle:
    case execution::Job::StateKind::Running:
        setState(State::failed(execution::EngineError::launchFailed(
            u"helpers.enhance"_s, u"enhance did not reach a terminal state"_s)));
        co_return;
    }
}

execution::Job::ProgressCallback EnhanceModel::progressWhileCurrent(quint64 token)
{
    return [self = QPointer<EnhanceModel>(this), token](execution::Job *polled) {
        if (self && self->m_runToken == token) {
            self->setPct(polled->pct());
            self->setMessage(polled->message());
        }
    };
}

void EnhanceModel::cancel()
{
    if (m_activeJob)
        m_activeJob->cancelReader();
    m_activeJob.reset();
    ++m_runToken;
    if (m_state.kind() == StateKind::Enhancing) {
        setState(StateKind::Idle);
        setMessage(std::nullopt);
    }
}

bool EnhanceModel::writePlaceholderOverlays()
{
    const std::optional<QString> failure =
        support::paths::writeFileAtomically(editFile(u"enhance-overlays.json"_s), QByteArrayLiteral("[]"));
    if (failure) {
        exportlog::failure("enhance overlays placeholder write failed:", *failure);
        return false;
    }
    return true;
}

// --- Bed settings ---

QCoro::Task<> EnhanceModel::loadPersistedBedSettings()
{
    QPointer<EnhanceModel> self(this);
    m_suppressBedPersist = true;
    std::optional<project::ProjectState> sidecar;
    if (m_setup.projectStore) {
        const project::ProjectResult<std::optional<project::ProjectState>> read =
            co_await m_setup.projectStore->readSidecar(m_editDir);
        if (!self)
            co_return;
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
    if (m_bedPath)
        return;
    const QString legacy = editFile(u"music.mp3"_s);
    if (QFileInfo::exists(legacy))
        setBedPath(legacy);
}

void EnhanceModel::persistBedSettings()
{
    if (m_suppressBedPersist)
        return;
    std::shared_ptr<BedWrite> previous = m_bedPersist;
    if (previous)
        previous->skip.cancel();
    auto mine = std::make_shared<BedWrite>();
    ++m_bedPersistGeneration;
    m_bedPersist = mine;
    writeBedSettings(previous, mine, m_bedPath, m_bedVolume);
}

QCoro::Task<> EnhanceModel::writeBedSettings(std::shared_ptr<BedWrite> previous,
                                             std::shared_ptr<BedWrite> mine, std::optional<QString> path,
                                             double volume)
{
    QPointer<EnhanceModel> self(this);
    const quint64 generation = m_bedPersistGeneration;
    project::ProjectStore *store = m_setup.projectStore;
    const QString editDir = m_editDir;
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
    mine->done.cancel();
    if (self && m_bedPersistGeneration == generation && m_bedPersist == mine)
        m_bedPersist.reset();
}

QCoro::Task<> EnhanceModel::bedSettingsWritten()
{
    while (m_bedPersist) {
        std::shared_ptr<BedWrite> pending = m_bedPersist;
        if (!pending->done.isCancelled())
            co_await qCoro(pending->done.notifier(), &support::CancellationNotifier::cancelled);
        if (m_bedPersist == pending)
            break;
    }
}

// --- Setters ---

void EnhanceModel::setState(State state)
{
    if (!assignIfChanged(m_state, std::move(state)))
        return;
    Q_EMIT stateChanged();
}

void EnhanceModel::setPct(double pct)
{
    if (!assignIfChanged(m_pct, pct))
        return;
    Q_EMIT pctChanged();
}

void EnhanceModel::setMessage(const std::optional<QString> &message)
{
    if (!assignIfChanged(m_message, message))
        return;
    Q_EMIT messageChanged();
}

void EnhanceModel::setProducedFile(const std::optional<QString> &file)
{
    if (!assignIfChanged(m_producedFile, file))
        return;
    Q_EMIT producedFileChanged();
}

void EnhanceModel::setTimelapseEnabled(bool on)
{
    if (!assignIfChanged(m_timelapseEnabled, on))
        return;
    Q_EMIT optionsChanged();
}

void EnhanceModel::setTimelapseSpeed(std::optional<double> speed)
{
    if (!assignIfChanged(m_timelapseSpeed, speed))
        return;
    Q_EMIT optionsChanged();
}

void EnhanceModel::setCardsEnabled(bool on)
{
    if (!assignIfChanged(m_cardsEnabled, on))
        return;
    Q_EMIT optionsChanged();
}

void EnhanceModel::setOverlaysEnabled(bool on)
{
    if (!assignIfChanged(m_overlaysEnabled, on))
        return;
    Q_EMIT optionsChanged();
}

void EnhanceModel::setMusicEnabled(bool on)
{
    if (!assignIfChanged(m_musicEnabled, on))
        return;
    Q_EMIT optionsChanged();
}

void EnhanceModel::setMusicMood(const QString &mood)
{
    if (!assignIfChanged(m_musicMood, mood))
        return;
    Q_EMIT optionsChanged();
}

void EnhanceModel::setBedPath(const std::optional<QString> &path)
{
    if (!assignIfChanged(m_bedPath, path))
        return;
    Q_EMIT bedChanged();
    persistBedSettings();
}

void EnhanceModel::setBedVolume(double volume)
{
    if (!assignIfChanged(m_bedVolume, volume))
        return;
    Q_EMIT bedChanged();
    persistBedSettings();
}

} // namespace lumvarde
