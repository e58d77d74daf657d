#pragma once

#include "pipeline/PipelinePhaseRow.h"

#include <QCoreApplication>
#include <QString>

#include <optional>

namespace lumvarde::pipeline {

// The texts of the phase list: what each row shows at its trailing edge, its stall warning, and
// what a screen reader says for it. Every time is shown as a clock-style duration.
class PipelinePhaseList
{
    Q_DECLARE_TR_FUNCTIONS(PipelinePhaseListView)

public:
    // "1:05" for a finished stage, "~2:30" or "--:--" for a waiting one, and for the running one
    // the elapsed time with what remains, or that it outran its estimate, or that nobody knows.
    [[nodiscard]] static std::optional<QString> trailingText(const PipelinePhaseRow::Status &status);
    // Only a running stage that went quiet has one.
    [[nodiscard]] static std::optional<QString> stallWarning(const PipelinePhaseRow::Status &status);
    [[nodiscard]] static QString accessibilityLabel(const PipelinePhaseRow &row);

    // The symbol of the row's status: "checkmark.circle.fill", "circle.fill" or "circle".
    [[nodiscard]] static QString iconName(const PipelinePhaseRow::Status &status);
};

} // namespace lumvarde::pipeline
