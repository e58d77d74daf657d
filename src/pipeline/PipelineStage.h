#pragma once

#include "support/TextTable.h"

#include <QCoreApplication>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace lumvarde::pipeline {

// The stages of a project's cut: the four proposal stages in the order the pipeline runs them,
// then the export's render. The integer values are stable; they identify phase rows and are what
// stage(fromRawValue) accepts.
enum class PipelineStage {
    Transcribe = 0,
    CleanTranscript = 1,
    PackTranscripts = 2,
    CutDecision = 3,
    Render = 4
};
// The name each stage's engine job carries.
LUMVARDE_TEXT_TABLE(PipelineStage, {PipelineStage::Transcribe, "transcribe"},
                    {PipelineStage::CleanTranscript, "clean_transcript"},
                    {PipelineStage::PackTranscripts, "pack_transcripts"},
                    {PipelineStage::CutDecision, "cut_decision"}, {PipelineStage::Render, "render"})

// What the application attaches to each stage: its engine step name, its key in the learned
// speed factors, its labels, the factor that stands in while nothing plausible was learned and
// the fixed start-up cost of a run.
class PipelineStages
{
    Q_DECLARE_TR_FUNCTIONS(PipelineStage)

public:
    // The stage of a raw value 0 to 4; none for any other integer.
    [[nodiscard]] static std::optional<PipelineStage> fromRawValue(int rawValue);
    [[nodiscard]] static int rawValue(PipelineStage stage) { return int(stage); }

    // All five, in raw-value order.
    [[nodiscard]] static const QList<PipelineStage> &allCases();
    // The four proposal stages, in pipeline order.
    [[nodiscard]] static const QList<PipelineStage> &proposeCases();

    // The name the stage's engine job carries ("clean_transcript").
    [[nodiscard]] static QString stepName(PipelineStage stage);
    // The suffix of the stage's two settings keys ("v2.render" for the render).
    [[nodiscard]] static QString factorKey(PipelineStage stage);

    // "Transcribe", "Clean transcript", …
    [[nodiscard]] static QString label(PipelineStage stage);
    // "transcribing…", for a project whose stage is running.
    [[nodiscard]] static QString runningLabel(PipelineStage stage);

    // Seconds of work per second of base duration assumed when nothing plausible was learned.
    [[nodiscard]] static double defaultFactor(PipelineStage stage);
    // The seconds a run of the stage costs whatever the length of its video: the engine's start,
    // its imports and its probes. Estimates add it once; learning takes it off before it divides
    // by the length, so a short clip does not teach a factor that a long one then multiplies.
    [[nodiscard]] static double startupSeconds(PipelineStage stage);
    // A learned factor outside [lowest, highest] is taken for a fluke and not used.
    [[nodiscard]] static double lowestPlausibleFactor(PipelineStage stage);
    [[nodiscard]] static double highestPlausibleFactor(PipelineStage stage);
    [[nodiscard]] static bool isPlausible(PipelineStage stage, double factor);
};

inline size_t qHash(PipelineStage stage, size_t seed = 0)
{
    return ::qHash(int(stage), seed);
}

} // namespace lumvarde::pipeline
