#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <optional>

namespace lumvarde::execution {

// What the user was doing when an engine step failed. Each surface that runs engine work passes
// its own context, so the same error reads "The export failed." in one place and "The approval
// failed." in another.
enum class EngineFailureContext {
    Export,
    Enhance,
    CutGrade,
    KeepMore,
    ForceCut,
    ContentProfile,
    Approve,
    ProjectNote,
    YoutubeTexts,
    Upload,
    PublishSchedule,
    Thumbnail,
    ThumbnailText,
    CopilotPublish,
    AutoCut,
    Judge,
    AnomalyScan,
};

// Every context, in declaration order.
[[nodiscard]] const QList<EngineFailureContext> &allEngineFailureContexts();

// The three lines of a failed step: what failed, what to do now, and the technical text the user
// may select and copy. A surface shows them as they are, without looking them up again.
struct EngineFailurePresentation
{
    Q_DECLARE_TR_FUNCTIONS(EngineFailurePresentation)

public:
    QString headline;
    QString nextStep;
    std::optional<QString> detail;

    // A failure recorded earlier (the last render failure kept with the project): the recorded
    // headline and detail, and the context's retry step, which points at the detail when there
    // is one (even an empty one).
    [[nodiscard]] static EngineFailurePresentation
    persisted(const QString &headline, const std::optional<QString> &detail, EngineFailureContext context);

    // The context's texts.
    [[nodiscard]] static QString headlineFor(EngineFailureContext context);
    [[nodiscard]] static QString stoppedHeadlineFor(EngineFailureContext context);
    [[nodiscard]] static QString plainRetryStep(EngineFailureContext context);
    // The plain retry step, and, when the detail is shown below it, a pointer to that detail.
    [[nodiscard]] static QString retryStep(EngineFailureContext context, bool withDetail);

    friend bool operator==(const EngineFailurePresentation &, const EngineFailurePresentation &) = default;
};

} // namespace lumvarde::execution
