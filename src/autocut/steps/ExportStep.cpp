/*
 * Runs the export model to its end and turns the state it stops in into the step's result. On
 * success it takes over the model's warnings, reloads the folder and picks the closing message
 * from the kind of file produced and the YouTube connection. The other states fail the step, each
 * with its own error. The export model must be set, since it is used without a check.
 */
#include "autocut/steps/ExportStep.h"

#include "execution/EngineRequest.h"
#include "export/ExportModel.h"
#include "pipeline/PipelineStage.h"
#include "support/Log.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace lumvarde::autocut {

ExportStep::ExportStep(std::shared_ptr<AutoCutContext> context) : AutoCutStep(texts(), std::move(context)) {}

AutoCutStepTexts ExportStep::texts()
{
    return {execution::stepName(execution::EngineStep::render),
            //: auto-cut step label
            tr("Export"),
            //: auto-cut step message
            tr("Export is running…"), pipeline::PipelineStages::label(pipeline::PipelineStage::Render)};
}

QCoro::Task<> ExportStep::work(execution::RunGuard guard)
{
    const std::shared_ptr<AutoCutContext> context = m_context;
    const AutoCutParameters &p = context->parameters();
    const QString module = execution::engineModule(execution::EngineStep::render);
    std::shared_ptr<ExportModel> exportModel = p.exportModel;
    setMessage(runningText());
    QCoro::Task<> exporting = exportModel->exportCut(false);
    co_await std::move(exporting);
    if (!guard.still())
        co_return;
    // The wait returns no result, so the outcome is read from the model's state, and only after
    // the guard has confirmed that the run still stands.
    switch (exportModel->stateKind()) {
    case ExportModel::StateKind::Done: {
        // Appended, not assigned: warnings from the earlier steps stay in the list.
        context->warnings += exportModel->warnings();
        QCoro::Task<bool> reloading = context->reloaded(guard);
        const bool goesOn = co_await std::move(reloading);
        // A reload that says the run doesn't go on leaves the step without a closing message.
        if (!goesOn)
            co_return;
        const QString master = p.folder.file(support::EditFile::master);
        // The model reports the master's own path here when no separate MP4 came out. The path is
        // cleaned first, so that spellings such as "a/./b" and "a/b" compare as equal. This test
        // comes before the YouTube one because a connected channel doesn't help without an MP4.
        if (exportModel->renderedMP4() && QDir::cleanPath(*exportModel->renderedMP4()) == master) {
            //: auto-cut final message after ProRes fallback
            setMessage(tr("ProRes master exported. MP4 rejected. Upload is not available."));
        } else if (p.isYouTubeConnected && p.isYouTubeConnected()) {
            //: auto-cut final message
            setMessage(tr("Export done: ready to publish."));
        } else {
            //: auto-cut final message
            const QString text = tr("Export done: YouTube not connected.");
            setMessage(text);
            // The text is kept among the warnings too, since a step message is replaced by the
            // next one.
            context->warnings.append(text);
        }
        co_return;
    }
    case ExportModel::StateKind::NotApproved:
        //: auto-cut render refusal
        failWith(guard, execution::EngineError::appRefusal(
                            execution::stepName(execution::EngineStep::render),
                            tr("The export was refused because the cut is not approved.")));
        co_return;
    case ExportModel::StateKind::Failed: {
        // The model may fail without an error of its own; the step then reports a general one for
        // the render module.
        const execution::EngineError error = exportModel->state().error().value_or(
            execution::EngineError::launchFailed(module, u"export failed"_s));
        qCCritical(Log::engine).noquote()
            << u"auto-cut: render failed: %1"_s.arg(Log::priv(error.description()));
        // The failure is set before the reload, so it doesn't depend on how the reload ends.
        failWith(guard, error);
        // The failed export may have left files beside the cut: the views read the folder again.
        QCoro::Task<bool> reloading = context->reloaded(guard);
        co_await std::move(reloading);
        co_return;
    }
    // Any other state means that the export returned without an outcome. It falls through to the
    // failure below, which the cases above never reach because they return.
    default:
        break;
    }
    failWith(guard, execution::EngineError::launchFailed(module, u"export did not reach a terminal state"_s));
}

} // namespace lumvarde::autocut

#include "moc_ExportStep.cpp"
