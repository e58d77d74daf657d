#include "export/ExportModel.h"

#include "export/ExportLog.h"
#include "pipeline/PipelineFactorStore.h"
#include "project/CutDocument.h"
#include "project/ProjectStore.h"
#include "support/Log.h"
#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace lumvarde {

namespace {

// The kept length of a cut: the sum of the kept segments' lengths, or none without a cut or when
// it keeps nothing.
std::optional<double> keptSeconds(const std::optional<project::EDL> &cut)
{
    if (!cut)
        return std::nullopt;
    double total = 0;
    for (const project::Segment &segment : cut->segments) {
        const double length = segment.endS - segment.startS;
        if (segment.keep && length >= 0)
            total += length;
    }
    if (!(total > 0))
        return std::nullopt;
    return total;
}

// The revision the owner holds, none while it holds no readable file.
std::optional<QString> heldRevision(const project::CutDocument &cut)
{
    if (cut.revision().isEmpty())
        return std::nullopt;
    return cut.revision();
}

// The sidecar change that stores (or, with none, removes) the last failed step.
project::ProjectStore::Change recordRenderError(std::optional<project::RenderErrorInfo> info)
{
    return [info](project::ProjectState &state) -> std::optional<project::ProjectChangeError> {
        state.lastRenderError = info;
        return std::nullopt;
    };
}

bool stale(const QPointer<ExportModel> &model, quint64 token)
{
    return !model || model->runToken() != token;
}

bool renameFile(const QString &from, const QString &to, QString *reason)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

QFuture<ExportModel::StartReading> ExportModel::readStartOffThread() const
{
    return QtConcurrent::run(
        exportFileWorkerPool(), [edl = m_setup.edlPath, identity = m_setup.currentIdentity,
                                 exists = m_setup.sourceExists, mp4 = editFile(u"render.mp4"_s)] {
            StartReading read;
            read.recorded = checkRecordedSourceNow(QFileInfo(edl).absolutePath(), identity, exists);
            if (!read.recorded.source)
                read.sidecarSource = project::ProjectState::recordedSourcePath(edl);
            read.renderStamp = execution::Job::fileStamp(mp4);
            return read;
        });
}

QCoro::Task<> ExportModel::exportCut(bool includeMaster)
{
    if (m_state.isRunning() || m_readingStart)
        co_return;
    if (!m_setup.isApproved || !m_setup.isApproved()) {
        setState(StateKind::NotApproved);
        setMessage(std::nullopt);
        co_return;
    }

    // Read before the run starts, so a refusal leaves the run and its stage untouched. A cancel
    // while the edit folder is read moves the run token on and abandons this start.
    QPointer<ExportModel> self(this);
    const quint64 before = m_runToken;
    m_readingStart = true;
    // The cut comes from the folder's owner, read again now so the export renders what is on disk
    // and names the revision it started from.
    if (!m_cut)
        m_cut = project::CutDocument::forEditDir(m_editDir);
    const std::shared_ptr<project::CutDocument> cut = m_cut;
    QCoro::Task<> refreshing = cut->refresh();
    co_await refreshing;
    if (!self)
        co_return;
    const std::optional<QString> cutDigest = heldRevision(*cut);
    const std::optional<double> kept = keptSeconds(cut->edl());
    // Awaited futures live in named locals: GCC 12 may destroy a temporary of an awaiting
    // expression twice.
    const QFuture<StartReading> reading = readStartOffThread();
    StartReading start = co_await reading;
    if (!self)
        co_return;
    start.cutDigest = cutDigest;
    start.keptSeconds = kept;
    m_readingStart = false;
    if (m_runToken != before)
        co_return;
    if (start.recorded.missing) {
        setState(State::failed(execution::EngineError::appRefusal(u"render"_s, missingSourceRefusalText())));
        setMessage(std::nullopt);
        co_return;
    }
    if (start.recorded.otherFile) {
        setState(State::failed(execution::EngineError::appRefusal(
            u"render"_s, tr("This file belongs to a different card or version. Insert the original card or "
                            "link the right file."))));
        setMessage(std::nullopt);
        co_return;
    }

    if (m_activeJob) {
        m_activeJob->cancelReader();
        setActiveJob(nullptr);
    }
    const quint64 token = ++m_runToken;

    co_await chain(token, includeMaster, std::move(start));

    if (!self || m_runToken != token)
        co_return;
    tellStage(std::nullopt);
    m_stepStartedAt.reset();
}

QCoro::Task<> ExportModel::chain(quint64 token, bool includeMaster, StartReading start)
{
    QPointer<ExportModel> self(this);
    const std::optional<QString> source = start.recorded.source ? start.recorded.source : start.sidecarSource;

    setPct(0);
    setMessage(std::nullopt);
    if (!m_warnings.isEmpty()) {
        m_warnings.clear();
        Q_EMIT warningsChanged();
    }
    setMusicWarning(std::nullopt);
    setBrollSummary(std::nullopt);
    m_brollHasDrops = false;
    m_stepHeartbeatSeen = false;
    m_stepLastEventAt.reset();
    m_stepPctUpdatedAt.reset();
    m_keptDurationSeconds = start.keptSeconds;
    tellStage(pipeline::PipelineStage::Render);
    setState(StateKind::RenderingMP4);

    const QString mp4 = editFile(u"render.mp4"_s);
    const QString master = editFile(u"master.mov"_s);
    const std::optional<execution::Job::FileStamp> renderStamp = start.renderStamp;
    const std::optional<QString> startDigest = start.cutDigest;

    std::shared_ptr<execution::Job> job =
        m_engine.start(u"render"_s, u"helpers.render"_s,
                       mp4RenderArguments(m_setup.edlPath, mp4, m_loudnessProfile, source));
    const bool rendered = co_await run(job, token, true);
    if (stale(self, token))
        co_return;

    std::optional<QString> delivered;
    std::optional<execution::EngineError> fallbackFailure;
    if (rendered) {
        delivered = co_await verifiedDeliveryOutput(job, token, renderStamp);
        if (stale(self, token) || !delivered)
            co_return;
        co_await clearPersistedRenderError();
        if (stale(self, token))
            co_return;
        const bool unchanged = co_await runOptionalMusicBed(token, startDigest);
        if (stale(self, token))
            co_return;
        if (!unchanged) {
            // The render was made from a cut that is no longer the cut: it must not stay the
            // delivery file, just as at the final proof.
            co_await refuseChangedCut(includeMaster);
            co_return;
        }
    } else {
        const execution::Job::State ended = job->state();
        if (ended.kind() != execution::Job::StateKind::Failed || !ended.error() ||
            !isAVDurationRefusal(*ended.error()))
            co_return;
        delivered = master;
        if (const std::optional<QString> offset = avDurationOffset(*ended.error()))
            appendWarning(
                tr("MP4 was not exported because picture and sound would be offset by %1 s.").arg(*offset));
        else
            appendWarning(tr("MP4 was not exported because picture and sound would be out of sync."));
        if (m_musicBed)
            appendWarning(tr("Background music was skipped because it is only added to MP4 exports."));
        fallbackFailure = *ended.error();
    }

    if (includeMaster || fallbackFailure) {
        const bool persist = !fallbackFailure;
        setState(StateKind::RenderingMaster);
        const std::optional<execution::Job::FileStamp> masterStamp = execution::Job::fileStamp(master);
        job = m_engine.start(u"render"_s, u"helpers.render"_s,
                             masterRenderArguments(m_setup.edlPath, master, source));
        const bool mastered = co_await run(job, token, persist);
        if (stale(self, token))
            co_return;
        if (!mastered) {
            combineFallbackFailure(fallbackFailure);
            co_return;
        }
        const bool usable = co_await verifiedMasterOutput(token, masterStamp, persist);
        if (stale(self, token))
            co_return;
        if (!usable) {
            combineFallbackFailure(fallbackFailure);
            co_return;
        }
        if (fallbackFailure) {
            const QFileInfo info(master);
            if (!info.exists()) {
                setState(State::failed(execution::EngineError::appRefusal(
                    u"render"_s, tr("The size of %1 could not be read.").arg(master))));
                combineFallbackFailure(fallbackFailure);
                co_return;
            }
            const QString size = QLocale().formattedDataSize(info.size());
            appendWarning(tr("Exported the ProRes master instead: %1 (%2).").arg(u"master.mov"_s, size));
            appendWarning(
                tr("ProRes files are large. Convert this file before uploading to YouTube or sharing it."));
        }
    }

    setState(StateKind::ExportingCaptions);
    const QString captions = editFile(u"final.srt"_s);
    const std::optional<execution::Job::FileStamp> captionsStamp = execution::Job::fileStamp(captions);
    std::optional<QString> transcript = m_setup.transcript;
    if (!transcript) {
        const QFuture<std::optional<QString>> finding = captionsTranscriptOffThread(m_cut->edl(), m_editDir);
        transcript = co_await finding;
        if (stale(self, token))
            co_return;
    }
    job = m_engine.start(u"export_captions"_s, u"helpers.export_captions"_s,
                         captionsArguments(m_setup.edlPath, transcript, editFile(u"final"_s),
                                           m_captionsPolish, m_captionsGlossary));
    const bool captioned = co_await run(job, token, !fallbackFailure);
    if (!captioned || stale(self, token))
        co_return;
    if (!captionsDelivered(captions, *job, captionsStamp)) {
        const execution::EngineError error = execution::Job::missingFileError(job->step(), captions);
        setState(State::failed(error));
        if (!fallbackFailure)
            co_await persistRenderError(job->step(), error);
        co_return;
    }

    co_await runOptionalTranslate(token, transcript);
    if (stale(self, token))
        co_return;
    if (fallbackFailure) {
        co_await clearPersistedRenderError();
        if (stale(self, token))
            co_return;
    }

    const std::shared_ptr<project::CutDocument> cut = m_cut;
    QCoro::Task<> rereading = cut->refresh();
    co_await rereading;
    if (stale(self, token))
        co_return;
    const std::optional<QString> endDigest = heldRevision(*cut);
    if (startDigest && endDigest && *startDigest == *endDigest) {
        setRenderedMP4(delivered);
        setPct(100);
        setMessage(std::nullopt);
        setState(StateKind::Done);
        if (m_onReloaded)
            co_await m_onReloaded();
        co_return;
    }
    co_await refuseChangedCut(includeMaster || fallbackFailure.has_value());
}

execution::Job::ProgressCallback ExportModel::mirrorWhileCurrent(quint64 token)
{
    return [self = QPointer<ExportModel>(this), token](execution::Job *polled) {
        if (self && self->m_runToken == token)
            self->mirror(*polled);
    };
}

QCoro::Task<> ExportModel::refuseChangedCut(bool setAsideMaster)
{
    setAsideExportOutputs(setAsideMaster);
    const execution::EngineError error = execution::EngineError::appRefusal(
        u"render"_s, tr("The cut changed during the export. Export again."));
    setState(State::failed(error));
    co_await persistRenderError(u"render"_s, error);
}

QCoro::Task<bool> ExportModel::run(std::shared_ptr<execution::Job> job, quint64 token, bool persistFailure)
{
    QPointer<ExportModel> self(this);
    setActiveJob(job);
    const QDateTime started = now();
    m_stepStartedAt = started;
    m_stepLastEventAt.reset();
    m_stepPctUpdatedAt.reset();

    const execution::Job::State ended =
        co_await job->awaitTerminal(m_setup.pollInterval, mirrorWhileCurrent(token));
    if (!self || m_runToken != token)
        co_return false;
    setActiveJob(nullptr);
    collectWarnings(*job);

    const QString step = job->step();
    switch (ended.kind()) {
    case execution::Job::StateKind::Idle:
    case execution::Job::StateKind::Running: {
        if (m_state.kind() == StateKind::RenderingMP4)
            setAsidePreviousMP4();
        const execution::EngineError error = execution::EngineError::launchFailed(
            u"helpers."_s + step, u"export step did not reach a terminal state"_s);
        setState(State::failed(error));
        if (persistFailure)
            co_await persistRenderError(step, error);
        co_return false;
    }
    case execution::Job::StateKind::Failed: {
        const execution::EngineError error = ended.error().value_or(execution::EngineError::launchFailed(
            u"helpers."_s + step, execution::EngineError::noReasonText()));
        const auto *exit = error.as<execution::EngineError::NonZeroExit>();
        if (m_state.kind() == StateKind::RenderingMP4 && !(exit && exit->code == 130))
            setAsidePreviousMP4();
        exportlog::stepFailure(step, error.description());
        setState(State::failed(userFacingError(error, step)));
        if (persistFailure)
            co_await persistRenderError(step, error);
        co_return false;
    }
    case execution::Job::StateKind::Succeeded:
        break;
    }

    if (step == u"render"_s && m_state.kind() == StateKind::RenderingMP4) {
        if (m_setup.factors)
            m_setup.factors->record(pipeline::PipelineStage::Render, double(started.msecsTo(now())) / 1000.0,
                                    m_keptDurationSeconds);
        const std::optional<execution::ProgressEvent> &last = job->lastProgressEvent();
        const std::optional<qint64> applied = last ? last->brollApplied : std::nullopt;
        const std::optional<qint64> dropped = last ? last->brollDropped : std::nullopt;
        if (const std::optional<QString> summary = brollSummaryText(applied, dropped)) {
            setBrollSummary(summary);
            m_brollHasDrops = dropped && *dropped > 0;
        }
    }
    co_return true;
}

QCoro::Task<std::optional<QString>>
ExportModel::verifiedDeliveryOutput(std::shared_ptr<execution::Job> job, quint64 token,
                                    std::optional<execution::Job::FileStamp> before)
{
    std::optional<QString> reported;
    const execution::Job::State ended = job->state();
    if (ended.kind() == execution::Job::StateKind::Succeeded && ended.output() &&
        ended.output()->isLocalFile())
        reported = ended.output()->toLocalFile();
    const QString candidate = reported.value_or(editFile(u"render.mp4"_s));
    if (execution::Job::isNonEmptyFile(candidate, before))
        co_return candidate;
    if (m_runToken != token)
        co_return std::nullopt;
    const QString text =
        reported
            ? tr("The render ended without a usable new video at %1. Start the export again.").arg(candidate)
            : tr("The render named no output file, and %1 holds no new video. Start the export again.")
                  .arg(candidate);
    const execution::EngineError error = execution::EngineError::appRefusal(u"render"_s, text);
    exportlog::failure("export delivery artifact missing:", candidate);
    setAsidePreviousMP4();
    setState(State::failed(error));
    co_await persistRenderError(u"render"_s, error);
    co_return std::nullopt;
}

QCoro::Task<bool> ExportModel::verifiedMasterOutput(quint64 token,
                                                    std::optional<execution::Job::FileStamp> before,
                                                    bool persistFailure)
{
    const QString master = editFile(u"master.mov"_s);
    if (execution::Job::isNonEmptyFile(master, before))
        co_return true;
    if (m_runToken != token)
        co_return false;
    const execution::EngineError error = execution::EngineError::appRefusal(
        u"render"_s,
        tr("The ProRes master render ended without a usable new file at %1. Start the export again.")
            .arg(master));
    exportlog::failure("export master artifact missing:", master);
    setState(State::failed(error));
    if (persistFailure)
        co_await persistRenderError(u"render"_s, error);
    co_return false;
}

void ExportModel::combineFallbackFailure(const std::optional<execution::EngineError> &mp4Failure)
{
    if (!mp4Failure || m_state.kind() != StateKind::Failed || !m_state.error())
        return;
    const QString mp4Part = renderRefusalText(*mp4Failure).value_or(mp4Failure->reason());
    const QString masterPart = m_state.error()->reason();
    setState(State::failed(execution::EngineError::appRefusal(
        u"render"_s,
        tr("MP4 export failed: %1. The ProRes replacement also failed: %2").arg(mp4Part, masterPart))));
}

// --- Music bed ---

QCoro::Task<bool> ExportModel::runOptionalMusicBed(quint64 token, std::optional<QString> edlDigest)
{
    setMusicWarning(std::nullopt);
    if (!m_musicBed || m_runToken != token)
        co_return true;
    QPointer<ExportModel> self(this);
    setState(StateKind::MixingMusic);
    const QString mp4 = editFile(u"render.mp4"_s);
    const QString music = editFile(u"render.music.mp4"_s);
    const QString dry = editFile(u"render.dry.mp4"_s);
    QFile::remove(music);

    std::shared_ptr<execution::Job> job =
        m_engine.musicBed(mp4, music, m_musicMood, std::nullopt, m_musicBedVolume);
    setActiveJob(job);
    const execution::Job::State ended =
        co_await job->awaitTerminal(m_setup.pollInterval, mirrorWhileCurrent(token));
    if (!self || m_runToken != token)
        co_return true;
    setActiveJob(nullptr);
    collectWarnings(*job);

    switch (ended.kind()) {
    case execution::Job::StateKind::Idle:
    case execution::Job::StateKind::Running:
        setMusicWarning(tr("Background music: the step did not reach a terminal state"));
        co_return true;
    case execution::Job::StateKind::Failed: {
        const execution::EngineError error =
            ended.error().value_or(execution::EngineError::launchFailed(u"helpers.music_bed"_s, {}));
        exportlog::failure("music_bed failed (soft-fail \u2014 export still succeeds):", error.description());
        setMusicWarning(tr("Background music could not be added: %1").arg(error.reason()));
        QFile::remove(music);
        co_return true;
    }
    case execution::Job::StateKind::Succeeded:
        break;
    }
    if (!support::paths::isNonEmptyFile(music)) {
        exportlog::failure("music_bed reported success but produced no file:", music);
        setMusicWarning(
            tr("Background music reported success, but the file is missing or empty: %1").arg(music));
        QFile::remove(music);
        co_return true;
    }
    const std::shared_ptr<project::CutDocument> cut = m_cut;
    QCoro::Task<> rereading = cut->refresh();
    co_await rereading;
    if (stale(self, token))
        co_return true;
    const std::optional<QString> digest = heldRevision(*cut);
    if (!edlDigest || !digest || *digest != *edlDigest) {
        QFile::remove(music);
        co_return false;
    }
    QFile::remove(dry);
    QString reason;
    if (!renameFile(mp4, dry, &reason)) {
        setMusicWarning(
            tr("Background music: could not set aside the dry cut (%1); the export stays without music")
                .arg(reason));
        QFile::remove(music);
        co_return true;
    }
    if (renameFile(music, mp4, &reason))
        co_return true;
    renameFile(dry, mp4, nullptr);
    setMusicWarning(
        tr("Background music: could not replace the delivery file (%1); the export stays without music")
            .arg(reason));
    QFile::remove(music);
    co_return true;
}

// --- The failure kept in the sidecar ---

QCoro::Task<> ExportModel::persistRenderError(QString step, execution::EngineError error)
{
    QPointer<ExportModel> self(this);
    const project::RenderErrorInfo info = renderErrorInfo(step, error, QDateTime::currentDateTimeUtc());
    const QString editDir = m_editDir;
    if (m_setup.projectStore) {
        const project::ProjectResult<std::optional<project::ProjectState>> written =
            co_await m_setup.projectStore->mutate(editDir, std::nullopt, recordRenderError(info));
        if (!written.ok())
            exportlog::failure("export lastRenderError persist failed:", project::describe(written.error()));
        else if (!written.value())
            exportlog::failure("export lastRenderError persist skipped: no sidecar in", editDir);
    }
    if (!self)
        co_return;
    if (m_onReloaded)
        co_await m_onReloaded();
}

QCoro::Task<> ExportModel::clearPersistedRenderError()
{
    if (!m_setup.projectStore)
        co_return;
    project::ProjectStore *store = m_setup.projectStore;
    const QString editDir = m_editDir;
    const project::ProjectResult<std::optional<project::ProjectState>> read =
        co_await store->readSidecar(editDir);
    if (!read.ok()) {
        exportlog::failure("export lastRenderError clear failed:", project::describe(read.error()));
        co_return;
    }
    if (!read.value() || !read.value()->lastRenderError)
        co_return;
    const project::ProjectResult<std::optional<project::ProjectState>> written =
        co_await store->mutate(editDir, std::nullopt, recordRenderError(std::nullopt));
    if (!written.ok())
        exportlog::failure("export lastRenderError clear failed:", project::describe(written.error()));
}

} // namespace lumvarde
