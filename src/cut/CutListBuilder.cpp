/*
 * Turns the segments of an EDL into list rows, one for each unbroken run of segments that are not
 * kept, with the words removed and a few words on either side. The transcript is used only if
 * wordsMatch finds that it fits the cut. build() then works in two passes: the first collects
 * reasons, word indices and whether the text must be hidden for each run, and the second makes the
 * rows. The passes cannot be merged, because a row's words are checked against the hidden runs of
 * the whole list, later ones included.
 */
#include "cut/CutListBuilder.h"

#include "support/ClockText.h"

#include <QSet>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

namespace {

using project::CutSpan;
using project::Segment;
using project::TranscriptWord;

// Spans that only touch do not overlap: a word from 1.0 to 2.0 is clear of a mark from 2.0 to 3.0.
bool overlaps(double aStart, double aEnd, double bStart, double bEnd)
{
    return aStart < bEnd && bStart < aEnd;
}

bool overlapsAny(const TranscriptWord &word, const QList<CutSpan> &marks)
{
    return std::any_of(marks.begin(), marks.end(), [&](const CutSpan &mark) {
        return overlaps(word.start, word.end, mark.start, mark.end);
    });
}

std::optional<std::pair<qint64, qint64>> rangeOf(const Segment &segment)
{
    // A range counts only with exactly two entries, first and last word inclusive; another size
    // reads as no range.
    if (!segment.wordIdxRange || segment.wordIdxRange->size() != 2)
        return std::nullopt;
    return std::make_pair(qint64(segment.wordIdxRange->at(0)), qint64(segment.wordIdxRange->at(1)));
}

// A segment's first and last word, or none. Kept as a plain pair and a flag: the optimiser takes
// a std::optional of a pair read in several branches for uninitialised.
struct WordRange
{
    bool present = false;
    std::pair<qint64, qint64> range{-1, -1};

    explicit operator bool() const { return present; }
    const std::pair<qint64, qint64> *operator->() const { return &range; }
};

WordRange wordRangeOf(const Segment &segment)
{
    const auto range = rangeOf(segment);
    return range ? WordRange{true, *range} : WordRange{};
}

qint64 millis(double seconds)
{
    return std::llround(seconds * 1000);
}

// A mark wins over the segment's own reason, whichever it is. A removed segment whose reason is
// content ends up as other.
CutListReason reasonOf(const Segment &segment, const QList<CutSpan> &marks)
{
    for (const CutSpan &mark : marks) {
        if (overlaps(segment.startS, segment.endS, mark.start, mark.end))
            return CutListReason::redaction;
    }
    switch (segment.reason) {
    case project::Reason::anomaly:
        return CutListReason::noise;
    case project::Reason::retake:
        return CutListReason::retake;
    case project::Reason::filler:
        return CutListReason::filler;
    case project::Reason::silence:
        return CutListReason::silence;
    case project::Reason::content:
        break;
    }
    return CutListReason::other;
}

// What the first pass learns of one run. first and last are segment indices, both inclusive;
// removed, before and after hold indices into the transcript and stay empty when no matching
// transcript is at hand.
struct RunRecord
{
    qsizetype first = 0;
    qsizetype last = 0;
    QList<CutListReason> reasons;
    QList<qint64> removed;
    qint64 touchedCount = 0;
    QList<qint64> before;
    QList<qint64> after;
    bool textHidden = false;
};

bool marksComplete(const project::EDL &edl)
{
    const auto version = project::EDL::parsedContractVersion(edl.audit.contractVersion);
    // Versions 1.5 and 2.0 pass, 1.4 does not, and neither does a version that cannot be parsed.
    const bool recent = version && (version->major > 1 || (version->major == 1 && version->minor >= 5));
    return recent && !edl.audit.legacyUnmarkedCuts.value_or(false);
}

} // namespace

// Tests whether the transcript belongs to this cut. One kept segment with a missing or impossible
// word range fails the whole transcript, while a disagreement in time is tolerated for up to a
// fifth of them: of 10 kept segments 8 must agree. A cut that keeps nothing cannot be checked and
// does not match.
bool CutListBuilder::wordsMatch(const project::EDL &edl, const QList<TranscriptWord> &words)
{
    QList<const Segment *> kept;
    for (const Segment &segment : edl.segments) {
        if (segment.keep)
            kept.append(&segment);
    }
    if (kept.isEmpty())
        return false;
    const qint64 count = words.size();
    auto near = [](const TranscriptWord &word, const Segment &segment) {
        // One second of slack on both sides: for a segment from 10 to 12, a word ending at 9.2 is
        // near and one ending at 9.0 is not.
        return word.start < segment.endS + 1 && segment.startS - 1 < word.end;
    };
    qsizetype agreeing = 0;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const auto range = rangeOf(*kept[i]);
        // Also guards the indexing below; with an empty transcript each range fails here.
        if (!range || range->first < 0 || range->first > range->second || range->second >= count)
            return false;
        const TranscriptWord &first = words[range->first];
        const TranscriptWord &last = words[range->second];
        bool agrees = near(first, *kept[i]) && near(last, *kept[i]);
        // A range of a single word may also agree by lying near the kept segment before or after
        // its own.
        if (!agrees && range->first == range->second)
            agrees =
                (i > 0 && near(first, *kept[i - 1])) || (i + 1 < kept.size() && near(first, *kept[i + 1]));
        if (agrees)
            ++agreeing;
    }
    return double(agreeing) >= 0.8 * double(kept.size());
}

CutList CutListBuilder::build(const project::EDL &edl, const std::optional<QList<TranscriptWord>> &givenWords)
{
    CutList list;
    const bool complete = marksComplete(edl);
    list.marksIncomplete = !complete;
    std::optional<QList<TranscriptWord>> words;
    if (!givenWords) {
        list.words = CutListWordState::noTranscript;
    } else if (wordsMatch(edl, *givenWords)) {
        list.words = CutListWordState::shown;
        words = givenWords;
    } else {
        // The rows are still built, with times and reasons but without words.
        list.words = CutListWordState::mismatch;
    }

    // During the first pass this holds only the audit's spans. Hidden runs are added after it, so
    // they cannot turn a neighbouring run's reason into redaction.
    QList<CutSpan> marks = edl.audit.forceCutSpans + edl.audit.redactSpans;
    const QList<Segment> &segments = edl.segments;
    const qsizetype segmentCount = segments.size();

    QList<RunRecord> records;
    for (qsizetype i = 0; i < segmentCount;) {
        if (segments[i].keep) {
            ++i;
            continue;
        }
        RunRecord record;
        record.first = i;
        // Advances the outer index as well. With kept, cut, cut, kept, the record gets first 1 and
        // last 2, and the outer loop goes on at 3.
        while (i < segmentCount && !segments[i].keep)
            ++i;
        record.last = i - 1;

        bool anomaly = false;
        for (qsizetype s = record.first; s <= record.last; ++s) {
            const CutListReason reason = reasonOf(segments[s], marks);
            if (!record.reasons.contains(reason))
                record.reasons.append(reason);
            // Looks at the segment's own reason, because reasonOf may report redaction for the
            // same segment.
            anomaly = anomaly || segments[s].reason == project::Reason::anomaly;
        }
        std::sort(record.reasons.begin(), record.reasons.end());

        if (words) {
            const qint64 count = words->size();
            const double runStart = segments[record.first].startS;
            const double runEnd = segments[record.last].endS;
            // The word ranges of the kept neighbours; a neighbour without one reads as absent.
            const WordRange prev = record.first > 0 ? wordRangeOf(segments[record.first - 1]) : WordRange{};
            const WordRange next =
                record.last + 1 < segmentCount ? wordRangeOf(segments[record.last + 1]) : WordRange{};
            // The gap is what the neighbours' ranges leave out: with prev ending at word 4 and
            // next starting at word 9 it is words 5 to 8. At the start or end of the cut it
            // reaches to the transcript's edge.
            const qint64 gapStart = (prev ? prev->second : -1) + 1;
            const qint64 gapEnd = next ? next->first : count;
            QSet<qint64> touched;
            QList<qint64> gap;
            for (qint64 w = std::max<qint64>(gapStart, 0); w < std::min(gapEnd, count); ++w) {
                gap.append(w);
                touched.insert(w);
            }
            // A word of a kept neighbour that reaches into the run in time is touched too. If word
            // 4 runs past the start of the cut, touchedCount is 5 although the gap has 4 words.
            for (qint64 w = 0; w < count; ++w) {
                if (overlaps((*words)[w].start, (*words)[w].end, runStart, runEnd))
                    touched.insert(w);
            }
            record.touchedCount = touched.size();
            // Here the words are sorted by time, not by the neighbours' index ranges, and only
            // those wholly inside the run count as removed. The others go to the side where they
            // stick out further. For a run from 10 to 12, a word from 9.5 to 10.4 goes before, one
            // from 11.8 to 12.3 after, and an even 9.5 to 12.5 before.
            if (anomaly) {
                const qint64 from = prev ? prev->first : 0;
                const qint64 to = next ? next->second : count - 1;
                QList<qint64> beforeList;
                QList<qint64> afterList;
                for (qint64 w = std::max<qint64>(from, 0); w <= std::min(to, count - 1); ++w) {
                    const TranscriptWord &word = (*words)[w];
                    if (runStart <= word.start && word.end <= runEnd)
                        record.removed.append(w);
                    else if (word.end - runEnd <= runStart - word.start)
                        beforeList.append(w);
                    else
                        afterList.append(w);
                }
                // Keeps the six words nearest the cut, and none on a side without a kept
                // neighbour.
                if (prev)
                    record.before = beforeList.mid(std::max<qsizetype>(beforeList.size() - 6, 0));
                if (next)
                    record.after = afterList.mid(0, 6);
            } else {
                record.removed = gap;
                // Up to six words, never beyond the neighbour's own range: words 0 to 20 give 15
                // to 20.
                if (prev && prev->second >= 0) {
                    for (qint64 w = std::max(prev->first, prev->second - 5); w <= prev->second; ++w)
                        record.before.append(w);
                }
                if (next && next->first < count) {
                    for (qint64 w = next->first; w <= std::min(next->first + 5, next->second); ++w)
                        record.after.append(w);
                }
            }
        }

        // A redaction always hides the text. When the marks are incomplete, a silence run that
        // touches even one word is hidden as well.
        if (record.reasons.contains(CutListReason::redaction))
            record.textHidden = true;
        else if (complete || record.reasons.isEmpty())
            record.textHidden = false;
        else
            record.textHidden = record.reasons.contains(CutListReason::silence) && record.touchedCount >= 1;
        records.append(record);
    }

    // Has to finish before the first row is made, so that no row shows a word lying in another
    // row's hidden run.
    for (const RunRecord &record : std::as_const(records)) {
        if (record.textHidden)
            marks.append(CutSpan{segments[record.first].startS, segments[record.last].endS});
    }

    for (const RunRecord &record : std::as_const(records)) {
        CutListRow row;
        row.startS = segments[record.first].startS;
        row.endS = segments[record.last].endS;
        // Built from the times in whole milliseconds, so 1.25 to 3.5 gives "1250-3500".
        row.id = u"%1-%2"_s.arg(millis(row.startS)).arg(millis(row.endS));
        row.reasons = record.reasons;
        for (qsizetype s = record.first; s <= record.last; ++s) {
            row.segmentIndices.append(s);
            // Takes the largest count, not the sum: 3 and 5 give 5. It stays empty if no segment
            // carries a risk.
            if (const auto &risk = segments[s].contentRisk)
                row.contentRiskWords =
                    std::max<qint64>(row.contentRiskWords.value_or(risk->wordCount), risk->wordCount);
        }
        row.isAtStart = record.first == 0;
        row.isAtEnd = record.last == segmentCount - 1;
        row.textHidden = record.textHidden;
        // With incomplete marks no word is listed, even from a matching transcript; only the count
        // below is filled.
        if (words && complete) {
            // The index is clamped for a run at either end of the cut. It then names the run
            // itself, which does no harm as the word list for that side is empty.
            const Segment &prevSegment = segments[std::max<qsizetype>(record.first - 1, 0)];
            const Segment &nextSegment = segments[std::min(record.last + 1, segmentCount - 1)];
            auto shows = [&](qint64 index, const Segment &neighbour) {
                const TranscriptWord &word = (*words)[index];
                return overlaps(word.start, word.end, neighbour.startS, neighbour.endS) &&
                       !overlapsAny(word, marks);
            };
            // Goes outward from the cut and stops at the first word that may not show, so the
            // context has no holes. If the middle one of words 3, 4 and 5 is marked, only 5
            // remains.
            for (qsizetype k = record.before.size() - 1; k >= 0; --k) {
                if (!shows(record.before[k], prevSegment))
                    break;
                row.wordsBefore.prepend((*words)[record.before[k]].word);
            }
            for (const qint64 index : record.after) {
                if (!shows(index, nextSegment))
                    break;
                row.wordsAfter.append((*words)[index].word);
            }
            if (!row.textHidden) {
                // A single marked word hides the text of the whole run; leaving out just that word
                // would show where it stood.
                const bool marked =
                    std::any_of(record.removed.begin(), record.removed.end(),
                                [&](qint64 index) { return overlapsAny((*words)[index], marks); });
                if (marked) {
                    row.textHidden = true;
                } else {
                    for (const qint64 index : record.removed)
                        row.wordsRemoved.append((*words)[index].word);
                }
            }
        }
        // A hidden row reports the wider count, with words that were only touched; a shown row
        // counts the words it lists as removed.
        row.removedWordCount = row.textHidden ? record.touchedCount : record.removed.size();
        list.rows.append(row);
    }
    return list;
}

QString CutListBuilder::timecode(double seconds)
{
    return support::formatTimecodeTenths(seconds);
}

} // namespace lumvarde::cut
