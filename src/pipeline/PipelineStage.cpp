#include "pipeline/PipelineStage.h"

using namespace Qt::StringLiterals;

namespace lumvarde::pipeline {

namespace {

struct StageFacts
{
    double defaultFactor;
    double lowest;
    double highest;
};

StageFacts facts(PipelineStage stage)
{
    switch (stage) {
    case PipelineStage::Transcribe:
        return {0.044, 0.03, 0.5};
    case PipelineStage::CleanTranscript:
        return {0.004, 0.001, 0.05};
    case PipelineStage::PackTranscripts:
        return {0.002, 0.001, 0.05};
    case PipelineStage::CutDecision:
        // Measured on real runs; kept at full precision so estimates do not drift from them.
        return {0.04129688453676136, 0.005, 0.2};
    case PipelineStage::Render:
        return {1.597, 0.05, 20};
    }
    return {1, 0, 0};
}

} // namespace

std::optional<PipelineStage> PipelineStages::fromRawValue(int rawValue)
{
    if (rawValue < 0 || rawValue > int(PipelineStage::Render))
        return std::nullopt;
    return PipelineStage(rawValue);
}

const QList<PipelineStage> &PipelineStages::allCases()
{
    static const QList<PipelineStage> all = lumvarde::support::allCases<PipelineStage>();
    return all;
}

const QList<PipelineStage> &PipelineStages::proposeCases()
{
    static const QList<PipelineStage> propose{PipelineStage::Transcribe, PipelineStage::CleanTranscript,
                                              PipelineStage::PackTranscripts, PipelineStage::CutDecision};
    return propose;
}

QString PipelineStages::stepName(PipelineStage stage)
{
    return lumvarde::support::rawValue(stage);
}

QString PipelineStages::factorKey(PipelineStage stage)
{
    // The render's factors were relearned under a new key when the render changed; the old keys
    // are purged by the factor store.
    if (stage == PipelineStage::Render)
        return u"v2.render"_s;
    return stepName(stage);
}

QString PipelineStages::label(PipelineStage stage)
{
    switch (stage) {
    case PipelineStage::Transcribe:
        //: Pipeline stage label
        return tr("Transcribe");
    case PipelineStage::CleanTranscript:
        //: Pipeline stage label
        return tr("Clean transcript");
    case PipelineStage::PackTranscripts:
        //: Pipeline stage label
        return tr("Pack transcript");
    case PipelineStage::CutDecision:
        //: Pipeline stage label
        return tr("Suggest cut");
    case PipelineStage::Render:
        //: Pipeline stage label
        return tr("Render");
    }
    return {};
}

QString PipelineStages::runningLabel(PipelineStage stage)
{
    switch (stage) {
    case PipelineStage::Transcribe:
        //: Sidebar label for a project whose transcribe stage is running
        return tr("transcribing\u2026");
    case PipelineStage::CleanTranscript:
        //: Sidebar label for a project whose clean-transcript stage is running
        return tr("cleaning transcript\u2026");
    case PipelineStage::PackTranscripts:
        //: Sidebar label for a project whose pack-transcript stage is running
        return tr("packing transcript\u2026");
    case PipelineStage::CutDecision:
        //: Sidebar label for a project whose cut-decision stage is running
        return tr("suggesting cut\u2026");
    case PipelineStage::Render:
        //: Sidebar label for a project whose render is running
        return tr("rendering\u2026");
    }
    return {};
}

double PipelineStages::defaultFactor(PipelineStage stage)
{
    return facts(stage).defaultFactor;
}

double PipelineStages::lowestPlausibleFactor(PipelineStage stage)
{
    return facts(stage).lowest;
}

double PipelineStages::highestPlausibleFactor(PipelineStage stage)
{
    return facts(stage).highest;
}

bool PipelineStages::isPlausible(PipelineStage stage, double factor)
{
    const StageFacts f = facts(stage);
    return factor >= f.lowest && factor <= f.highest;
}

} // namespace lumvarde::pipeline
