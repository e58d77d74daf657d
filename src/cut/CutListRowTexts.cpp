/*
 * Turns a cut list row into the translated strings its view binds to; entry() gathers the results
 * of the other functions into one map. detail() settles once per list how much its rows show.
 * accessibilityValue() obeys that level itself, while the visible word texts are filled in at
 * every level and the level travels with them under "detail". The functions keep no state between
 * calls.
 */
#include "cut/CutListRowTexts.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

namespace CutListRowTexts {

namespace {

// Free functions have no QObject::tr(), so texts are looked up here under the fixed context
// "CutListRow". Translations must be filed under that same context, or the source text appears.
QString tr(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("CutListRow", text, comment);
}

} // namespace

QString reasonLabel(const CutListRow &row)
{
    if (row.reasons.isEmpty())
        return tr("Other cut");
    // Relies on the reasons being in enumeration order: the first is the one that counts, so a row
    // with noise and silence reads "Noise".
    switch (row.reasons.first()) {
    case CutListReason::redaction:
        return tr("Redacted");
    case CutListReason::noise:
        return tr("Noise");
    case CutListReason::retake:
        return tr("Retake");
    case CutListReason::filler:
        return tr("Filler");
    case CutListReason::silence:
        return tr("Silence");
    case CutListReason::other:
        break;
    }
    return tr("Other cut");
}

QString wordCount(const CutListRow &row)
{
    return tr("Words: %1").arg(row.removedWordCount);
}

QString hiddenNotice(const CutListRow &row)
{
    if (!row.reasons.isEmpty() && row.reasons.first() == CutListReason::redaction)
        return tr("Text hidden. You redacted this range.");
    return tr("Text hidden");
}

QString removedText(const CutListRow &row)
{
    // Tested before the words are looked at, so a hidden row gives only the notice and the count.
    if (row.textHidden)
        return hiddenNotice(row) + u" · "_s + wordCount(row);
    if (row.wordsRemoved.isEmpty())
        return tr("No words in the transcript");
    // Up to 23 words are shown whole. From 24 on, the first 12 are followed by the row's total, so
    // 30 removed words end in "… · Words: 30".
    if (row.wordsRemoved.size() < 24)
        return row.wordsRemoved.join(u' ');
    return row.wordsRemoved.mid(0, 12).join(u' ') + u" …"_s + u" · "_s + wordCount(row);
}

QString beforeText(const CutListRow &row)
{
    return row.isAtStart ? tr("Start of the clip") : u"… "_s + row.wordsBefore.join(u' ');
}

QString afterText(const CutListRow &row)
{
    return row.isAtEnd ? tr("End of the clip") : row.wordsAfter.join(u' ') + u" …"_s;
}

QString rangeText(const CutListRow &row)
{
    return CutListBuilder::timecode(row.startS) + u" – "_s + CutListBuilder::timecode(row.endS);
}

CutListRowDetail detail(const CutList &list)
{
    // A missing or mismatched transcript outranks incomplete marks: then not even the count is
    // shown.
    if (list.words != CutListWordState::shown)
        return CutListRowDetail::None;
    return list.marksIncomplete ? CutListRowDetail::Count : CutListRowDetail::Words;
}

QString lengthText(const CutListRow &row)
{
    // Always one decimal with a point, whatever the locale: 12.5 to 14.063 gives "1.6s".
    return QString::asprintf("%.1fs", row.endS - row.startS);
}

QString riskNote(const CutListRow &row)
{
    // The fallback of 0 is not reached from this code, as both callers check for a value first.
    return tr("Warning: this cut removes %1 spoken words.").arg(row.contentRiskWords.value_or(0));
}

QString jumpTooltip(const CutListRow &row)
{
    return tr("Jump to %1").arg(CutListBuilder::timecode(row.startS));
}

QString accessibilityTitle(const CutListRow &row)
{
    QString title = tr("Cut %1, %2").arg(rangeText(row), reasonLabel(row));
    if (row.contentRiskWords)
        title += u". "_s + riskNote(row);
    return title;
}

QString accessibilityValue(const CutListRow &row, CutListRowDetail detail)
{
    switch (detail) {
    case CutListRowDetail::Words:
        // All three texts go into one arg() call; with chained calls, a "%2" among the
        // transcript's words would be taken for a placeholder.
        return tr("Before: %1. Removed: %2. After: %3.")
            .arg(beforeText(row), removedText(row), afterText(row));
    case CutListRowDetail::Count:
        return wordCount(row);
    case CutListRowDetail::None:
        break;
    }
    return {};
}

// The keys must match the role names CutListModel gives its row model and those CutListRowFormat
// reads. "removedStruck" is true only when real words are shown, so the notices for hidden text
// and for no words are not struck through.
QVariantMap entry(const CutListRow &row, CutListRowDetail detail, bool isLast)
{
    return {
        {u"id"_s, row.id},
        {u"startS"_s, row.startS},
        {u"range"_s, rangeText(row)},
        {u"length"_s, lengthText(row)},
        {u"reason"_s, reasonLabel(row)},
        {u"redaction"_s, !row.reasons.isEmpty() && row.reasons.first() == CutListReason::redaction},
        {u"hasRisk"_s, row.contentRiskWords.has_value()},
        {u"riskNote"_s, row.contentRiskWords ? riskNote(row) : QString()},
        {u"detail"_s, int(detail)},
        {u"before"_s, beforeText(row)},
        {u"removed"_s, removedText(row)},
        {u"removedStruck"_s, !row.textHidden && !row.wordsRemoved.isEmpty()},
        {u"after"_s, afterText(row)},
        {u"wordCount"_s, wordCount(row)},
        {u"tooltip"_s, jumpTooltip(row)},
        {u"accessibilityTitle"_s, accessibilityTitle(row)},
        {u"accessibilityValue"_s, accessibilityValue(row, detail)},
        {u"isLast"_s, isLast},
    };
}

} // namespace CutListRowTexts

} // namespace lumvarde::cut

#include "moc_CutListRowTexts.cpp"
