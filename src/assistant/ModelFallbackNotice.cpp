/*
 * Keeps the latest model substitution, tells observers when it changes and words it for display.
 * Recording goes through the setter, so the signal has a single source, and the text is built anew
 * from the stored pair on each call.
 */
#include "assistant/ModelFallbackNotice.h"

#include "support/Log.h"
#include "support/Property.h"

#include <QCoreApplication>

namespace lumvarde::assistant {

void ModelFallbackNotice::setLastFallback(std::optional<ModelFallback> fallback)
{
    if (support::assignIfChanged(m_lastFallback, std::move(fallback)))
        Q_EMIT lastFallbackChanged();
}

void ModelFallbackNotice::record(const QString &from, const QString &to)
{
    const ModelFallback fallback{from, to};
    // Compares with the latest pair only: A→B, A→C, A→B logs three times.
    if (m_lastFallback == fallback)
        return;
    setLastFallback(fallback);
    qCCritical(Log::engine()).noquote() << "model fallback:" << from << "unbekannt →" << to;
}

QString ModelFallbackNotice::calloutText() const
{
    if (!m_lastFallback)
        return {};
    return QCoreApplication::translate("ModelFallbackNotice",
                                       "Model “%1” is unavailable at the provider: running “%2”.",
                                       "Model substitution notice")
        .arg(m_lastFallback->from, m_lastFallback->to);
}

} // namespace lumvarde::assistant

#include "moc_ModelFallbackNotice.cpp"
