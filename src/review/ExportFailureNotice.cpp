/*
 * Chooses which export failure the review shows and words it. notice() settles the choice in a
 * fixed order: a running export hides everything, then the live failure is tried, then the stored
 * one, each weighed against the render file. live() and persisted() turn the chosen failure into a
 * headline, a next step and an optional detail line, and card() wraps the result for the views.
 */
#include "review/ExportFailureNotice.h"

#include "export/ExportRefusals.h"

#include <QLocale>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace lumvarde::review {

std::optional<execution::EngineFailurePresentation>
ExportFailureNotice::notice(const std::optional<project::RenderErrorInfo> &stored,
                            const std::optional<execution::EngineError> &liveFailure, bool renderExists,
                            bool isRunning, const std::optional<QDateTime> &failedAt,
                            const std::optional<QDateTime> &renderModified)
{
    if (isRunning)
        return std::nullopt;
    if (liveFailure) {
        // A live failure gives way only when both times are known and the render is strictly
        // newer: a failure at 10:00 yields to a render from 10:02, not to one from 10:00. When it
        // yields, the stored failure is still examined below.
        const bool superseded = renderExists && failedAt && renderModified && *renderModified > *failedAt;
        if (!superseded)
            return live(*liveFailure);
    }
    if (!stored)
        return std::nullopt;
    if (!renderExists)
        return persisted(*stored);
    // A render exists. A stored failure that came after it is still the latest word on the export.
    if (renderModified && stored->timestamp.isValid() && stored->timestamp > *renderModified)
        return persisted(*stored);
    // The render is at least as new as the stored failure, or the times cannot be compared, so the
    // render wins.
    return std::nullopt;
}

execution::FailureCard
ExportFailureNotice::card(const std::optional<execution::EngineFailurePresentation> &presentation)
{
    return presentation ? execution::FailureCard(*presentation) : execution::FailureCard();
}

execution::EngineFailurePresentation ExportFailureNotice::live(const execution::EngineError &error)
{
    // An exit code that stands for a cancellation is no engine fault, so it gets a plain retry
    // text without a detail line.
    if (const auto *exit = error.as<execution::EngineError::NonZeroExit>();
        exit && execution::EngineError::cancellationText(exit->code)) {
        //: Headline of an export stopped by a signal
        return {tr("The export stopped before it finished."),
                execution::EngineFailurePresentation::plainRetryStep(execution::EngineFailureContext::Export),
                std::nullopt};
    }
    return error.presentation(execution::EngineFailureContext::Export, true);
}

execution::EngineFailurePresentation ExportFailureNotice::persisted(const project::RenderErrorInfo &stored)
{
    //: Last render failure banner, with the time it failed
    const QString headline = tr("Last export failed (%1)").arg(formatTimestamp(stored.timestamp));
    const std::optional<QString> line = lastLine(stored.stderrTail);
    // Tested first and on the whole record, so it applies even when the error tail has no usable
    // line.
    if (ExportRefusals::isSourceApprovalRefusal(stored)) {
        //: Export or enhance refused a file that is not the approved clip
        return {headline,
                tr("This file is not the clip that was approved. Restore the approved clip at its original "
                   "location, or transcribe this clip and approve its cut."),
                std::nullopt};
    }
    // The line must be tested before it is dereferenced, since the tail may be empty. This refusal
    // is recognized by its text, and only for the render step.
    if (stored.step == u"render"_s && line && ExportRefusals::isApprovalRefusal(*line)) {
        //: Shown for both export and enhance, so it names no step
        return {headline, tr("The cut changed after it was approved. Approve it again, then try again."),
                line};
    }
    return execution::EngineFailurePresentation::persisted(headline, line,
                                                           execution::EngineFailureContext::Export);
}

QString ExportFailureNotice::formatTimestamp(const QDateTime &time)
{
    // A default-constructed QLocale is the application's default locale. The time is converted to
    // local time first, so date and clock time belong to the same zone.
    const QLocale locale;
    const QDateTime local = time.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + u", "_s +
           locale.toString(local.time(), QLocale::ShortFormat);
}

std::optional<QString> ExportFailureNotice::lastLine(const QString &tail)
{
    // A lone carriage return also ends a line, so text that rewrites itself in place is split. The
    // tail "frame 1\rNo space\n  \n" gives three parts; the blank last one is skipped from the
    // back and "No space" is returned.
    const QStringList lines = tail.split(QRegularExpression(u"\r\n|\n|\r"_s), Qt::SkipEmptyParts);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString trimmed = it->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

} // namespace lumvarde::review
