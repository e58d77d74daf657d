#include "pipeline/PipelineStage.h"

using namespace Qt::StringLiterals;

namespace lumvarde::pipeline {

namespace {

struct StageFacts
{
    double defaultFactor;
    double lowest;
    double highest;
    const char *label;
    const char *runningLabel;
};

StageFacts facts(PipelineStage stage)
{
    switch (stage) {
    case PipelineStage::Transcribe:
        return {0.044, 0.03, 0.5,
                //: Pipeline stage label
                QT_TRANSLATE_NOOP("PipelineStage", "Transcribe"),
                //: Sidebar label for a project whose transcribe stage is running
                QT_TRANSLATE_NOOP("PipelineStage", "transcribing\u2026")};
    case PipelineStage::CleanTranscript:
        return {0.004, 0.001, 0.05,
                //: Pipeline stage label
                QT_TRANSLATE_NOOP("PipelineStage", "Clean transcript"),
                //: Sidebar label for a project whose clean-transcript stage is running
                QT_TRANSLATE_NOOP("PipelineStage", "cleaning transcript\u2026")};
    case PipelineStage::PackTranscripts:
        return {0.002, 0.001, 0.05,
                //: Pipeline stage label
                QT_TRANSLATE_NOOP("PipelineStage", "Pack transcript"),
                //: Sidebar label for a project whose pack-transcript stage is running
                QT_TRANSLATE_NOOP("PipelineStage", "packing transcript\u2026")};
    case PipelineStage::CutDecision:
        // Measured on real runs; kept at full precision so estimates do not drift from them.
        return {0.04129688453676136, 0.005, 0.2,
                //: Pipeline stage label
                QT_TRANSLATE_NOOP("PipelineStage", "Suggest cut"),
                //: Sidebar label for a project whose cut-decision stage is running
                QT_TRANSLATE_NOOP("PipelineStage", "suggesting cut\u2026")};
    case PipelineStage::Render:
        return {1.597, 0.05, 20,
                //: Pipeline stage label
                QT_TRANSLATE_NOOP("PipelineStage", "Render"),
                //: Sidebar label for a project whose render is running
                QT_TRANSLATE_NOOP("PipelineStage", "rendering\u2026")};
    }
    return {1, 0, 0, "", ""};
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
    return tr(facts(stage).label);
}

QString PipelineStages::runningLabel(PipelineStage stage)
{
    return tr(facts(stage).runningLabel);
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
