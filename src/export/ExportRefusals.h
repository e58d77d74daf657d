#pragma once

#include "execution/EngineError.h"
#include "project/ProjectState.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

#include <optional>

namespace lumvarde {

// How the export reads and words the engine's failures: which refusals concern the approval or the
// source, what the user is told, and what of a failure is kept in the project's sidecar. Pure.
class ExportRefusals
{
    Q_DECLARE_TR_FUNCTIONS(lumvarde::ExportModel)

public:
    [[nodiscard]] static bool isApprovalRefusal(const QString &text);
    [[nodiscard]] static bool isSourceApprovalRefusal(const QString &text);
    // Whether a stored failure is the render step refusing a source that is not the clip the cut
    // was approved for: the last non-empty line of its error tail says so. Such a failure is
    // cleared once the project points at another source file; any other failure stays.
    [[nodiscard]] static bool isSourceApprovalRefusal(const project::RenderErrorInfo &failure);
    [[nodiscard]] static execution::EngineError userFacingError(const execution::EngineError &error,
                                                                const QString &step);
    [[nodiscard]] static QString persistableTail(const execution::EngineError &error);
    [[nodiscard]] static std::optional<QString> renderRefusalText(const execution::EngineError &error);
    [[nodiscard]] static bool isAVDurationRefusal(const execution::EngineError &error);
    [[nodiscard]] static std::optional<QString> avDurationOffset(const execution::EngineError &error);
    // The record kept in the sidecar for a failed step: the exit code of a non-zero exit, the
    // last 5 lines (at most 800 characters) of persistableTail().
    [[nodiscard]] static project::RenderErrorInfo
    renderErrorInfo(const QString &step, const execution::EngineError &error, const QDateTime &timestamp);
};

} // namespace lumvarde
