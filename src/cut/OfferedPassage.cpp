/*
 * Takes a passage out of an edit's segments or puts it back, working on a copy so that the
 * caller's EDL is untouched. Cutting sends each kept segment the passage overlaps through a split
 * that shares out its words by their middles, then records the decision. Keeping turns removed
 * retakes into kept segments, joins them with their neighbours and drops the record. Both end in
 * the same validation, and a result that fails it comes back as a refusal text without an EDL.
 * Transcript words are optional: without usable ones, word positions are estimated from the
 * segment's length.
 */
#include "cut/OfferedPassage.h"

#include "cut/CutListBuilder.h"
#include "cut/CutListModel.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::cut::OfferedPassage {

namespace {

using project::Segment;

// In seconds. Bounds closer than this count as equal, so rounding neither makes touching spans
// overlap nor leaves a sliver of a piece at an edge.
constexpr double kTolerance = 1e-6;

// Free functions have no class to lend a translation context, so the texts here are looked up
// under one fixed name.
QString tr(const char *text)
{
    return QCoreApplication::translate("OfferedPassage", text);
}

// Touching is not overlapping: a segment from 2.0 to 5.0 and a passage from 5.0 to 6.0 fail the
// second test, as 5.0 is not above 5.000001.
bool overlapsInside(const Segment &segment, double startS, double endS)
{
    return segment.startS < endS - kTolerance && segment.endS > startS + kTolerance;
}

// The range is an inclusive pair of first and last word. This must hold before timedWords() or
// wordMiddles() is called, as both read the pair unchecked.
bool holdsRange(const Segment &segment)
{
    const auto &range = segment.wordIdxRange;
    return range && range->size() == 2 && 0 <= range->at(0) && range->at(0) <= range->at(1);
}

// Whether the transcript's words of the segment's range lie about it.
bool timedWords(const Segment &segment, const std::optional<QList<project::TranscriptWord>> &words)
{
    const std::int64_t first = segment.wordIdxRange->at(0);
    const std::int64_t last = segment.wordIdxRange->at(1);
    // The size test comes first, so the indexing after it stays inside the list. Only the outer
    // two words are compared with the segment, with a second of slack on either side.
    return words && last < words->size() && (*words)[first].start < segment.endS + 1 &&
           segment.startS - 1 < (*words)[last].end;
}

// The middle of each word of the segment's range, in range order: from the transcript when its
// words lie about the segment, else spread evenly over it.
QList<double> wordMiddles(const Segment &segment, const std::optional<QList<project::TranscriptWord>> &words)
{
    const std::int64_t first = segment.wordIdxRange->at(0);
    const std::int64_t last = segment.wordIdxRange->at(1);
    const std::int64_t count = last - first + 1;
    QList<double> middles;
    middles.reserve(count);
    const bool timed = timedWords(segment, words);
    for (std::int64_t i = 0; i < count; ++i) {
        if (timed) {
            const project::TranscriptWord &word = (*words)[first + i];
            middles.append((word.start + word.end) / 2);
        } else {
            // Three words over a segment from 10.0 to 13.0 get the middles 10.5, 11.5 and 12.5.
            middles.append(segment.startS +
                           (segment.endS - segment.startS) * (double(i) + 0.5) / double(count));
        }
    }
    return middles;
}

// A first index past the last means no words, which lets callers pass the bounds of an empty piece
// without a check of their own.
std::optional<QList<std::int64_t>> rangeOf(std::int64_t first, std::int64_t last)
{
    if (first > last)
        return std::nullopt;
    return QList<std::int64_t>{first, last};
}

// Joins `next` into `into`, both kept: the word ranges join, the other fields stay those of the
// segment that was kept before (`intoOriginal` tells whether `into` was).
void join(Segment &into, bool intoOriginal, const Segment &next)
{
    // Worked out before `into` may be overwritten below. Ranges 4 to 6 and 7 to 9 become 4 to 9;
    // when only one side has words, its range is taken as it is.
    std::optional<QList<std::int64_t>> range = into.wordIdxRange;
    if (holdsRange(next))
        range = holdsRange(into) ? rangeOf(into.wordIdxRange->at(0), next.wordIdxRange->at(1))
                                 : next.wordIdxRange;
    const double startS = into.startS;
    if (!intoOriginal)
        into = next;
    into.startS = startS;
    into.endS = next.endS;
    into.wordIdxRange = range;
}

// The user's cut of the passage, recorded where the cut made again reads the user's decisions.
void record(project::EDL &edl, double startS, double endS)
{
    if (!edl.pauseAnalysis)
        edl.pauseAnalysis = project::PauseAnalysis{};
    QList<project::PauseEntry> &entries = edl.pauseAnalysis->pauses;
    project::PauseEntry entry;
    entry.startS = startS;
    entry.endS = endS;
    entry.freezeRatio = 1;
    entry.motionScore = 0;
    // Words, not a pause: nothing for the picture's judge.
    entry.klass = project::PauseClass::deadAir;
    entry.decision = project::PauseDecision::cut;
    entry.decidedBy = u"app"_s;
    // The entry goes before the first one that starts no earlier, which keeps a list ordered by
    // start in order. If that one is already identical, nothing is added, so recording the same
    // cut twice in a row leaves one entry.
    const auto at = std::find_if(entries.begin(), entries.end(),
                                 [&](const project::PauseEntry &e) { return e.startS >= startS; });
    if (at != entries.end() && *at == entry)
        return;
    entries.insert(at, entry);
}

// Drops what the user or a judge decided to cut over the passage: kept again, it is offered again.
void forget(project::EDL &edl, double startS, double endS)
{
    if (!edl.pauseAnalysis)
        return;
    // An entry that overlaps the passage only in part is dropped whole, not trimmed. Mechanical
    // decisions and entries not decided as cut stay.
    edl.pauseAnalysis->pauses.removeIf([&](const project::PauseEntry &e) {
        return e.decision == project::PauseDecision::cut && e.decidedBy != u"mechanical"_s &&
               e.startS < endS - kTolerance && e.endS > startS + kTolerance;
    });
}

Edit refused(const QString &text)
{
    return Edit{std::nullopt, text};
}

// The user sees the caller's text, not the validator's own finding; the edited EDL is dropped on
// failure.
Edit checked(project::EDL next, const QString &refusal)
{
    if (next.validationFailure())
        return refused(refusal);
    return Edit{std::move(next), QString()};
}

} // namespace

// Counts the words before and after the removed part from both ends; what remains belongs to the
// removed piece. Words 20 to 23 spread over 10.0 to 14.0 with 11.0 to 12.0 removed give 20 to the
// first piece, 21 to the removed one, 22 and 23 to the last. `removed` must overlap the segment,
// or the bounds below would cross.
QList<Segment> splitKept(const Segment &segment, Segment removed,
                         const std::optional<QList<project::TranscriptWord>> &words, bool wordlessPiecesGo)
{
    // A passage may reach past this segment into others, so only the part inside it is used.
    const double lo = std::max(removed.startS, segment.startS);
    const double hi = std::min(removed.endS, segment.endS);
    std::int64_t first = 0;
    std::int64_t last = -1;
    qsizetype before = 0;
    qsizetype after = 0;
    if (holdsRange(segment)) {
        first = segment.wordIdxRange->at(0);
        last = segment.wordIdxRange->at(1);
        const QList<double> middles = wordMiddles(segment, words);
        while (before < middles.size() && middles[before] < lo)
            ++before;
        // Stopping at the words not yet counted in `before` keeps a word from being claimed by
        // both sides.
        while (after < middles.size() - before && middles[middles.size() - 1 - after] > hi)
            ++after;
        // Without the transcript a stretch that is not words itself (a pause, a noise) cuts no
        // word on a guess: one guessed under it stays with the piece after it, else before it.
        if (!wordlessPiecesGo && !timedWords(segment, words)) {
            // Either way the removed piece is left without words: with four words and one of them
            // before the cut, `after` becomes 3.
            if (segment.endS - hi > kTolerance)
                after = middles.size() - before;
            else
                before = middles.size() - after;
        }
    }
    // A side gets a piece of its own only if it is longer than the tolerance and has words, or may
    // go without them.
    const bool leading = lo - segment.startS > kTolerance && (before > 0 || !wordlessPiecesGo);
    const bool trailing = segment.endS - hi > kTolerance && (after > 0 || !wordlessPiecesGo);

    QList<Segment> pieces;
    if (leading) {
        Segment piece = segment;
        piece.endS = lo;
        piece.wordIdxRange = rangeOf(first, first + before - 1);
        pieces.append(piece);
    }
    removed.keep = false;
    // Where a side has no piece, the removed one stretches to the segment's edge, so the pieces
    // still cover it without a gap. A single word over 5.0 to 6.0 with 5.2 to 5.8 cut is removed
    // as 5.0 to 6.0.
    removed.startS = leading ? lo : segment.startS;
    removed.endS = trailing ? hi : segment.endS;
    // Words counted for a side that got no piece fall to the removed one, so the pieces together
    // still hold the whole range.
    removed.wordIdxRange = rangeOf(first + (leading ? before : 0), last - (trailing ? after : 0));
    pieces.append(removed);
    if (trailing) {
        Segment piece = segment;
        piece.startS = hi;
        piece.wordIdxRange = rangeOf(last - after + 1, last);
        pieces.append(piece);
    }
    return pieces;
}

Edit cut(const project::EDL &edl, double startS, double endS,
         const std::optional<QList<project::TranscriptWord>> &words)
{
    // An infinite bound could pass the overlap test and end up in the recorded entry, so it is
    // refused here along with NaN and reversed bounds.
    if (!(std::isfinite(startS) && std::isfinite(endS) && startS < endS))
        return refused(tr("This passage has no length in the video, so there is nothing to cut. "
                          "Nothing was changed."));
    project::EDL next = edl;
    QList<Segment> segments;
    bool touched = false;
    for (const Segment &segment : edl.segments) {
        if (segment.keep && overlapsInside(segment, startS, endS)) {
            Segment removed;
            // Each overlapped segment is given the bounds of the whole passage; splitKept()
            // narrows them to the segment.
            removed.startS = startS;
            removed.endS = endS;
            removed.reason = project::Reason::retake;
            removed.snappedToSilence = true;
            segments.append(splitKept(segment, removed, words, true));
            touched = true;
        } else {
            segments.append(segment);
        }
    }
    if (!touched)
        return refused(tr("This passage is no longer kept in the cut, which changed since it was "
                          "offered, so there is nothing to cut. Nothing was changed."));
    next.segments = std::move(segments);
    // Recorded once with the passage's own bounds, not those of the removed pieces, which may be
    // wider or split over several segments.
    record(next, startS, endS);
    return checked(std::move(next), tr("This passage could not be cut without breaking the cut's order "
                                       "of words. Nothing was changed."));
}

Edit keep(const project::EDL &edl, double startS, double endS)
{
    // Whole removed segments are brought back, even where the passage covers only part of one.
    QList<qsizetype> restored;
    for (qsizetype i = 0; i < edl.segments.size(); ++i) {
        const Segment &segment = edl.segments[i];
        if (!segment.keep && segment.reason == project::Reason::retake &&
            overlapsInside(segment, startS, endS))
            restored.append(i);
    }
    if (restored.isEmpty()) {
        // A passage that is already kept is a success with an unchanged EDL, so pressing Keep
        // twice shows no refusal.
        const bool kept = std::any_of(edl.segments.cbegin(), edl.segments.cend(), [&](const Segment &s) {
            return s.keep && overlapsInside(s, startS, endS);
        });
        if (kept)
            return Edit{edl, QString()};
        return refused(tr("This passage is removed from the cut for another reason now, so it cannot be "
                          "kept from here. Nothing was changed."));
    }
    // All segments are checked before anything is rebuilt: one protected stretch refuses the whole
    // request, so a passage is not restored in part.
    for (const qsizetype i : restored) {
        if (edl.audit.protects(edl.segments[i].startS, edl.segments[i].endS))
            return refused(tr("This passage lies in a stretch you removed or redacted, so it stays cut. "
                              "Nothing was changed."));
    }

    project::EDL next = edl;
    QList<Segment> segments;
    // Whether each segment of `segments` holds the fields of a segment kept before.
    QList<bool> original;
    // Carries a restored segment's effect on to the kept one after it: with kept, restored, kept,
    // the second joins the first and the third joins the result, leaving one segment.
    bool lastHoldsRestored = false;
    for (qsizetype i = 0; i < edl.segments.size(); ++i) {
        Segment segment = edl.segments[i];
        const bool back = restored.contains(i);
        if (back) {
            segment.keep = true;
            segment.reason = project::Reason::content;
            segment.contentRisk.reset();
        }
        // Kept neighbours with no restored segment between them are left apart, so boundaries
        // unrelated to the passage survive.
        if (segment.keep && !segments.isEmpty() && segments.last().keep && (back || lastHoldsRestored)) {
            join(segments.last(), original.last(), segment);
            // Once a segment kept before is part of the joined one, its fields are settled and
            // later joins must not replace them.
            original.last() = original.last() || !back;
            lastHoldsRestored = true;
            continue;
        }
        segments.append(segment);
        original.append(!back);
        lastHoldsRestored = back;
    }
    next.segments = std::move(segments);
    forget(next, startS, endS);
    return checked(std::move(next), tr("This passage cannot be kept again on its own, as no kept part of "
                                       "the cut lies next to it. Nothing was changed."));
}

// One kept overlap is enough for false. A passage that no segment overlaps also gives false, since
// nothing shows it as removed.
bool isCut(const project::EDL &edl, double startS, double endS)
{
    bool removed = false;
    for (const Segment &segment : edl.segments) {
        if (!overlapsInside(segment, startS, endS))
            continue;
        if (segment.keep)
            return false;
        removed = true;
    }
    return removed;
}

std::optional<QList<project::TranscriptWord>> transcriptWords(const project::EDL &edl,
                                                              const support::EditFolder &folder)
{
    const std::optional<QString> path = CutListModel::transcriptFile(edl, folder.path());
    if (!path)
        return std::nullopt;
    project::TranscriptWords::LoadResult words = project::TranscriptWords::load(*path);
    // A transcript that fails to load or disagrees with the cut's word ranges is treated like a
    // missing one, so that indices never point at the wrong words; splitting then uses the even
    // spread.
    if (!words || !CutListBuilder::wordsMatch(edl, *words))
        return std::nullopt;
    return std::move(words).value();
}

QString noLongerOfferedText()
{
    return tr("This passage is no longer offered: the cut was made again since. Nothing was changed.");
}

QString busyText(bool cutting)
{
    return cutting ? tr("The automatic cut of this video is writing the cut, so the passage was not cut. "
                        "Press Cut again once it is done.")
                   : tr("The automatic cut of this video is writing the cut, so the passage was not kept. "
                        "Press Keep again once it is done.");
}

} // namespace lumvarde::cut::OfferedPassage
