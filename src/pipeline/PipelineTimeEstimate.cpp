/*
 * Turns a stage's speed factor, base duration and progress so far into the figures its row shows.
 * Most functions take every input, the current time included, as arguments and keep no state, so
 * the same inputs give the same answer. running() gathers them for one row: elapsed time first,
 * then the expected duration, then the remaining time that builds on both, and last the activity.
 */
#include "pipeline/PipelineTimeEstimate.h"

#include <algorithm>

namespace lumvarde::pipeline::PipelineTimeEstimate {

namespace {

constexpr double heartbeatStallSeconds = 36;
constexpr double minimumStallSeconds = 90;
// The first percents an engine step reports mark its set-up (the tool's own start, reading the
// source, loading a model), which takes about as long for a short clip as for a long talk: a pace
// read off them promises minutes for a clip of seconds. The pace counts from a tenth of the work.
constexpr double paceFloorPct = 10;

double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

} // namespace

double effectiveFactor(PipelineStage stage, std::optional<double> stored)
{
    // The test for a positive value stands beside the plausibility range, so zero or a negative
    // factor falls back to the default whatever that range allows.
    if (stored && *stored > 0 && PipelineStages::isPlausible(stage, *stored))
        return *stored;
    return PipelineStages::defaultFactor(stage);
}

std::optional<double> expectedDuration(PipelineStage stage, std::optional<double> baseDuration, double factor)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative lengths.
    if (!baseDuration || !(*baseDuration > 0))
        return std::nullopt;
    const double p = PipelineStages::startupSeconds(stage) + *baseDuration * factor;
    if (!(p >= 1))
        return std::nullopt;
    return p;
}

double stallThreshold(PipelineStage stage, std::optional<double> baseDuration, double factor,
                      bool heartbeatSeen)
{
    if (heartbeatSeen)
        return heartbeatStallSeconds;
    if (!baseDuration || !(*baseDuration > 0))
        return minimumStallSeconds;
    // An expected 30 s doubles to 60 s and is raised to the 90 s minimum; an expected 100 s gives
    // 200 s.
    const double p = PipelineStages::startupSeconds(stage) + *baseDuration * factor;
    return std::max(2 * p, minimumStallSeconds);
}

execution::ProgressActivity activity(const std::optional<QDateTime> &startedAt,
                                     const std::optional<QDateTime> &lastEventAt, double threshold,
                                     const QDateTime &now)
{
    const std::optional<QDateTime> reference = lastEventAt ? lastEventAt : startedAt;
    if (!reference)
        return execution::ProgressActivity::active();
    // If the clock was set back, the silence is negative and the stage counts as active.
    const double silence = secondsBetween(*reference, now);
    return silence > threshold ? execution::ProgressActivity::stalled(silence)
                               : execution::ProgressActivity::active();
}

double elapsed(const std::optional<QDateTime> &startedAt, const QDateTime &now)
{
    if (!startedAt)
        return 0;
    return std::max(secondsBetween(*startedAt, now), 0.0);
}

std::optional<double> remaining(const std::optional<QDateTime> &startedAt,
                                const std::optional<QDateTime> &pctUpdatedAt, double pct,
                                double elapsedSeconds, std::optional<double> expected)
{
    const double s = (startedAt && pctUpdatedAt) ? secondsBetween(*startedAt, *pctUpdatedAt) : elapsedSeconds;
    // The pace is measured up to the last change of the percentage, not up to now; otherwise it
    // would seem to slow down between two reports.
    const double g = std::min(elapsedSeconds, s);
    if (s > 0 && pct >= paceFloorPct && g >= 2) {
        // With 25 % reached after 20 s and 30 s elapsed now, the missing 75 % takes 75 × 20 / 25 =
        // 60 s from that report, of which 10 s have passed, leaving 50 s.
        const double left = (100 - pct) * g / pct - (elapsedSeconds - g);
        return std::max(left, 0.0);
    }
    if (expected)
        return std::max(*expected - elapsedSeconds, 0.0);
    return std::nullopt;
}

execution::ProgressActivity activity(const RunningStage &stage, const QDateTime &now)
{
    const double threshold =
        stallThreshold(stage.stage, stage.baseDuration, stage.factor, stage.heartbeatSeen);
    return activity(stage.startedAt, stage.lastEventAt, threshold, now);
}

PipelinePhaseRow::Running running(const RunningStage &stage, const QDateTime &now)
{
    PipelinePhaseRow::Running row;
    row.pct = stage.pct;
    row.elapsed = elapsed(stage.startedAt, now);
    row.estimate = expectedDuration(stage.stage, stage.baseDuration, stage.factor);
    row.remaining = remaining(stage.startedAt, stage.pctUpdatedAt, stage.pct, row.elapsed, row.estimate);
    row.activity = activity(stage, now);
    return row;
}

} // namespace lumvarde::pipeline::PipelineTimeEstimate
