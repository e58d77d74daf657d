#pragma once

#include "execution/ProgressActivity.h"
#include "pipeline/PipelinePhaseRow.h"
#include "pipeline/PipelineStage.h"

#include <QDateTime>

#include <optional>

namespace lumvarde::pipeline {

// The rules that turn a stage's speed factor, its base duration and what a running stage has
// shown so far into an expected duration, a remaining time, a stall threshold and an activity.
// The proposal pipeline and the export's render share them. Times are seconds; instants are
// wall-clock times.
namespace PipelineTimeEstimate {

// The learned factor when there is a plausible one, else the stage's default.
[[nodiscard]] double effectiveFactor(PipelineStage stage, std::optional<double> stored);

// The stage's start-up seconds plus base × factor, when there is a positive base and the sum is
// at least a second.
[[nodiscard]] std::optional<double> expectedDuration(PipelineStage stage, std::optional<double> baseDuration,
                                                     double factor);

// How long a stage may stay silent before it counts as stalled: 36 s once the engine has shown
// it sends heartbeats, otherwise twice the expected duration, but never less than 90 s.
[[nodiscard]] double stallThreshold(PipelineStage stage, std::optional<double> baseDuration, double factor,
                                    bool heartbeatSeen);

// Stalled when the time since the last event (or since the start, before any) exceeds the
// threshold.
[[nodiscard]] execution::ProgressActivity activity(const std::optional<QDateTime> &startedAt,
                                                   const std::optional<QDateTime> &lastEventAt,
                                                   double threshold, const QDateTime &now);

// Seconds since the start; 0 without a start or before it.
[[nodiscard]] double elapsed(const std::optional<QDateTime> &startedAt, const QDateTime &now);

// Extrapolates the pace up to the last change of the percentage over the percent still missing,
// once a tenth is done (the first percents are the step's set-up); before there is a pace to go
// by, what is left of the expected duration.
[[nodiscard]] std::optional<double> remaining(const std::optional<QDateTime> &startedAt,
                                              const std::optional<QDateTime> &pctUpdatedAt, double pct,
                                              double elapsedSeconds, std::optional<double> expected);

// What a running stage's row needs, as its owner keeps it.
struct RunningStage
{
    PipelineStage stage = PipelineStage::Transcribe;
    std::optional<double> baseDuration;
    // The factor to go by (effectiveFactor).
    double factor = 0;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> lastEventAt;
    bool heartbeatSeen = false;
    double pct = 0;
    std::optional<QDateTime> pctUpdatedAt;
};

[[nodiscard]] execution::ProgressActivity activity(const RunningStage &stage, const QDateTime &now);
[[nodiscard]] PipelinePhaseRow::Running running(const RunningStage &stage, const QDateTime &now);

} // namespace PipelineTimeEstimate

} // namespace lumvarde::pipeline
