/*
 * Supplies the translated lines a surface shows for a failed engine step, from one fixed table
 * with a row per context. The headline and retry lookups find their row through textsOf() and
 * translate its text at the moment of the call, so the table itself holds only untranslated
 * literals. retryStep() builds on plainRetryStep(), and persisted() builds on retryStep() to turn
 * a recorded failure into a full presentation. The list of contexts is taken from the same rows,
 * so the row order is also the order of that list.
 */
#include "execution/EngineFailurePresentation.h"

#include "support/TableColumn.h"

namespace lumvarde::execution {

namespace {

// The text pointers refer to string literals, which live as long as the program, so a row owns
// nothing and can be handed out by reference.
struct ContextTexts
{
    EngineFailureContext context;
    const char *headline;
    const char *stoppedHeadline;
    const char *plainRetryStep;
};

// QT_TRANSLATE_NOOP only marks the literal for extraction and yields it unchanged. Its first
// argument has to equal the class name given to Q_DECLARE_TR_FUNCTIONS, because tr() looks the
// text up under that name; with another one the English would stay.
const char *const kTryAgain = QT_TRANSLATE_NOOP("EngineFailurePresentation", "Try again.");

// The rows follow the declaration order of EngineFailureContext, which allEngineFailureContexts()
// promises to its callers, so a new context needs its row at the matching position. Upload's retry
// step asks for a check first: an upload that broke off may still have arrived, and a plain retry
// could send the video twice.
const ContextTexts kContexts[] = {
    {EngineFailureContext::Export, QT_TRANSLATE_NOOP("EngineFailurePresentation", "The export failed."),
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "The export stopped before it finished."),
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "Start the export again.")},
    {EngineFailureContext::Enhance,
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "The enhanced video could not be rendered."),
     QT_TRANSLATE_NOOP("EngineFailurePresentation",
                       "Rendering the enhanced video stopped before it finished."),
     kTryAgain},
    {EngineFailureContext::CutGrade,
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "The cut level could not be applied."),
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "Applying the cut level stopped before it finished."),
     kTryAgain},
    {EngineFailureContext::KeepMore,
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "The waiting pauses could not be trimmed."),
     QT_TRANSLATE_NOOP("EngineFailurePresentation",
                       "Trimming the waiting pauses stopped before it finished."),
     kTryAgain},
    {EngineFailureContext::ForceCut,
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "The cut could not be recomputed."),
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "Recomputing the cut stopped before it finished."),
     kTryAgain},
    {EngineFailureContext::ContentProfile,
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "The content profile could not be applied."),
     QT_TRANSLATE_NOOP("EngineFailurePresentation",
                       "Applying the content profile stopped before it finished."),
     kTryAgain},
    {EngineFailureContext::Approve, QT_TRANSLATE_NOOP("EngineFailurePresentation", "The approval failed."),
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "The approval stopped before it finished."), kTryAgain},
    {EngineFailureContext::ProjectNote,
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "The note could not be saved to project.md."),
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "Saving the note stopped before it finished."),
     kTryAgain},
    {EngineFailureContext::YoutubeTexts,
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "The YouTube texts could not be generated."),
     QT_TRANSLATE_NOOP("EngineFailurePresentation",
                       "Generating the YouTube texts stopped before it finished."),
     kTryAgain},
    {EngineFailureContext::Upload, QT_TRANSLATE_NOOP("EngineFailurePresentation", "The upload failed."),
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "The upload stopped before it finished."),
     QT_TRANSLATE_NOOP("EngineFailurePresentation",
                       "Check in YouTube Studio whether the video arrived. If it did not, upload it again.")},
    {EngineFailureContext::PublishSchedule,
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "The publishing schedule could not be set."),
     QT_TRANSLATE_NOOP("EngineFailurePresentation",
                       "Setting the publishing schedule stopped before it finished."),
     kTryAgain},
    {EngineFailureContext::Thumbnail,
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "The thumbnails could not be generated."),
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "Generating the thumbnails stopped before it finished."),
     kTryAgain},
    {EngineFailureContext::ThumbnailText,
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "The text could not be added to the thumbnail."),
     QT_TRANSLATE_NOOP("EngineFailurePresentation",
                       "Adding the text to the thumbnail stopped before it finished."),
     kTryAgain},
    {EngineFailureContext::CopilotPublish,
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "The YouTube texts and thumbnail could not be prepared."),
     QT_TRANSLATE_NOOP("EngineFailurePresentation",
                       "Preparing the YouTube texts and thumbnail stopped before it finished."),
     kTryAgain},
    {EngineFailureContext::AutoCut, QT_TRANSLATE_NOOP("EngineFailurePresentation", "The auto-cut failed."),
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "The auto-cut stopped before it finished."), kTryAgain},
    {EngineFailureContext::Judge,
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "The suggestions could not be generated."),
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "Generating the suggestions stopped before it finished."),
     kTryAgain},
    {EngineFailureContext::AnomalyScan,
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "The anomaly scan failed."),
     QT_TRANSLATE_NOOP("EngineFailurePresentation", "The anomaly scan stopped before it finished."),
     kTryAgain},
};

const ContextTexts &textsOf(EngineFailureContext context)
{
    for (const auto &entry : kContexts) {
        if (entry.context == context)
            return entry;
    }
    // Reached only by a context without a row, which breaks the table's rule: a debug build
    // asserts here, a release build has undefined behaviour. The return after it is therefore no
    // fallback.
    Q_UNREACHABLE();
    return kContexts[0];
}

} // namespace

const QList<EngineFailureContext> &allEngineFailureContexts()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<EngineFailureContext> all = support::tableColumn(kContexts, &ContextTexts::context);
    return all;
}

QString EngineFailurePresentation::headlineFor(EngineFailureContext context)
{
    return tr(textsOf(context).headline);
}

QString EngineFailurePresentation::stoppedHeadlineFor(EngineFailureContext context)
{
    return tr(textsOf(context).stoppedHeadline);
}

QString EngineFailurePresentation::plainRetryStep(EngineFailureContext context)
{
    return tr(textsOf(context).plainRetryStep);
}

QString EngineFailurePresentation::retryStep(EngineFailureContext context, bool withDetail)
{
    if (!withDetail)
        return plainRetryStep(context);
    // Two separately translated sentences joined by a space: Export gives "Start the export again.
    // The details below show what went wrong."
    return plainRetryStep(context) + QLatin1Char(' ') + tr("The details below show what went wrong.");
}

EngineFailurePresentation EngineFailurePresentation::persisted(const QString &headline,
                                                               const std::optional<QString> &detail,
                                                               EngineFailureContext context)
{
    // The fields are filled by position, and headline and next step are both strings, so swapping
    // them would still compile. The headline passes through as recorded, while the retry step is
    // translated now.
    return {headline, retryStep(context, detail.has_value()), detail};
}

} // namespace lumvarde::execution
