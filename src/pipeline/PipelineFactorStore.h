#pragma once

#include "pipeline/PipelineStage.h"

#include <QHash>

#include <memory>
#include <optional>

namespace lumvarde {
namespace support {
class UserDefaults;
}
} // namespace lumvarde

namespace lumvarde::pipeline {

// Learns, per stage, how many seconds of work one second of base duration costs (the source's
// duration for the proposal stages, the kept cut's for the render), from the runs that finished,
// beyond the fixed start-up every run of the stage costs.
// Time estimates and stall warnings come from these factors.
//
// Two keys per stage, both doubles: "pipeline.eta.factor.<key>" (the running mean) and
// "pipeline.eta.samples.<key>" (how many runs it averages, at most 20). A factor outside the
// stage's plausible range is taken for a fluke: it is deleted with its count the next time it is
// read, and learning starts again from the next run alone. GUI thread only.
class PipelineFactorStore
{
public:
    static constexpr double maxSamples = 20;

    explicit PipelineFactorStore(std::shared_ptr<support::UserDefaults> defaults);

    // The one store of the application, over the settings' own suite. Only the application's
    // wiring asks for it, and hands it down.
    [[nodiscard]] static PipelineFactorStore &shared();

    [[nodiscard]] static QString factorKeyName(PipelineStage stage);
    [[nodiscard]] static QString samplesKeyName(PipelineStage stage);

    // The learned factor, or none when nothing usable is stored. Reading may delete an
    // implausible factor (and its count) and the render's retired keys.
    [[nodiscard]] std::optional<double> factor(PipelineStage stage);
    // Every stage with a usable factor.
    [[nodiscard]] QHash<PipelineStage, double> allFactors();
    // Folds one finished run into the stage's factor: the seconds it took beyond the stage's
    // start-up (at least a twentieth of them) per second of base duration, never less than the
    // stage's lowest plausible factor. Without a finite, positive base duration and a finite,
    // positive duration nothing changes.
    void record(PipelineStage stage, double duration, std::optional<double> sourceDuration);

    [[nodiscard]] const std::shared_ptr<support::UserDefaults> &defaults() const { return m_defaults; }

private:
    void purgeLegacyKeys(PipelineStage stage);

    const std::shared_ptr<support::UserDefaults> m_defaults;
};

} // namespace lumvarde::pipeline
