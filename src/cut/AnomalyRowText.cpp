/*
 * Builds the strings and the property map that one anomaly row is drawn from. row() is the entry
 * point and calls the other helpers, so the badge title on screen and the one in the spoken label
 * come from the same table. Fields the analysis did not supply are mostly left out of the map
 * instead of being filled with placeholders.
 */
#include "cut/AnomalyRowText.h"

#include "cut/DecisionProvenance.h"
#include "support/ClockText.h"

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

// The keys are the class strings stored in the rows. "second-speaker" is also compared in
// AnomalyRow::isSecondSpeaker(), so the two spellings must stay equal. It is the one class here
// with the accent tone.
AnomalyRowText::Badge AnomalyRowText::badgeStyle(const QString &anomalyClass)
{
    return RowBadge::of(
        anomalyClass,
        {{u"phone-ring"_s, {tr("Phone", "Anomaly class badge"), u"secondary"_s}},
         {u"door-slam"_s, {tr("Door", "Anomaly class badge"), u"secondary"_s}},
         {u"dog-bark"_s, {tr("Dog", "Anomaly class badge"), u"secondary"_s}},
         {u"cough-sneeze"_s, {tr("Cough", "Anomaly class badge"), u"secondary"_s}},
         {u"second-speaker"_s, {tr("Second speaker", "Anomaly class badge"), u"accentText"_s}}});
}

// Two decimals are always written, so 0.8 becomes "Confidence 0.80".
std::optional<QString> AnomalyRowText::confidenceLabel(const std::optional<double> &confidence)
{
    if (!confidence)
        return std::nullopt;
    return tr("Confidence %1", "Anomaly detector confidence").arg(QString::number(*confidence, 'f', 2));
}

// One decimal is kept, so a noise of 0.04 seconds reads "0.0s".
QString AnomalyRowText::durationText(double seconds)
{
    return QString::number(seconds, 'f', 1) + u's';
}

// Parts are added in a fixed order: time range, class, request to confirm. In English a second
// speaker reads as "Noise", the range, then ", Second speaker, confirm"; a row without a class
// ends after the range.
QString AnomalyRowText::accessibilityLabel(const AnomalyRowModel::AnomalyRow &row)
{
    QString label =
        tr("Noise %1", "Accessibility label: anomaly row").arg(RowBadge::timeRange(row.startS, row.endS));
    if (row.anomalyClass)
        label += u", "_s + badgeStyle(*row.anomalyClass).title;
    if (row.isSecondSpeaker())
        label += tr(", confirm", "Accessibility label suffix: needs confirmation");
    return label;
}

QVariantMap AnomalyRowText::row(const AnomalyRowModel::AnomalyRow &row)
{
    const QString range = RowBadge::timeRange(row.startS, row.endS);
    // These keys are present for each row. An unknown speech overlap is written as false, so a
    // view cannot tell it from a known absence of overlap.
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
    // From here on a key exists only when there is something to show, so a view has to handle its
    // absence. An empty source string counts as no source.
    if (row.anomalyClass)
        badgeStyle(*row.anomalyClass).addTo(value);
    if (const std::optional<QString> confidence = confidenceLabel(row.confidence))
        value.insert(u"confidence"_s, tr("· %1").arg(*confidence));
    if (row.source && !row.source->isEmpty())
        value.insert(u"source"_s, tr("· %1").arg(*row.source));
    if (const std::optional<QString> provenance = decisionProvenanceLabel(row.decidedBy))
        value.insert(u"provenance"_s, *provenance);
    return value;
}

} // namespace lumvarde::cut
