/*
 * Runs the engine's captions job and judges it by the file it leaves, not only by how the job
 * ended. The transcript is settled first and stored in the context for later steps, then the job
 * runs, then the captions file is compared with its earlier stamp. After each wait for the
 * transcript or the job the guard is asked again, and a run that no longer stands returns without
 * touching the outcome.
 */
#include "export/steps/CaptionsStep.h"

#include "execution/requests/ExportCaptionsRequest.h"
#include "export/ExportChain.h"
#include "export/ExportContext.h"
#include "export/ExportOutcome.h"
#include "project/CutDocument.h"

#include <QCoroFuture>

namespace lumvarde {

CaptionsStep::CaptionsStep(ExportContext &context)
    : ExportStep(ExportChain::stepLabel(execution::stepName(execution::EngineStep::exportCaptions)),
                 StateKind::ExportingCaptions, context)
{
}

QCoro::Task<> CaptionsStep::work(execution::RunGuard guard)
{
    ExportContext &c = context();
    show();
    const QString captions = c.editFile(support::EditFile::captions);
    // Taken before the job starts; afterwards, captions left by an earlier export could not be
    // told from new ones.
    const std::optional<execution::Job::FileStamp> captionsStamp = execution::Job::fileStamp(captions);
    std::optional<QString> transcript = c.setup.transcript;
    if (!transcript) {
        const QFuture<std::optional<QString>> finding =
            ExportChain::captionsTranscriptOffThread(c.cut->edl(), c.setup.folder.path());
        transcript = co_await finding;
        if (!guard.still())
            co_return;
    }
    c.captionsTranscript = transcript;
    // When an earlier failure was bridged by a fallback, a failure here is not stored, so it does
    // not overwrite the error already recorded.
    const bool persist = !c.fallbackFailure;
    // The engine gets the output path without its extension: one ending in "final.srt" goes in as
    // one ending in "final".
    const std::shared_ptr<execution::Job> job = startWatched(
        execution::requests::ExportCaptionsRequest{c.setup.folder.cut(), transcript,
                                                   captions.left(captions.lastIndexOf(u'.')),
                                                   c.options.captionsPolish, c.options.captionsGlossary}
            .request(),
        guard);
    QCoro::Task<bool> running =
        runEngineStep(guard, execution::EngineStep::exportCaptions, job, persist, false);
    const bool captioned = co_await std::move(running);
    if (!guard.still())
        co_return;
    if (!captioned) {
        // The failed state was already set by runEngineStep; this only hands its reason to the
        // run.
        settleFailed(guard);
        co_return;
    }
    if (ExportChain::captionsDelivered(captions, *job, captionsStamp))
        co_return;
    const execution::EngineError error = execution::Job::missingFileError(job->step(), captions);
    failWith(guard, error);
    if (persist) {
        QCoro::Task<> persisting = persistRenderError(job->step(), error);
        co_await std::move(persisting);
    }
}

} // namespace lumvarde

#include "moc_CaptionsStep.cpp"
