#pragma once

#include "execution/ProgressActivity.h"
#include "pipeline/PipelineStage.h"

#include <optional>
#include <variant>

namespace lumvarde::pipeline {

// One line of the phase list: a stage and how far it is. Built by the owner of the run (the
// proposal pipeline, the export) from its own state at a given instant; the list only shows it.
struct PipelinePhaseRow
{
    // The stage finished; seconds it took.
    struct Done
    {
        double duration = 0;
        friend bool operator==(const Done &, const Done &) = default;
    };
    // The stage is at work.
    struct Running
    {
        double pct = 0;
        // Seconds since the stage started, never negative.
        double elapsed = 0;
        std::optional<double> remaining;
        // What the whole stage was expected to take.
        std::optional<double> estimate;
        execution::ProgressActivity activity = execution::ProgressActivity::active();
        friend bool operator==(const Running &, const Running &) = default;
    };
    // The stage has not begun; its expected seconds when there is an estimate.
    struct Pending
    {
        std::optional<double> estimate;
        friend bool operator==(const Pending &, const Pending &) = default;
    };
    using Status = std::variant<Done, Running, Pending>;

    PipelineStage stage = PipelineStage::Transcribe;
    Status status = Pending{};

    // A row keeps its identity while its status changes.
    [[nodiscard]] int id() const { return int(stage); }

    friend bool operator==(const PipelinePhaseRow &, const PipelinePhaseRow &) = default;
};

} // namespace lumvarde::pipeline
