/*
 * Runs one export from the approval check to the closing of its stage, and builds the texts and
 * engine arguments used along the way. exportCut first reads the cut and the edit folder, part of
 * it on the export's file worker. Only when nothing refuses does it reset the shared context, fill
 * it and start the steps. After a wait it checks that the object still exists, and compares the
 * generation where a cancel may have come between. The times kept in the context's watch are what
 * status() turns into the progress row.
 */
#include "export/ExportChain.h"

#include "execution/requests/ExportCaptionsRequest.h"
#include "execution/requests/RenderRequest.h"
#include "export/ExportContext.h"
#include "export/ExportOutcome.h"
#include "export/ExportRefusals.h"
#include "export/RecordedSource.h"
#include "export/steps/ExportStep.h"
#include "pipeline/PipelineFactorStore.h"
#include "pipeline/PipelineTimeEstimate.h"
#include "project/CutDocument.h"
#include "project/EDL.h"
#include "project/ProjectState.h"
#include "project/ProjectStore.h"
#include "support/Detach.h"

#include <QFileInfo>

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;
using lumvarde::execution::requests::ExportCaptionsRequest;
using lumvarde::execution::requests::RenderRequest;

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
        // A segment that ends before it starts, or whose length is not a number, fails the
        // comparison and adds nothing. Kept segments 0 to 10 and 14 to 20 with a dropped one
        // between them give 10 + 6 = 16 seconds.
        if (segment.keep && length >= 0)
            total += length;
    }
    if (!(total > 0))
        return std::nullopt;
    return total;
}

} // namespace

QCoro::Task<> ExportChain::clearStoppedExport()
{
    project::ProjectStore *store = m_context.setup.projectStore;
    if (!store)
        co_return;
    // Taken before the first wait, since this coroutine runs detached beside the export and the
    // chain may be destroyed while the store is still at work.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    QFuture<project::ProjectResult<std::optional<project::ProjectState>>> clearing =
        store->mutate(m_context.setup.folder.path(), std::nullopt,
                      [](project::ProjectState &state) -> std::optional<project::ProjectChangeError> {
                          // Returning an error makes the mutation fail when nothing is recorded,
                          // so cleared.ok() is false below and the project is not read again for
                          // nothing.
                          if (!state.stoppedExport)
                              return project::ProjectChangeError{u"unchanged"_s};
                          state.stoppedExport.reset();
                          return std::nullopt;
                      });
    // A refusal only says that none was recorded.
    const project::ProjectResult<std::optional<project::ProjectState>> cleared = co_await clearing;
    if (!alive.still() || !cleared.ok() || !cleared.value() || !m_context.onReloaded)
        co_return;
    QCoro::Task<> reloading = m_context.onReloaded();
    co_await std::move(reloading);
}

// What an export reads of the edit folder before its first step.
struct ExportChain::StartReading
{
    RecordedSourceCheck recorded;
    std::optional<QString> sidecarSource;
    std::optional<execution::Job::FileStamp> renderStamp;
};

ExportChain::ExportChain(ExportContext &context, QObject *parent) : SequentialRun(parent), m_context(context)
{
}

ExportChain::~ExportChain() = default;

QFuture<ExportChain::StartReading> ExportChain::readStartOffThread() const
{
    const ExportModel::Setup &setup = m_context.setup;
    // The captures are evaluated on the calling thread and held by the closure, so the worker
    // reads the disk without touching the context, which belongs to the GUI thread.
    return QtConcurrent::run(exportFileWorkerPool(), [edl = setup.folder.cut(),
                                                      identity = setup.currentIdentity,
                                                      exists = setup.sourceExists,
                                                      mp4 = m_context.editFile(support::EditFile::render)] {
        StartReading read;
        read.recorded = checkRecordedSourceNow(QFileInfo(edl).absolutePath(), identity, exists);
        // The sidecar is a fallback: when the check already has a source this stays none, and
        // exportCut takes the checked one.
        if (!read.recorded.source)
            read.sidecarSource = project::ProjectState::recordedSourcePath(edl);
        read.renderStamp = execution::Job::fileStamp(mp4);
        return read;
    });
}

bool ExportChain::exporting() const
{
    return m_context.outcome.state().isRunning();
}

QCoro::Task<> ExportChain::exportCut(ExportOptions options, bool includeMaster)
{
    ExportContext &c = m_context;
    ExportOutcome &outcome = c.outcome;
    // The outcome does not show a running state while the folder is being read, so m_readingStart
    // closes that gap to a second call.
    if (exporting() || m_readingStart)
        co_return;
    // An approval callback that was never set counts as not approved.
    if (!c.setup.isApproved || !c.setup.isApproved()) {
        outcome.setState(ExportModel::StateKind::NotApproved);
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
    if (!c.cut)
        c.cut = project::CutDocument::of(c.setup.folder);
    QCoro::Task<std::optional<QString>> reading = ExportContext::rereadCut(c.cut);
    const std::optional<QString> cutDigest = co_await std::move(reading);
    if (!alive.still())
        co_return;
    const std::optional<double> kept = keptSeconds(c.cut->edl());
    const QFuture<StartReading> readingFolder = readStartOffThread();
    const StartReading read = co_await readingFolder;
    if (!alive.still())
        co_return;
    // Cleared before the generation is compared, so an abandoned start still leaves the chain open
    // to the next export. Until the reading has ended, even after a cancel, a new call returns at
    // once.
    m_readingStart = false;
    if (generation() != before)
        co_return;
    // Shown as a failed render step although no step has run. The context is reset only further
    // down, so what the earlier export handed on is still in it.
    if (const std::optional<QString> refusal = sourceRefusal(read.recorded)) {
        outcome.setState(ExportModel::State::failed(execution::EngineError::appRefusal(
            execution::stepName(execution::EngineStep::render), *refusal)));
        setMessage({});
        co_return;
    }

    if (const std::shared_ptr<execution::Job> left = sharedJob())
        left->cancelReader();
    // Must come before the assignments below: beginExport resets source, startDigest and
    // renderStamp, and values stored earlier would be lost.
    c.beginExport(std::move(options), includeMaster);
    // One that quitting stopped earlier is no longer what the project has to say.
    support::detach(clearStoppedExport());
    c.source = read.recorded.source ? read.recorded.source : read.sidecarSource;
    c.startDigest = cutDigest;
    c.renderStamp = read.renderStamp;
    outcome.clearWarnings();
    outcome.setMusicWarning(std::nullopt);
    outcome.setBroll(std::nullopt, false);
    // A fresh watch drops the times and the percentage of the previous export. The kept length
    // lives in the same struct, so it has to be set after this.
    c.watch = ExportStepWatch();
    c.watch.keptDurationSeconds = kept;
    c.tellStage(pipeline::PipelineStage::Render);

    QCoro::Task<> running = start();
    // Read after start() has been called, so that it is this run's own number. If it has moved on
    // when the wait ends, the stage and the watch are left alone, since they may by then belong to
    // a later export.
    const quint64 generationRun = generation();
    co_await std::move(running);
    if (!alive.still() || generation() != generationRun)
        co_return;
    c.tellStage(std::nullopt);
    stopWatchingStep();
}

void ExportChain::stopWatchingStep()
{
    // Resetting the start time is enough to end the progress row, because status() returns none
    // without it. The other values stay readable until the next export replaces the watch.
    m_context.watch.startedAt.reset();
}

std::optional<QDateTime> ExportChain::stepStartedAt() const
{
    return m_context.watch.startedAt;
}

std::optional<QDateTime> ExportChain::stepLastEventAt() const
{
    return m_context.watch.lastEventAt;
}

std::optional<QDateTime> ExportChain::stepPctUpdatedAt() const
{
    return m_context.watch.pctUpdatedAt;
}

bool ExportChain::stepHeartbeatSeen() const
{
    return m_context.watch.heartbeatSeen;
}

std::optional<double> ExportChain::keptDurationSeconds() const
{
    return m_context.watch.keptDurationSeconds;
}

std::optional<pipeline::PipelinePhaseRow::Running> ExportChain::status(const QDateTime &at) const
{
    const ExportStepWatch &watch = m_context.watch;
    // A running state alone is not enough, because the row needs a start time to count from.
    if (!exporting() || !watch.startedAt)
        return std::nullopt;
    pipeline::PipelineTimeEstimate::RunningStage stage;
    stage.stage = pipeline::PipelineStage::Render;
    // The learned speed is the MP4 render's: the other steps have no estimate of their own, only
    // their elapsed time and the stall warning's floor.
    if (m_context.outcome.state().kind() == ExportModel::StateKind::RenderingMP4)
        stage.baseDuration = watch.keptDurationSeconds;
    pipeline::PipelineFactorStore *factors = m_context.setup.factors;
    // Without a store there is no learned speed, and effectiveFactor is told so with none.
    const std::optional<double> learned =
        factors ? factors->factor(pipeline::PipelineStage::Render) : std::optional<double>();
    stage.factor = pipeline::PipelineTimeEstimate::effectiveFactor(pipeline::PipelineStage::Render, learned);
    stage.startedAt = watch.startedAt;
    stage.lastEventAt = watch.lastEventAt;
    stage.heartbeatSeen = watch.heartbeatSeen;
    stage.pct = percent();
    stage.pctUpdatedAt = watch.pctUpdatedAt;
    return pipeline::PipelineTimeEstimate::running(stage, at);
}

// --- The steps' arguments and texts ---

QFuture<std::optional<QString>> ExportChain::captionsTranscriptOffThread(std::optional<project::EDL> cut,
                                                                         QString folder)
{
    // Both arguments are moved into the closure, so the worker owns them and the caller need not
    // keep anything alive until the lookup ends.
    return QtConcurrent::run(exportFileWorkerPool(),
                             [cut = std::move(cut), folder = std::move(folder)]() -> std::optional<QString> {
                                 if (!cut)
                                     return std::nullopt;
                                 return captionsTranscript(*cut, folder);
                             });
}

// Turns a step's raw engine name into the word that ExportContext::collectWarnings puts before its
// warnings. A name other than the three known here comes back unchanged, so such a warning still
// gets a label.
QString ExportChain::stepLabel(const QString &step)
{
    const std::optional<execution::EngineStep> known = support::fromRawValue<execution::EngineStep>(step);
    if (known == execution::EngineStep::render)
        return tr("Render", "Export step label");
    if (known == execution::EngineStep::exportCaptions)
        return tr("Subtitles", "Export step label");
    if (known == execution::EngineStep::translateCaptions)
        return tr("Translation", "Export step label");
    return step;
}

// Returns none only when neither count is known. A missing applied count is read as 0: none
// applied and 2 dropped gives "B-roll: 0 inserted, 2 dropped", while 3 applied and 0 dropped gives
// "B-roll: 3 inserted".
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

// Decides whether the captions file is this job's work. A non-empty file counts when there was no
// stamp before the job, when its stamp now differs, or when no stamp can be read now. One with the
// same stamp is left over from earlier and does not count.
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
    // An empty file is accepted only when the job's last progress event reports exactly 0 cues.
    // Without that report, an empty file means that nothing was delivered.
    const std::optional<execution::ProgressEvent> &last = job.lastProgressEvent();
    if (last && last->nCues && *last->nCues == 0)
        return info.exists() && info.isFile() && info.size() == 0;
    return false;
}

// The arguments and their order belong to the request type. This and the two functions below only
// unpack its list, so a change to the command is made there.
QStringList ExportChain::mp4RenderArguments(const QString &edl, const QString &out,
                                            const QString &loudnessProfile,
                                            const std::optional<QString> &source)
{
    return RenderRequest::mp4(edl, out, loudnessProfile, source).request().arguments;
}

QStringList ExportChain::masterRenderArguments(const QString &edl, const QString &out,
                                               const std::optional<QString> &source)
{
    return RenderRequest::master(edl, out, source).request().arguments;
}

QStringList ExportChain::captionsArguments(const QString &edl, const std::optional<QString> &transcript,
                                           const QString &base, bool polish, bool glossary)
{
    return ExportCaptionsRequest{edl, transcript, base, polish, glossary}.request().arguments;
}

std::optional<QString> ExportChain::captionsTranscript(const support::EditFolder &folder)
{
    // Reads on the calling thread, which waits until the file has been read;
    // captionsTranscriptOffThread serves a caller that already holds the cut and must not block.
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
    // The comparison is case-sensitive: a reference with another suffix, or with JSON in capitals,
    // is used as it is.
    if (info.suffix() != u"json"_s)
        return resolved;
    // completeBaseName drops just the last suffix. For talk.json the stem is talk, and
    // talk.clean.json is looked for beside it. For talk.clean.json the stem is talk.clean, so the
    // file is already the cleaned one and is returned without a further lookup.
    const QString stem = info.completeBaseName();
    if (stem.endsWith(u".clean"_s))
        return resolved;
    const QString cleaned = info.absolutePath() + u'/' + stem + u".clean.json"_s;
    if (QFileInfo::exists(cleaned))
        return cleaned;
    return resolved;
}

} // namespace lumvarde

#include "moc_ExportChain.cpp"
