/*
 * Has the engine render the ProRes master, then checks the file on disk before the step counts as
 * done. The context's fallbackFailure selects the mode: empty for a master the export asked for,
 * set when the render step handed over a refused MP4. In both modes a failed check leaves a failed
 * state in the outcome, which is reworded if an MP4 refusal is at hand and only then settled.
 */
#include "export/steps/MasterStep.h"

#include "execution/requests/RenderRequest.h"
#include "export/ExportContext.h"
#include "export/ExportLog.h"
#include "export/ExportOutcome.h"
#include "export/ExportRefusals.h"

#include <QFileInfo>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace lumvarde {

MasterStep::MasterStep(ExportContext &context)
    : ExportStep(tr("ProRes master", "Export step label"), StateKind::RenderingMaster, context)
{
}

QCoro::Task<> MasterStep::work(execution::RunGuard guard)
{
    ExportContext &c = context();
    // Either reason is enough: a refused MP4 brings the master in even when includeMaster is
    // false.
    if (!c.includeMaster && !c.fallbackFailure)
        co_return;
    const bool persist = !c.fallbackFailure;
    show();
    const QString master = c.editFile(support::EditFile::master);
    // Must be taken before the render starts, or a master left by an earlier export could pass as
    // this run's output.
    const std::optional<execution::Job::FileStamp> masterStamp = execution::Job::fileStamp(master);
    const std::shared_ptr<execution::Job> job = startWatched(
        execution::requests::RenderRequest::master(c.setup.folder.cut(), master, c.source).request(), guard);
    QCoro::Task<bool> running = runEngineStep(guard, execution::EngineStep::render, job, persist, false);
    const bool mastered = co_await std::move(running);
    // The run may have ended or been replaced during the wait; from then on the outcome is not
    // this step's to change.
    if (!guard.still())
        co_return;
    if (!mastered) {
        failCombined(guard);
        co_return;
    }
    QCoro::Task<bool> verifying = verifiedMasterOutput(guard, masterStamp, persist);
    const bool usable = co_await std::move(verifying);
    if (!guard.still())
        co_return;
    if (!usable) {
        failCombined(guard);
        co_return;
    }
    // A master the export asked for is finished here; the size and warnings below are only for one
    // standing in.
    if (!c.fallbackFailure)
        co_return;
    const QFileInfo info(master);
    if (!info.exists()) {
        outcome().setState(ExportOutcome::State::failed(
            execution::EngineError::appRefusal(execution::stepName(execution::EngineStep::render),
                                               tr("The size of %1 could not be read.").arg(master))));
        failCombined(guard);
        co_return;
    }
    const QString size = QLocale().formattedDataSize(info.size());
    outcome().appendWarning(tr("Exported the ProRes master instead: %1 (%2).")
                                .arg(support::EditFolder::name(support::EditFile::master), size));
    outcome().appendWarning(
        tr("ProRes files are large. Convert this file before uploading to YouTube or sharing it."));
}

QCoro::Task<bool> MasterStep::verifiedMasterOutput(execution::RunGuard guard,
                                                   std::optional<execution::Job::FileStamp> before,
                                                   bool persistFailure)
{
    const QString master = context().editFile(support::EditFile::master);
    if (execution::Job::isNonEmptyFile(master, before))
        co_return true;
    if (!guard.still())
        co_return false;
    const QString render = execution::stepName(execution::EngineStep::render);
    const execution::EngineError error = execution::EngineError::appRefusal(
        render, tr("The ProRes master render ended without a usable new file at %1. Start the export again.")
                    .arg(master));
    exportlog::failure("export master artifact missing:", master);
    // Sets the state without settling the step: the caller's failCombined still reads this error
    // to build the combined text.
    outcome().setState(ExportOutcome::State::failed(error));
    if (persistFailure) {
        QCoro::Task<> persisting = persistRenderError(render, error);
        co_await std::move(persisting);
    }
    co_return false;
}

void MasterStep::combineFallbackFailure()
{
    const std::optional<execution::EngineError> &mp4Failure = context().fallbackFailure;
    const ExportOutcome::State &state = outcome().state();
    // Without an MP4 refusal, or without an error on a failed state, the shown message stays as it
    // is. A master the export asked for therefore keeps its own wording.
    if (!mp4Failure || state.kind() != StateKind::Failed || !state.error())
        return;
    const QString mp4Part = ExportRefusals::renderRefusalText(*mp4Failure).value_or(mp4Failure->reason());
    const QString masterPart = state.error()->reason();
    outcome().setState(ExportOutcome::State::failed(execution::EngineError::appRefusal(
        execution::stepName(execution::EngineStep::render),
        tr("MP4 export failed: %1. The ProRes replacement also failed: %2").arg(mp4Part, masterPart))));
}

void MasterStep::failCombined(const execution::RunGuard &guard)
{
    // The order matters: settleFailed fails the step with whatever the export shows, so the
    // combined text has to be in place first.
    combineFallbackFailure();
    settleFailed(guard);
}

} // namespace lumvarde

#include "moc_MasterStep.cpp"
