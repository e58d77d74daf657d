#include "export/ExportChain.h"

#include "export/ExportModel.h"
#include "export/ExportRefusals.h"
#include "export/ExportSubtitles.h"
#include "pipeline/PipelineTimeEstimate.h"
#include "project/EDL.h"

#include "export/ExportLog.h"
#include "pipeline/PipelineFactorStore.h"
#include "project/CutDocument.h"
#include "project/ProjectStore.h"
#include "support/EditFolder.h"
#include "support/Log.h"
#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cmath>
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

bool renameFile(const QString &from, const QString &to, QString *reason)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

ExportChain::ExportChain(ExportModel &model) : Run(&model), m_model(model) {}

ExportChain::~ExportChain() = default;

QFuture<ExportChain::StartReading> ExportChain::readStartOffThread() const
{
    const ExportModel::Setup &setup = m_model.m_setup;
    return QtConcurrent::run(exportFileWorkerPool(), [edl = setup.folder.cut(),
                                                      identity = setup.currentIdentity,
                                                      exists = setup.sourceExists,
                                                      mp4 = m_model.editFile(support::EditFile::render)] {
        StartReading read;
        read.recorded = checkRecordedSourceNow(QFileInfo(edl).absolutePath(), identity, exists);
        if (!read.recorded.source)
            read.sidecarSource = project::ProjectState::recordedSourcePath(edl);
        read.renderStamp = execution::Job::fileStamp(mp4);
        return read;
    });
}

QCoro::Task<> ExportChain::exportCut(bool includeMaster)
{
    ExportModel &model = m_model;
    if (model.m_state.isRunning() || m_readingStart)
        co_return;
    if (!model.m_setup.isApproved || !model.m_setup.isApproved()) {
        model.setState(ExportModel::StateKind::NotApproved);
        setMessage({});
        co_return;
    }

    // Read before the run starts, so a refusal leaves the run and its stage untouched. A cancel
    // while the edit folder is read moves the generation on and abandons this start.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const quint64 before = generation();
    m_readingStart = true;
    // The cut comes from the folder's owner, read again now so the export renders what is on disk
    // and names the revision it started from.
    if (!model.m_cut)
        model.m_cut = project::CutDocument::of(model.m_setup.folder);
    QCoro::Task<std::optional<QString>> reading = rereadCut();
    const std::optional<QString> cutDigest = co_await std::move(reading);
    if (!alive.still())
        co_return;
    const std::optional<double> kept = keptSeconds(model.m_cut->edl());
    // Awaited futures live in named locals: GCC 12 may destroy a temporary of an awaiting
    // expression twice.
    const QFuture<StartReading> readingFolder = readStartOffThread();
    StartReading start = co_await readingFolder;
    if (!alive.still())
        co_return;
    start.cutDigest = cutDigest;
    start.keptSeconds = kept;
    m_readingStart = false;
    if (generation() != before)
        co_return;
    if (const std::optional<QString> refusal = sourceRefusal(start.recorded)) {
        model.setState(ExportModel::State::failed(execution::EngineError::appRefusal(u"render"_s, *refusal)));
        setMessage({});
        co_return;
    }

    if (const std::shared_ptr<execution::Job> left = sharedJob())
        left->cancelReader();
    const execution::RunGuard guard = begin();

    co_await chain(guard, includeMaster, std::move(start));

    if (!guard.still())
        co_return;
    model.tellStage(std::nullopt);
    m_stepStartedAt.reset();
}

QCoro::Task<> ExportChain::chain(execution::RunGuard guard, bool includeMaster, StartReading start)
{
    ExportModel &model = m_model;
    const ExportModel::Setup &setup = model.m_setup;
    const execution::EngineClient &engine = model.m_engine;
    const std::optional<QString> source = start.recorded.source ? start.recorded.source : start.sidecarSource;

    model.clearWarnings();
    model.setMusicWarning(std::nullopt);
    model.setBroll(std::nullopt, false);
    m_stepHeartbeatSeen = false;
    m_stepLastEventAt.reset();
    m_stepPctUpdatedAt.reset();
    m_keptDurationSeconds = start.keptSeconds;
    model.tellStage(pipeline::PipelineStage::Render);
    model.setState(ExportModel::StateKind::RenderingMP4);

    const QString mp4 = model.editFile(support::EditFile::render);
    const QString master = model.editFile(support::EditFile::master);
    const std::optional<execution::Job::FileStamp> renderStamp = start.renderStamp;
    const std::optional<QString> startDigest = start.cutDigest;

    // Every step follows the run's cancel handle: a cancel stops the step that runs.
    std::shared_ptr<execution::Job> job = engine.start(
        u"render"_s, u"helpers.render"_s,
        mp4RenderArguments(setup.folder.cut(), mp4, model.loudnessProfile(), source), {}, {}, guard.token());
    const bool rendered = co_await step(guard, job, true);
    if (!guard.still())
        co_return;

    std::optional<QString> delivered;
    std::optional<execution::EngineError> fallbackFailure;
    if (rendered) {
        delivered = co_await verifiedDeliveryOutput(guard, job, renderStamp);
        if (!guard.still() || !delivered)
            co_return;
        co_await clearPersistedRenderError();
        if (!guard.still())
            co_return;
        const bool unchanged = co_await runOptionalMusicBed(guard, startDigest);
        if (!guard.still())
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
            !ExportRefusals::isAVDurationRefusal(*ended.error()))
            co_return;
        delivered = master;
        if (const std::optional<QString> offset = ExportRefusals::avDurationOffset(*ended.error()))
            model.appendWarning(
                tr("MP4 was not exported because picture and sound would be offset by %1 s.").arg(*offset));
        else
            model.appendWarning(tr("MP4 was not exported because picture and sound would be out of sync."));
        if (model.musicBed())
            model.appendWarning(tr("Background music was skipped because it is only added to MP4 exports."));
        fallbackFailure = *ended.error();
    }

    if (includeMaster || fallbackFailure) {
        const bool persist = !fallbackFailure;
        model.setState(ExportModel::StateKind::RenderingMaster);
        const std::optional<execution::Job::FileStamp> masterStamp = execution::Job::fileStamp(master);
        job = engine.start(u"render"_s, u"helpers.render"_s,
                           masterRenderArguments(setup.folder.cut(), master, source), {}, {}, guard.token());
        const bool mastered = co_await step(guard, job, persist);
        if (!guard.still())
            co_return;
        if (!mastered) {
            combineFallbackFailure(fallbackFailure);
            co_return;
        }
        const bool usable = co_await verifiedMasterOutput(guard, masterStamp, persist);
        if (!guard.still())
            co_return;
        if (!usable) {
            combineFallbackFailure(fallbackFailure);
            co_return;
        }
        if (fallbackFailure) {
            const QFileInfo info(master);
            if (!info.exists()) {
                model.setState(ExportModel::State::failed(execution::EngineError::appRefusal(
                    u"render"_s, tr("The size of %1 could not be read.").arg(master))));
                combineFallbackFailure(fallbackFailure);
                co_return;
            }
            const QString size = QLocale().formattedDataSize(info.size());
            model.appendWarning(tr("Exported the ProRes master instead: %1 (%2).")
                                    .arg(support::EditFolder::name(support::EditFile::master), size));
            model.appendWarning(
                tr("ProRes files are large. Convert this file before uploading to YouTube or sharing it."));
        }
    }

    model.setState(ExportModel::StateKind::ExportingCaptions);
    const QString captions = model.editFile(support::EditFile::captions);
    const std::optional<execution::Job::FileStamp> captionsStamp = execution::Job::fileStamp(captions);
    std::optional<QString> transcript = setup.transcript;
    if (!transcript) {
        const QFuture<std::optional<QString>> finding =
            captionsTranscriptOffThread(model.m_cut->edl(), model.m_setup.folder.path());
        transcript = co_await finding;
        if (!guard.still())
            co_return;
    }
    job = engine.start(u"export_captions"_s, u"helpers.export_captions"_s,
                       captionsArguments(setup.folder.cut(), transcript,
                                         captions.left(captions.lastIndexOf(u'.')), model.captionsPolish(),
                                         model.captionsGlossary()),
                       {}, {}, guard.token());
    const bool captioned = co_await step(guard, job, !fallbackFailure);
    if (!captioned || !guard.still())
        co_return;
    if (!captionsDelivered(captions, *job, captionsStamp)) {
        const execution::EngineError error = execution::Job::missingFileError(job->step(), captions);
        model.setState(ExportModel::State::failed(error));
        if (!fallbackFailure)
            co_await persistRenderError(job->step(), error);
        co_return;
    }

    co_await model.m_subtitles->run(guard, transcript);
    if (!guard.still())
        co_return;
    if (fallbackFailure) {
        co_await clearPersistedRenderError();
        if (!guard.still())
            co_return;
    }

    QCoro::Task<std::optional<QString>> rereading = rereadCut();
    const std::optional<QString> endDigest = co_await std::move(rereading);
    if (!guard.still())
        co_return;
    if (startDigest && endDigest && *startDigest == *endDigest) {
        model.setRenderedMP4(delivered);
        setPercent(100);
        setMessage({});
        model.setState(ExportModel::StateKind::Done);
        if (model.m_onReloaded)
            co_await model.m_onReloaded();
        co_return;
    }
    co_await refuseChangedCut(includeMaster || fallbackFailure.has_value());
}

QCoro::Task<std::optional<QString>> ExportChain::rereadCut()
{
    const std::shared_ptr<project::CutDocument> cut = m_model.m_cut;
    QCoro::Task<> refreshing = cut->refresh();
    co_await refreshing;
    co_return heldRevision(*cut);
}

void ExportChain::startStep()
{
    m_stepStartedAt = m_model.now();
    m_stepLastEventAt.reset();
    m_stepPctUpdatedAt.reset();
}

void ExportChain::stopWatchingStep()
{
    m_stepStartedAt.reset();
}

std::optional<pipeline::PipelinePhaseRow::Running> ExportChain::status(const QDateTime &at) const
{
    if (!m_model.m_state.isRunning() || !m_stepStartedAt)
        return std::nullopt;
    pipeline::PipelineTimeEstimate::RunningStage stage;
    stage.stage = pipeline::PipelineStage::Render;
    stage.baseDuration = m_keptDurationSeconds;
    pipeline::PipelineFactorStore *factors = m_model.m_setup.factors;
    const std::optional<double> learned =
        factors ? factors->factor(pipeline::PipelineStage::Render) : std::optional<double>();
    stage.factor = pipeline::PipelineTimeEstimate::effectiveFactor(pipeline::PipelineStage::Render, learned);
    stage.startedAt = m_stepStartedAt;
    stage.lastEventAt = m_stepLastEventAt;
    stage.heartbeatSeen = m_stepHeartbeatSeen;
    stage.pct = percent();
    stage.pctUpdatedAt = m_stepPctUpdatedAt;
    return pipeline::PipelineTimeEstimate::running(stage, at);
}

void ExportChain::mirror(const execution::Job &job)
{
    // The engine's number is shown as a percentage; whatever it sent, the row stays within 0-100.
    double pct = job.pct();
    if (!std::isfinite(pct))
        pct = 0;
    pct = std::clamp(pct, 0.0, 100.0);
    if (pct != percent())
        m_stepPctUpdatedAt = m_model.now();
    setPercent(pct);
    setMessage(job.messageText());
    m_stepLastEventAt = job.lastEventAt();
    if (job.heartbeatSeen())
        m_stepHeartbeatSeen = true;
}

execution::Job::ProgressCallback ExportChain::mirrorWhile(const execution::RunGuard &guard)
{
    return [this, guard](execution::Job *polled) {
        if (guard.still())
            mirror(*polled);
    };
}

QCoro::Task<> ExportChain::refuseChangedCut(bool setAsideMaster)
{
    m_model.setAsideExportOutputs(setAsideMaster);
    const execution::EngineError error = execution::EngineError::appRefusal(
        u"render"_s, tr("The cut changed during the export. Export again."));
    m_model.setState(ExportModel::State::failed(error));
    co_await persistRenderError(u"render"_s, error);
}

QCoro::Task<bool> ExportChain::step(execution::RunGuard guard, std::shared_ptr<execution::Job> job,
                                    bool persistFailure)
{
    ExportModel &model = m_model;
    setJob(job);
    startStep();
    const QDateTime started = *m_stepStartedAt;

    const execution::Job::State ended =
        co_await job->awaitTerminal(model.m_setup.pollInterval, mirrorWhile(guard));
    if (!guard.still())
        co_return false;
    setJob(nullptr);
    model.collectWarnings(*job);

    const QString stepName = job->step();
    const bool renderingMP4 = model.m_state.kind() == ExportModel::StateKind::RenderingMP4;
    switch (ended.kind()) {
    case execution::Job::StateKind::Idle:
    case execution::Job::StateKind::Running: {
        if (renderingMP4)
            model.setAsidePreviousMP4();
        const execution::EngineError error = execution::EngineError::launchFailed(
            u"helpers."_s + stepName, u"export step did not reach a terminal state"_s);
        model.setState(ExportModel::State::failed(error));
        if (persistFailure)
            co_await persistRenderError(stepName, error);
        co_return false;
    }
    case execution::Job::StateKind::Failed: {
        const execution::EngineError error = ended.error().value_or(execution::EngineError::launchFailed(
            u"helpers."_s + stepName, execution::EngineError::noReasonText()));
        const auto *exit = error.as<execution::EngineError::NonZeroExit>();
        if (renderingMP4 && !(exit && exit->code == 130))
            model.setAsidePreviousMP4();
        exportlog::stepFailure(stepName, error.description());
        model.setState(ExportModel::State::failed(ExportRefusals::userFacingError(error, stepName)));
        if (persistFailure)
            co_await persistRenderError(stepName, error);
        co_return false;
    }
    case execution::Job::StateKind::Succeeded:
        break;
    }

    if (stepName == u"render"_s && renderingMP4) {
        if (pipeline::PipelineFactorStore *factors = model.m_setup.factors)
            factors->record(pipeline::PipelineStage::Render, double(started.msecsTo(model.now())) / 1000.0,
                            m_keptDurationSeconds);
        const std::optional<execution::ProgressEvent> &last = job->lastProgressEvent();
        const std::optional<qint64> applied = last ? last->brollApplied : std::nullopt;
        const std::optional<qint64> dropped = last ? last->brollDropped : std::nullopt;
        if (const std::optional<QString> summary = brollSummaryText(applied, dropped))
            model.setBroll(summary, dropped && *dropped > 0);
    }
    co_return true;
}

QCoro::Task<std::optional<QString>>
ExportChain::verifiedDeliveryOutput(execution::RunGuard guard, std::shared_ptr<execution::Job> job,
                                    std::optional<execution::Job::FileStamp> before)
{
    std::optional<QString> reported;
    const execution::Job::State ended = job->state();
    if (ended.kind() == execution::Job::StateKind::Succeeded && ended.output() &&
        ended.output()->isLocalFile())
        reported = ended.output()->toLocalFile();
    const QString candidate = reported.value_or(m_model.editFile(support::EditFile::render));
    if (execution::Job::isNonEmptyFile(candidate, before))
        co_return candidate;
    if (!guard.still())
        co_return std::nullopt;
    const QString text =
        reported
            ? tr("The render ended without a usable new video at %1. Start the export again.").arg(candidate)
            : tr("The render named no output file, and %1 holds no new video. Start the export again.")
                  .arg(candidate);
    const execution::EngineError error = execution::EngineError::appRefusal(u"render"_s, text);
    exportlog::failure("export delivery artifact missing:", candidate);
    m_model.setAsidePreviousMP4();
    m_model.setState(ExportModel::State::failed(error));
    co_await persistRenderError(u"render"_s, error);
    co_return std::nullopt;
}

QCoro::Task<bool> ExportChain::verifiedMasterOutput(execution::RunGuard guard,
                                                    std::optional<execution::Job::FileStamp> before,
                                                    bool persistFailure)
{
    const QString master = m_model.editFile(support::EditFile::master);
    if (execution::Job::isNonEmptyFile(master, before))
        co_return true;
    if (!guard.still())
        co_return false;
    const execution::EngineError error = execution::EngineError::appRefusal(
        u"render"_s,
        tr("The ProRes master render ended without a usable new file at %1. Start the export again.")
            .arg(master));
    exportlog::failure("export master artifact missing:", master);
    m_model.setState(ExportModel::State::failed(error));
    if (persistFailure)
        co_await persistRenderError(u"render"_s, error);
    co_return false;
}

void ExportChain::combineFallbackFailure(const std::optional<execution::EngineError> &mp4Failure)
{
    const ExportModel::State &state = m_model.m_state;
    if (!mp4Failure || state.kind() != ExportModel::StateKind::Failed || !state.error())
        return;
    const QString mp4Part = ExportRefusals::renderRefusalText(*mp4Failure).value_or(mp4Failure->reason());
    const QString masterPart = state.error()->reason();
    m_model.setState(ExportModel::State::failed(execution::EngineError::appRefusal(
        u"render"_s,
        tr("MP4 export failed: %1. The ProRes replacement also failed: %2").arg(mp4Part, masterPart))));
}

// --- Music bed ---

QCoro::Task<bool> ExportChain::runOptionalMusicBed(execution::RunGuard guard,
                                                   std::optional<QString> edlDigest)
{
    ExportModel &model = m_model;
    model.setMusicWarning(std::nullopt);
    if (!model.musicBed() || !guard.still())
        co_return true;
    model.setState(ExportModel::StateKind::MixingMusic);
    const QString mp4 = model.editFile(support::EditFile::render);
    const QString music = model.editFile(support::EditFile::musicRender);
    const QString dry = model.editFile(support::EditFile::dryRender);
    QFile::remove(music);

    std::shared_ptr<execution::Job> job = model.m_engine.musicBed(mp4, music, model.musicMood(), std::nullopt,
                                                                  model.musicBedVolume(), guard.token());
    setJob(job);
    const execution::Job::State ended =
        co_await job->awaitTerminal(model.m_setup.pollInterval, mirrorWhile(guard));
    if (!guard.still())
        co_return true;
    setJob(nullptr);
    model.collectWarnings(*job);

    switch (ended.kind()) {
    case execution::Job::StateKind::Idle:
    case execution::Job::StateKind::Running:
        model.setMusicWarning(tr("Background music: the step did not reach a terminal state"));
        co_return true;
    case execution::Job::StateKind::Failed: {
        const execution::EngineError error =
            ended.error().value_or(execution::EngineError::launchFailed(u"helpers.music_bed"_s, {}));
        exportlog::failure("music_bed failed (soft-fail \u2014 export still succeeds):", error.description());
        model.setMusicWarning(tr("Background music could not be added: %1").arg(error.reason()));
        QFile::remove(music);
        co_return true;
    }
    case execution::Job::StateKind::Succeeded:
        break;
    }
    if (!support::paths::isNonEmptyFile(music)) {
        exportlog::failure("music_bed reported success but produced no file:", music);
        model.setMusicWarning(
            tr("Background music reported success, but the file is missing or empty: %1").arg(music));
        QFile::remove(music);
        co_return true;
    }
    QCoro::Task<std::optional<QString>> rereading = rereadCut();
    const std::optional<QString> digest = co_await std::move(rereading);
    if (!guard.still())
        co_return true;
    if (!edlDigest || !digest || *digest != *edlDigest) {
        QFile::remove(music);
        co_return false;
    }
    QFile::remove(dry);
    QString reason;
    if (!renameFile(mp4, dry, &reason)) {
        model.setMusicWarning(
            tr("Background music: could not set aside the dry cut (%1); the export stays without music")
                .arg(reason));
        QFile::remove(music);
        co_return true;
    }
    if (renameFile(music, mp4, &reason))
        co_return true;
    renameFile(dry, mp4, nullptr);
    model.setMusicWarning(
        tr("Background music: could not replace the delivery file (%1); the export stays without music")
            .arg(reason));
    QFile::remove(music);
    co_return true;
}

// --- The failure kept in the sidecar ---

QCoro::Task<> ExportChain::persistRenderError(QString step, execution::EngineError error)
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const project::RenderErrorInfo info =
        ExportRefusals::renderErrorInfo(step, error, QDateTime::currentDateTimeUtc());
    const QString editDir = m_model.m_setup.folder.path();
    if (project::ProjectStore *store = m_model.m_setup.projectStore) {
        const project::ProjectResult<std::optional<project::ProjectState>> written =
            co_await store->mutate(editDir, std::nullopt, recordRenderError(info));
        if (!written.ok())
            exportlog::failure("export lastRenderError persist failed:", project::describe(written.error()));
        else if (!written.value())
            exportlog::failure("export lastRenderError persist skipped: no sidecar in", editDir);
    }
    if (!alive.still())
        co_return;
    if (m_model.m_onReloaded)
        co_await m_model.m_onReloaded();
}

QCoro::Task<> ExportChain::clearPersistedRenderError()
{
    project::ProjectStore *store = m_model.m_setup.projectStore;
    if (!store)
        co_return;
    const QString editDir = m_model.m_setup.folder.path();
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

// --- The steps' arguments and texts ---

QFuture<std::optional<QString>> ExportChain::captionsTranscriptOffThread(std::optional<project::EDL> cut,
                                                                         QString folder)
{
    return QtConcurrent::run(exportFileWorkerPool(),
                             [cut = std::move(cut), folder = std::move(folder)]() -> std::optional<QString> {
                                 if (!cut)
                                     return std::nullopt;
                                 return captionsTranscript(*cut, folder);
                             });
}

QString ExportChain::stepLabel(const QString &step)
{
    if (step == u"render"_s)
        //: Export step label
        return tr("Render");
    if (step == u"export_captions"_s)
        //: Export step label
        return tr("Subtitles");
    if (step == u"translate_captions"_s)
        //: Export step label
        return tr("Translation");
    return step;
}

std::optional<QString> ExportChain::brollSummaryText(std::optional<qint64> applied,
                                                     std::optional<qint64> dropped)
{
    if (!applied && !dropped)
        return std::nullopt;
    const qint64 n = applied.value_or(0);
    if (!dropped || *dropped < 1)
        //: B-roll summary
        return tr("B-roll: %1 inserted").arg(n);
    //: B-roll summary with dropped inserts
    return tr("B-roll: %1 inserted, %2 dropped").arg(n).arg(*dropped);
}

bool ExportChain::captionsDelivered(const QString &captions, const execution::Job &job,
                                    const std::optional<execution::Job::FileStamp> &before)
{
    const QFileInfo info(captions);
    if (info.exists() && info.isFile() && info.size() > 0) {
        if (!before)
            return true;
        const std::optional<execution::Job::FileStamp> nowStamp = execution::Job::fileStamp(captions);
        if (!nowStamp || *nowStamp != *before)
            return true;
    }
    const std::optional<execution::ProgressEvent> &last = job.lastProgressEvent();
    if (last && last->nCues && *last->nCues == 0)
        return info.exists() && info.isFile() && info.size() == 0;
    return false;
}

QStringList ExportChain::mp4RenderArguments(const QString &edl, const QString &out,
                                            const QString &loudnessProfile,
                                            const std::optional<QString> &source)
{
    QStringList arguments{edl,
                          u"-o"_s,
                          out,
                          u"--require-approval"_s,
                          u"--crf"_s,
                          u"14"_s,
                          u"--loudness-profile"_s,
                          loudnessProfile};
    if (source)
        arguments << u"--source"_s << *source;
    return arguments;
}

QStringList ExportChain::masterRenderArguments(const QString &edl, const QString &out,
                                               const std::optional<QString> &source)
{
    QStringList arguments{edl, u"-o"_s, out, u"--require-approval"_s, u"--master"_s};
    if (source)
        arguments << u"--source"_s << *source;
    return arguments;
}

QStringList ExportChain::captionsArguments(const QString &edl, const std::optional<QString> &transcript,
                                           const QString &base, bool polish, bool glossary)
{
    QStringList arguments{edl};
    if (transcript)
        arguments << u"--transcript"_s << *transcript;
    arguments << u"--format"_s << u"both"_s << u"-o"_s << base;
    if (polish)
        arguments << u"--polish"_s;
    if (glossary)
        arguments << u"--glossary"_s;
    return arguments;
}

std::optional<QString> ExportChain::captionsTranscript(const support::EditFolder &folder)
{
    const project::CutRead read = project::CutDocument::readNow(folder);
    if (!read.edl)
        return std::nullopt;
    return captionsTranscript(*read.edl, folder.path());
}

std::optional<QString> ExportChain::captionsTranscript(const project::EDL &cut, const QString &folder)
{
    // The cut's own resolution keeps a relative reference inside the edit folder.
    const std::optional<QString> resolved = cut.transcriptPath(folder);
    if (!resolved)
        return std::nullopt;
    const QFileInfo info(*resolved);
    if (info.suffix() != u"json"_s)
        return resolved;
    const QString stem = info.completeBaseName();
    if (stem.endsWith(u".clean"_s))
        return resolved;
    const QString cleaned = info.absolutePath() + u'/' + stem + u".clean.json"_s;
    if (QFileInfo::exists(cleaned))
        return cleaned;
    return resolved;
}

} // namespace lumvarde
