#include "pipeline/PipelineStage.h"

#include <QThread>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumvarde::pipeline {

namespace {

struct StageFacts
{
    double defaultFactor;
    double startup;
    double lowest;
    double highest;
    const char *label;
    const char *runningLabel;
};

// The defaults and start-up costs are the stand-in engine's, measured on this build's sample clip
// (the start-up) and on a ten-minute talk (the factors); learning replaces the factors with this
// computer's own after the first runs.
StageFacts facts(PipelineStage stage)
{
    switch (stage) {
    case PipelineStage::Transcribe:
        // The stand-in engine decodes speech on one process per core, and most of the work is
        // that decoding: about 0.09 s of processor time per second of a ten-minute talk on a quiet
        // computer (31 s on two cores), nearer 0.16 s on a busy one (23 to 32 s on eight). The
        // default sits between the two, shared by the cores.
        return {0.008 + 0.12 / double(std::max(1, QThread::idealThreadCount())), 2.0, 0.002, 0.5,
                //: Pipeline stage label
                QT_TRANSLATE_NOOP("PipelineStage", "Transcribe"),
                //: Sidebar label for a project whose transcribe stage is running
                QT_TRANSLATE_NOOP("PipelineStage", "transcribing\u2026")};
    case PipelineStage::CleanTranscript:
        // Well under a second for the sample and for the ten-minute talk alike.
        return {0.0002, 0.2, 0.00005, 0.05,
                //: Pipeline stage label
                QT_TRANSLATE_NOOP("PipelineStage", "Clean transcript"),
                //: Sidebar label for a project whose clean-transcript stage is running
                QT_TRANSLATE_NOOP("PipelineStage", "cleaning transcript\u2026")};
    case PipelineStage::PackTranscripts:
        return {0.0003, 0.4, 0.00005, 0.05,
                //: Pipeline stage label
                QT_TRANSLATE_NOOP("PipelineStage", "Prepare transcript"),
                //: Sidebar label for a project whose transcript is being prepared for the cut
                QT_TRANSLATE_NOOP("PipelineStage", "preparing transcript\u2026")};
    case PipelineStage::CutDecision:
        // The sound scans read the whole soundtrack once and the picture only at its key frames:
        // 3.4 to 4.5 s for a ten-minute talk on two cores, about a second for the sample clip.
        return {0.008, 1.2, 0.002, 0.2,
                //: Pipeline stage label
                QT_TRANSLATE_NOOP("PipelineStage", "Suggest cut"),
                //: Sidebar label for a project whose cut-decision stage is running
                QT_TRANSLATE_NOOP("PipelineStage", "suggesting cut\u2026")};
    case PipelineStage::Render:
        // Per second of the kept cut: encoding with one loudness measure and a peak check of the
        // encoded sound, about 80 s for seven and a half minutes kept on a busy computer, five
        // seconds for the sample clip.
        return {0.16, 3.0, 0.02, 20,
                //: Pipeline stage label
                QT_TRANSLATE_NOOP("PipelineStage", "Render"),
                //: Sidebar label for a project whose render is running
                QT_TRANSLATE_NOOP("PipelineStage", "rendering\u2026")};
    }
    return {1, 0, 0, 0, "", ""};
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

double PipelineStages::startupSeconds(PipelineStage stage)
{
    return facts(stage).startup;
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
