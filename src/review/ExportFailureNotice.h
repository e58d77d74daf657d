#pragma once

#include "execution/EngineError.h"
#include "execution/EngineFailurePresentation.h"
#include "execution/FailureCard.h"
#include "project/ProjectState.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

#include <optional>

namespace lumvarde::review {

// What the review says about a failed export of its project: the failure the export model holds
// right now, or the last failure kept in the project's sidecar, which survives a restart.
class ExportFailureNotice
{
    Q_DECLARE_TR_FUNCTIONS(ExportFailureNotice)

public:
    // Nothing while an export runs. A live failure shows unless a newer render replaced it. A
    // stored failure shows while no render exists, and also over a render that is older than the
    // failure (the stored time against the render file's modification time), since that render is
    // not the outcome of the failed export.
    [[nodiscard]] static std::optional<execution::EngineFailurePresentation>
    notice(const std::optional<project::RenderErrorInfo> &stored,
           const std::optional<execution::EngineError> &liveFailure, bool renderExists, bool isRunning,
           const std::optional<QDateTime> &failedAt, const std::optional<QDateTime> &renderModified);

    [[nodiscard]] static execution::EngineFailurePresentation live(const execution::EngineError &error);
    [[nodiscard]] static execution::EngineFailurePresentation
    persisted(const project::RenderErrorInfo &stored);
    // A failure as views read it: its card, not shown for none.
    [[nodiscard]] static execution::FailureCard
    card(const std::optional<execution::EngineFailurePresentation> &presentation);
    // The date and the time of day in the current locale's short forms.
    [[nodiscard]] static QString formatTimestamp(const QDateTime &time);
    // The last non-empty line of an error tail, trimmed; none when there is none.
    [[nodiscard]] static std::optional<QString> lastLine(const QString &tail);
};

} // namespace lumvarde::review
