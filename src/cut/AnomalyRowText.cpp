#include "cut/AnomalyRowText.h"

#include "cut/DecisionProvenance.h"
#include "support/ClockText.h"

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

AnomalyRowText::Badge AnomalyRowText::badgeStyle(const QString &anomalyClass)
{
    if (anomalyClass == u"phone-ring"_s)
        return {tr("Phone", "Anomaly class badge"), u"secondary"_s};
    if (anomalyClass == u"door-slam"_s)
        return {tr("Door", "Anomaly class badge"), u"secondary"_s};
    if (anomalyClass == u"dog-bark"_s)
        return {tr("Dog", "Anomaly class badge"), u"secondary"_s};
    if (anomalyClass == u"cough-sneeze"_s)
        return {tr("Cough", "Anomaly class badge"), u"secondary"_s};
    if (anomalyClass == u"second-speaker"_s)
        return {tr("Second speaker", "Anomaly class badge"), u"accentText"_s};
    return {anomalyClass, u"secondary"_s};
}

std::optional<QString> AnomalyRowText::confidenceLabel(const std::optional<double> &confidence)
{
    if (!confidence)
        return std::nullopt;
    return tr("Confidence %1", "Anomaly detector confidence").arg(QString::number(*confidence, 'f', 2));
}

QString AnomalyRowText::durationText(double seconds)
{
    return QString::number(seconds, 'f', 1) + u's';
}

QString AnomalyRowText::timeRange(double startS, double endS)
{
    return support::formatTimecode(startS) + u" – "_s + support::formatTimecode(endS);
}

QString AnomalyRowText::accessibilityLabel(const AnomalyRowModel::AnomalyRow &row)
{
    QString label = tr("Noise %1", "Accessibility label: anomaly row").arg(timeRange(row.startS, row.endS));
    if (row.anomalyClass)
        label += u", "_s + badgeStyle(*row.anomalyClass).title;
    if (row.isSecondSpeaker())
        label += tr(", confirm", "Accessibility label suffix: needs confirmation");
    return label;
}

QVariantMap AnomalyRowText::row(const AnomalyRowModel::AnomalyRow &row)
{
    const QString range = timeRange(row.startS, row.endS);
    QVariantMap value{
        {u"id"_s, row.id},
        {u"startS"_s, row.startS},
        {u"timeRange"_s, range},
        {u"jumpHelp"_s, tr("Jump to %1").arg(support::formatTimecode(row.startS))},
        {u"jumpName"_s, tr("Jump to %1").arg(range)},
        {u"durationText"_s, durationText(row.durationS())},
        {u"isKept"_s, row.isKept},
        {u"isProtected"_s, row.isProtected},
        {u"keepLabel"_s, row.isKept ? tr("Keep") : tr("Cut")},
        {u"keepValue"_s, row.isKept ? tr("kept") : tr("cut")},
        {u"isSecondSpeaker"_s, row.isSecondSpeaker()},
        {u"overlapsSpeech"_s, row.overlapsSpeech.value_or(false)},
        {u"accessibilityLabel"_s, accessibilityLabel(row)},
    };
    if (row.anomalyClass) {
        const Badge badge = badgeStyle(*row.anomalyClass);
        value.insert(u"badgeTitle"_s, badge.title);
        value.insert(u"badgeColour"_s, badge.colour);
    }
    if (const std::optional<QString> confidence = confidenceLabel(row.confidence))
        value.insert(u"confidence"_s, tr("· %1").arg(*confidence));
    if (row.source && !row.source->isEmpty())
        value.insert(u"source"_s, tr("· %1").arg(*row.source));
    if (const std::optional<QString> provenance = decisionProvenanceLabel(row.decidedBy))
        value.insert(u"provenance"_s, *provenance);
    return value;
}

} // namespace lumvarde::cut
