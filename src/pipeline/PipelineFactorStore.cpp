#include "pipeline/PipelineFactorStore.h"

#include "preferences/Settings.h"
#include "support/UserDefaults.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::pipeline {

PipelineFactorStore::PipelineFactorStore(std::shared_ptr<support::UserDefaults> defaults)
    : m_defaults(std::move(defaults))
{
}

PipelineFactorStore &PipelineFactorStore::shared()
{
    static PipelineFactorStore store(preferences::Settings::defaultStore());
    return store;
}

QString PipelineFactorStore::factorKeyName(PipelineStage stage)
{
    return u"pipeline.eta.factor."_s + PipelineStages::factorKey(stage);
}

QString PipelineFactorStore::samplesKeyName(PipelineStage stage)
{
    return u"pipeline.eta.samples."_s + PipelineStages::factorKey(stage);
}

void PipelineFactorStore::purgeLegacyKeys(PipelineStage stage)
{
    if (stage != PipelineStage::Render)
        return;
    for (const QStringView key : {u"pipeline.eta.factor.render", u"pipeline.eta.samples.render"}) {
        if (m_defaults->contains(key))
            m_defaults->remove(key);
    }
}

std::optional<double> PipelineFactorStore::factor(PipelineStage stage)
{
    purgeLegacyKeys(stage);
    const double value = m_defaults->doubleValue(factorKeyName(stage)).value_or(0);
    if (!(value > 0))
        return std::nullopt;
    if (!PipelineStages::isPlausible(stage, value)) {
        m_defaults->remove(factorKeyName(stage));
        m_defaults->remove(samplesKeyName(stage));
        return std::nullopt;
    }
    return value;
}

QHash<PipelineStage, double> PipelineFactorStore::allFactors()
{
    QHash<PipelineStage, double> factors;
    for (const PipelineStage stage : PipelineStages::allCases()) {
        if (const auto f = factor(stage))
            factors.insert(stage, *f);
    }
    return factors;
}

void PipelineFactorStore::record(PipelineStage stage, double duration, std::optional<double> sourceDuration)
{
    // Only a finite, positive run over a finite, positive source teaches: an endless source would
    // read as no work at all and pull every later estimate short.
    if (!sourceDuration || !std::isfinite(*sourceDuration) || !(*sourceDuration > 0) ||
        !std::isfinite(duration) || !(duration > 0))
        return;
    // The start-up costs the same for every length; only the rest grows with the video. A run
    // quicker than the start-up assumed still did some work of its own: a twentieth of its time.
    const double work = std::max(duration - PipelineStages::startupSeconds(stage), duration / 20);
    // That twentieth may still lie under the quickest speed the stage is believed capable of (a
    // short render on a quick computer), and a factor under it would be thrown away when read: the
    // run then teaches that floor, the quickest speed still believed.
    const double ratio = std::max(work / *sourceDuration, PipelineStages::lowestPlausibleFactor(stage));
    const std::optional<double> old = factor(stage);
    // The count is read after the lookup: when the lookup threw out an implausible factor it took
    // the count along, and the new factor then stands on this one run alone.
    double n = std::min(m_defaults->doubleValue(samplesKeyName(stage)).value_or(0), maxSamples);
    // Runs counted for a factor that is gone or unusable count for nothing.
    if (!(n >= 0) || !old)
        n = 0;
    const double updated = (old && n >= 1) ? (ratio + n * *old) / (n + 1) : ratio;
    m_defaults->setDouble(factorKeyName(stage), updated);
    m_defaults->setDouble(samplesKeyName(stage), std::min(n + 1, maxSamples));
}

} // namespace lumvarde::pipeline
