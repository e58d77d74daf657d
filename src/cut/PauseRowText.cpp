/*
 * Turns pause rows and the content guard's passages into translated texts and maps ready for
 * display. row() assembles everything one pause shows, calling the smaller label functions, while
 * bannerLabel() and bannerSpans() do the same for the guard's summary and its single passages.
 * Nothing is stored between calls. Previews hidden by redaction are expected to arrive already
 * emptied, and an empty one selects a wording that gives only the number of words.
 */
#include "cut/PauseRowText.h"

#include "cut/DecisionProvenance.h"
#include "cut/SingleSegmentEditor.h"
#include "support/ClockText.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

QString PauseRowText::reasonLabel(project::Reason reason)
{
    // Has no default, so compilers that check switches over enums can point out a reason added
    // later. The empty text after it covers a value outside the enum.
    switch (reason) {
    case project::Reason::content:
        return tr("Content", "Pause reason label");
    case project::Reason::filler:
        return tr("Filler", "Pause reason label");
    case project::Reason::silence:
        return tr("Silence", "Pause reason label");
    case project::Reason::retake:
        return tr("Retake", "Pause reason label");
    case project::Reason::anomaly:
        return tr("Noise", "Pause reason label");
    }
    return {};
}

PauseRowText::Badge PauseRowText::badgeStyle(const QString &visualClass)
{
    return RowBadge::of(visualClass,
                        {{u"dead-air"_s, {tr("Dead air", "Visual class badge"), u"secondary"_s}},
                         {u"visual-activity"_s, {tr("Activity", "Visual class badge"), u"accent"_s}},
                         {u"ambiguous"_s, {tr("unclear", "Visual class badge"), u"accentText"_s}}});
}

std::optional<QString> PauseRowText::provenanceLabel(const std::optional<QString> &decidedBy)
{
    return cut::decisionProvenanceLabel(decidedBy);
}

QString PauseRowText::contentRiskText(const project::ContentRisk &risk)
{
    //: Pause row warning: a cut removes this many words ("1 word", "3 words"); their text is hidden
    //: because it may contain redacted words
    if (risk.preview.isEmpty())
        return tr("removes %1").arg(wordCount(risk.wordCount));
    //: Pause row warning: a cut removes this many words ("3 words"), then the first of them, quoted
    return tr("removes %1: “%2…”").arg(wordCount(risk.wordCount), risk.preview);
}

QString PauseRowText::accessibilityLabel(const PauseMapModel::PauseRow &row)
{
    // Builds one spoken sentence: range and reason first, then the badge title and the word-loss
    // warning where they exist. These parts carry their own leading comma, so an absent one leaves
    // no stray punctuation.
    QString label = tr("Pause %1, %2", "Accessibility label: pause row")
                        .arg(RowBadge::timeRange(row.startS, row.endS), reasonLabel(row.reason));
    if (row.visualClass)
        label += u", "_s + badgeStyle(*row.visualClass).title;
    if (row.contentRisk) {
        if (row.contentRisk->preview.isEmpty())
            label += tr(", warning: removes %1 words", "Accessibility label suffix: word-loss risk, text "
                                                       "hidden because it may contain redacted words")
                         .arg(row.contentRisk->wordCount);
        else
            label += tr(", warning: removes %1 words, %2", "Accessibility label suffix: word-loss risk")
                         .arg(row.contentRisk->wordCount)
                         .arg(row.contentRisk->preview);
    }
    return label;
}

bool PauseRowText::showsFrameStrip(const PauseMapModel::PauseRow &row)
{
    // An optional without a value equals no string, so a row without a visual class shows no
    // strip.
    return row.visualClass == u"ambiguous"_s || row.visualClass == u"visual-activity"_s;
}

QVariantMap PauseRowText::row(const PauseMapModel::PauseRow &row)
{
    // These keys are present for each row. The ones added below depend on the data, so a view must
    // cope with "metrics", "provenance" or "riskText" being absent. The duration is rounded to one
    // decimal: a pause from 12.0 to 13.26 reads "1.3s".
    QVariantMap value{
        {u"id"_s, row.id},
        {u"startS"_s, row.startS},
        {u"endS"_s, row.endS},
        {u"timeRange"_s, RowBadge::timeRange(row.startS, row.endS)},
        {u"timecode"_s, support::formatTimecode(row.startS)},
        {u"reasonLabel"_s, reasonLabel(row.reason)},
        {u"durationText"_s, tr("· %1").arg(QString::asprintf("%.1fs", row.endS - row.startS))},
        {u"isKept"_s, row.isKept},
        {u"isProtected"_s, row.isProtected},
        {u"keepLabel"_s, row.isKept ? tr("kept") : tr("cut")},
        {u"accessibilityLabel"_s, accessibilityLabel(row)},
        {u"showsFrameStrip"_s, showsFrameStrip(row)},
        {u"hasRisk"_s, row.contentRisk.has_value()},
    };
    if (row.visualClass) {
        badgeStyle(*row.visualClass).addTo(value);
        // Both values are needed, as the text names them together. They are clamped before
        // becoming percentages: 0.876 shows as 88, and 1.2 as 100 rather than 120.
        if (row.freezeRatio && row.motionScore)
            value.insert(u"metrics"_s,
                         tr("Still frames %1 % \u00B7 Movement %2 %", "pause row: share of the pause")
                             .arg(qRound(std::clamp(*row.freezeRatio, 0.0, 1.0) * 100))
                             .arg(qRound(std::clamp(*row.motionScore, 0.0, 1.0) * 100)));
        // Nested under the visual class, so the decider is shown only beside a badge.
        if (const auto provenance = provenanceLabel(row.decidedBy))
            value.insert(u"provenance"_s, *provenance);
    }
    if (row.contentRisk)
        value.insert(u"riskText"_s, contentRiskText(*row.contentRisk));
    return value;
}

// Summarises the guard's passages by how many are still kept. With passages of 5, 6 and 4 words
// and the last one cut, it reads "The engine kept 3 passages it could have cut: 2 still kept (11
// words), 1 cut by you".
QString PauseRowText::bannerLabel(const project::RemovedWordsGuard &guard,
                                  const std::function<bool(const project::AutoKeptSpan &)> &cutsSpan)
{
    std::int64_t words = 0;
    qsizetype cut = 0;
    for (const project::AutoKeptSpan &span : guard.autoKeptSpans) {
        // An empty function counts all passages as kept. Only the words of kept passages are added
        // up, as a cut one no longer contributes any to the video.
        if (cutsSpan && cutsSpan(span))
            ++cut;
        else
            words += span.wordCount;
    }
    const qsizetype all = guard.autoKeptSpans.size();
    const auto passages = [](qsizetype count) {
        return count == 1 ? tr("1 passage") : tr("%1 passages").arg(count);
    };
    //: The banner of the passages the engine kept; %1 is "3 passages"
    const QString head = tr("The engine kept %1 it could have cut").arg(passages(all));
    // With nothing cut the split would say nothing new, so the short form is used: in the example
    // above, the head followed by "(15 words)".
    if (cut == 0)
        return tr("%1 (%2)").arg(head, wordCount(words));
    //: %1 is the banner's head, %2 "2 still kept", %3 "11 words", %4 how many the user cut
    return tr("%1: %2 still kept (%3), %4 cut by you")
        .arg(head)
        .arg(all - cut)
        .arg(wordCount(words))
        .arg(cut);
}

std::optional<QString> PauseRowText::previewQuote(const project::AutoKeptSpan &span)
{
    // No value rather than an empty pair of quotation marks; bannerSpans() then leaves out the
    // "quote" key.
    if (span.preview.isEmpty())
        return std::nullopt;
    return tr("“%1…”", "Auto-kept span in the content guard banner: the first words it kept, quoted")
        .arg(span.preview);
}

// An offered passage may be a sound the recogniser heard no word in: a hesitation standing alone.
QString PauseRowText::wordCount(qint64 count)
{
    // Checked before the plural form, which would otherwise say "0 words" for a passage that does
    // hold a sound.
    if (count == 0)
        return tr("no words heard",
                  "Offered passage in the content guard banner: a sound with no word in it");
    return count == 1 ? tr("1 word") : tr("%1 words").arg(count);
}

// Gives one map per passage in the guard's order, cut ones included, so that each can be switched
// back.
QVariantList PauseRowText::bannerSpans(const project::RemovedWordsGuard &guard,
                                       const std::function<bool(const project::AutoKeptSpan &)> &cutsSpan)
{
    QVariantList spans;
    for (const project::AutoKeptSpan &span : guard.autoKeptSpans) {
        const bool isCut = cutsSpan && cutsSpan(span);
        // The id is made from the passage's times, the form PauseMapModel::setSpanCut() takes.
        // "keepLabel" names the present state and "actionLabel" the step away from it, so a cut
        // passage reads "cut" and offers "Keep".
        QVariantMap value{{u"id"_s, segmentId(span.startS, span.endS)},
                          {u"range"_s, tr("%1 – %2").arg(support::formatTimecode(span.startS),
                                                         support::formatTimecode(span.endS))},
                          {u"words"_s, wordCount(span.wordCount)},
                          {u"isCut"_s, isCut},
                          {u"keepLabel"_s, isCut ? tr("cut") : tr("kept")},
                          //: the button of a passage the engine kept: cuts it, or keeps it again
                          {u"actionLabel"_s, isCut ? tr("Keep") : tr("Cut")}};
        if (const auto quote = previewQuote(span))
            value.insert(u"quote"_s, *quote);
        spans.append(value);
    }
    return spans;
}

} // namespace lumvarde::cut
