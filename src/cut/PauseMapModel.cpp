/*
 * Derives the list of pauses from a project's EDL and supplies the pause-specific rules that the
 * base editor works by. canonicalWindows() picks the removed segments, matchPauseEntries() links
 * them to entries of the pause analysis, and pausesOf() joins the two into rows. The same matching
 * serves the measurements shown, the stamping of a decision and the reading of suggestions, so a
 * change to it shifts all three. The EDL and the windows are held by the base class, which reaches
 * the helpers in the anonymous namespace through rules().
 */
#include "cut/PauseMapModel.h"

#include "cut/OfferedPassage.h"
#include "project/RedactedText.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

using cut::EditWindow;
using cut::segmentId;

namespace {

// In seconds. An overlap no longer than this counts as none, so passages that only touch, or
// overlap by a rounding error such as 0.0000005, are not matched.
constexpr double kTolerance = 1e-6;

bool isPauseReason(project::Reason reason)
{
    return reason == project::Reason::silence || reason == project::Reason::filler;
}

bool overlapsProtected(const project::EDL &edl, const EditWindow &window)
{
    return edl.audit.protects(window.startS, window.endS);
}

void stampPause(project::EDL &edl, bool keep, const EditWindow &window, const QList<EditWindow> &windows)
{
    if (!edl.pauseAnalysis)
        return;
    // All windows are matched, not just the toggled one, because they compete for entries: alone,
    // this window could claim and stamp an entry that belongs to a neighbour.
    const QHash<QString, PauseMapModel::EntryMatch> matches =
        PauseMapModel::matchPauseEntries(windows, edl.pauseAnalysis->pauses);
    const auto match = matches.constFind(window.id);
    if (match == matches.constEnd())
        return;
    // A reference into the caller's EDL, so the decision is changed in place. The entry's earlier
    // decision and decider are both overwritten.
    project::PauseEntry &entry = edl.pauseAnalysis->pauses[match->index];
    entry.decision = keep ? project::PauseDecision::keep : project::PauseDecision::cut;
    entry.decidedBy = u"app"_s;
}

// The pauses the user or a judge kept, as the analysis records them: a filler where a filler
// word lies in it, else a silence. The entry does not say which, and the kept cut no longer does.
QList<EditWindow> keptPauses(const project::EDL &edl, const QList<project::TranscriptWord> &fillers)
{
    if (!edl.pauseAnalysis)
        return {};
    QList<EditWindow> windows = windowsKeptByDecision(edl.pauseAnalysis->pauses, project::PauseDecision::keep,
                                                      project::Reason::silence);
    for (EditWindow &window : windows) {
        const bool holdsFiller =
            std::any_of(fillers.cbegin(), fillers.cend(), [&](const project::TranscriptWord &w) {
                // A word counts by its middle, so one that sticks out at an edge can still belong:
                // a word from 2.0 to 2.6 has its middle at 2.3 and lies in a pause from 2.2 to
                // 3.0.
                const double middle = (w.start + w.end) / 2;
                return middle >= window.startS && middle <= window.endS;
            });
        if (holdsFiller)
            window.reason = project::Reason::filler;
    }
    return windows;
}

// The transcript's filler words; none when the transcript cannot be read.
QList<project::TranscriptWord> fillerWords(const support::EditFolder &folder)
{
    QList<project::TranscriptWord> fillers;
    const project::TranscriptWords::LoadResult words =
        project::TranscriptWords::load(folder.cleanTranscript());
    // With this empty list keptPauses() finds no filler in a window, so the kept pauses are then
    // listed as silences.
    if (!words)
        return fillers;
    for (const project::TranscriptWord &word : *words) {
        if (word.filler)
            fillers.append(word);
    }
    return fillers;
}

// Pairs each window that has a usable analysis entry with true for keep or false for cut. Windows
// without one are left out rather than given a default, so the result may be shorter than the
// input.
QList<std::pair<EditWindow, bool>> pauseSuggestions(const project::EDL &edl, const QList<EditWindow> &windows)
{
    QList<std::pair<EditWindow, bool>> decisions;
    if (!edl.pauseAnalysis || edl.pauseAnalysis->pauses.isEmpty())
        return decisions;
    const QHash<QString, PauseMapModel::EntryMatch> matches =
        PauseMapModel::matchPauseEntries(windows, edl.pauseAnalysis->pauses);
    // A match by overlap is trusted only in a cut whose removed passages are all marked.
    const bool inexactAllowed = project::carriesCompleteMarks(edl);
    for (const EditWindow &window : windows) {
        // A protected passage must stay cut, so it gets no suggestion even where its entry says
        // keep.
        if (overlapsProtected(edl, window))
            continue;
        const auto match = matches.constFind(window.id);
        if (match == matches.constEnd() || (!match->exact && !inexactAllowed))
            continue;
        decisions.append(
            {window, edl.pauseAnalysis->pauses[match->index].decision == project::PauseDecision::keep});
    }
    return decisions;
}

} // namespace

QList<EditWindow> PauseMapModel::canonicalWindows(const project::EDL &edl)
{
    QList<EditWindow> windows;
    for (const project::Segment &s : edl.segments) {
        // Removed segments with another reason, such as a retake, are listed only when they carry
        // a word-loss note. The id is built from the times, so moving either edge of a segment can
        // give it a new id.
        if (!s.keep && (isPauseReason(s.reason) || s.contentRisk))
            windows.append({segmentId(s.startS, s.endS), s.startS, s.endS, s.reason, s.contentRisk});
    }
    return windows;
}

// Matches in two passes: equal ids first, then the remaining silences by overlap, largest first.
// An entry is given to one window at most, and a window that finds none is absent from the result,
// so callers must handle a failed look-up.
QHash<QString, PauseMapModel::EntryMatch>
PauseMapModel::matchPauseEntries(const QList<EditWindow> &windows, const QList<project::PauseEntry> &entries)
{
    QHash<QString, EntryMatch> map;
    if (entries.isEmpty())
        return map;
    // A long cut holds thousands of both: every look-up goes through an index, never a scan.
    QHash<QString, QList<qsizetype>> entriesById;
    // Entries with the same times share an id, so each id keeps a list of positions in entry
    // order, and the first unused one is taken.
    for (qsizetype i = 0; i < entries.size(); ++i)
        entriesById[segmentId(entries[i].startS, entries[i].endS)].append(i);
    QList<bool> used(entries.size(), false);

    for (const EditWindow &window : windows) {
        // The result is keyed by id, so a second window with the same id must not use up another
        // entry.
        if (map.contains(window.id))
            continue;
        const auto same = entriesById.constFind(window.id);
        if (same == entriesById.constEnd())
            continue;
        for (const qsizetype i : *same) {
            if (!used[i]) {
                used[i] = true;
                map.insert(window.id, {i, true});
                break;
            }
        }
    }

    // Fillers and word-loss windows match exactly or not at all.
    struct Candidate
    {
        double overlap;
        // Points into the windows argument, which stays unchanged for the whole call.
        const EditWindow *window;
        qsizetype entryIndex;
        double entryStartS;
    };
    // The entries still free, by start, with the latest end up to each: the entries a window
    // overlaps are found by a search and a short walk back.
    QList<qsizetype> byStart;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!used[i])
            byStart.append(i);
    }
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](qsizetype a, qsizetype b) { return entries[a].startS < entries[b].startS; });
    // A running maximum: entries ending at 5, 2 and 7 give 5, 5 and 7. It is needed because the
    // entries are sorted by start, and an early one may outlast those after it.
    QList<double> latestEnd(byStart.size());
    for (qsizetype k = 0; k < byStart.size(); ++k)
        latestEnd[k] =
            std::max(k > 0 ? latestEnd[k - 1] : entries[byStart[k]].endS, entries[byStart[k]].endS);

    QList<Candidate> candidates;
    for (const EditWindow &window : windows) {
        if (window.reason != project::Reason::silence || map.contains(window.id))
            continue;
        // Entries starting before the window ends; those that also end after it starts overlap.
        const auto end = std::lower_bound(byStart.cbegin(), byStart.cend(), window.endS - kTolerance,
                                          [&](qsizetype i, double at) { return entries[i].startS < at; });
        QList<Candidate> ofWindow;
        // Walks back until no earlier entry can reach the window. For a window from 4 to 6 and
        // entries 0–5, 1–2 and 5–7, the walk finds an overlap of 1 with the last, rejects the
        // middle one, and still goes on to the first, also with an overlap of 1, because the
        // latest end there is 5. Stopping at the first miss would lose it.
        for (qsizetype k = (end - byStart.cbegin()) - 1; k >= 0 && latestEnd[k] > window.startS; --k) {
            const qsizetype i = byStart[k];
            const double overlap =
                std::min(entries[i].endS, window.endS) - std::max(entries[i].startS, window.startS);
            if (overlap > kTolerance)
                ofWindow.append({overlap, &window, i, entries[i].startS});
        }
        // In entry order, as ties between equal candidates are settled by it.
        std::sort(ofWindow.begin(), ofWindow.end(),
                  [](const Candidate &a, const Candidate &b) { return a.entryIndex < b.entryIndex; });
        candidates.append(ofWindow);
    }
    // The largest overlap comes first; ties go to the earlier window, then the earlier entry, then
    // the lower index, which keeps the outcome the same from run to run. In the example above the
    // entry 0–5 wins over 5–7.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        if (a.overlap != b.overlap)
            return a.overlap > b.overlap;
        if (a.window->startS != b.window->startS)
            return a.window->startS < b.window->startS;
        if (a.entryStartS != b.entryStartS)
            return a.entryStartS < b.entryStartS;
        return a.entryIndex < b.entryIndex;
    });
    // Taken greedily: a window whose best entry is already gone stays open and may still get a
    // smaller overlap further down.
    for (const Candidate &candidate : std::as_const(candidates)) {
        if (map.contains(candidate.window->id) || used[candidate.entryIndex])
            continue;
        used[candidate.entryIndex] = true;
        map.insert(candidate.window->id, {candidate.entryIndex, false});
    }
    return map;
}

std::shared_ptr<const cut::EditorRules> PauseMapModel::rules()
{
    // Built on the first call and shared by all models, hence const. The messages are functions so
    // that they are translated when they are needed, not fixed in the language of that first call.
    static const std::shared_ptr<const cut::EditorRules> shared = [] {
        auto r = std::make_shared<cut::EditorRules>();
        r->noun = u"pause"_s;
        r->toggleStepId = u"pauses"_s;
        r->toggleStepName = [] {
            //: the step that holds the cut while a pause is switched to kept or cut
            return QCoreApplication::translate("PauseMapModel", "the pause switch");
        };
        r->windowsOf = canonicalWindows;
        r->keptByDecision = keptPauses;
        r->kindWords = fillerWords;
        r->skipsUnchangedWrites = false;
        r->stampProvenance = stampPause;
        r->suggestions = pauseSuggestions;
        r->unknownIdText = [](const QString &id) {
            return QCoreApplication::translate("PauseMapModel", "no pause found for id '%1'").arg(id);
        };
        r->protectedKeepText = [] {
            return QCoreApplication::translate(
                "PauseMapModel", "This pause lies in a passage you removed or redacted, so it stays "
                                 "cut. Nothing was changed.");
        };
        return std::shared_ptr<const cut::EditorRules>(std::move(r));
    }();
    return shared;
}

PauseMapModel::PauseMapModel(project::EDL edl, support::EditFolder folder, QObject *parent)
    : SingleSegmentEditor(rules(), std::move(edl), std::move(folder), parent)
{
}

QCoro::Task<PauseMapModel::Loaded> PauseMapModel::loadingFrom(support::EditFolder folder)
{
    return load<PauseMapModel>(std::move(folder));
}

void PauseMapModel::setEditOwner(const project::EDLWriteGate::Owner &newOwner)
{
    // Setting the same owner again is ignored, so editOwnerChanged() is emitted only for a real
    // change.
    if (owner() == newOwner)
        return;
    setOwner(newOwner);
    Q_EMIT editOwnerChanged();
}

QList<PauseMapModel::PauseRow> PauseMapModel::pauses() const
{
    return pausesOf(edl(), windows());
}

QList<PauseMapModel::PauseRow> PauseMapModel::pausesOf(const project::EDL &cut,
                                                       const QList<EditWindow> &windows)
{
    const project::RedactedText redacted(cut);
    // Without an analysis the map stays empty, so the loop finds no match and does not reach into
    // the absent pauseAnalysis.
    const QHash<QString, EntryMatch> matches = cut.pauseAnalysis
                                                   ? matchPauseEntries(windows, cut.pauseAnalysis->pauses)
                                                   : QHash<QString, EntryMatch>();
    // A window is kept once no removed segment carries its id any more.
    const QSet<QString> removed = removedSegmentIds(cut);
    QList<PauseRow> rows;
    rows.reserve(windows.size());
    for (const EditWindow &window : windows) {
        PauseRow row;
        row.id = window.id;
        row.startS = window.startS;
        row.endS = window.endS;
        row.reason = window.reason;
        row.isKept = !removed.contains(window.id);
        row.isProtected = overlapsProtected(cut, window);
        // A protected row keeps its class, measurements and decider unset, so PauseRowText gives
        // it no badge, metrics or provenance.
        if (!row.isProtected) {
            const auto match = matches.constFind(window.id);
            if (match != matches.constEnd()) {
                const project::PauseEntry &entry = cut.pauseAnalysis->pauses[match->index];
                row.visualClass = support::rawValue(entry.klass);
                row.freezeRatio = entry.freezeRatio;
                row.motionScore = entry.motionScore;
                row.decidedBy = entry.decidedBy;
            }
        }
        // The row has its own copy, so emptying the preview leaves the window untouched. The word
        // count stays, and the warning can still say how much a cut removes.
        row.contentRisk = window.contentRisk;
        if (row.contentRisk && redacted.hides(window.startS, window.endS))
            row.contentRisk->preview.clear();
        rows.append(std::move(row));
    }
    return rows;
}

std::optional<project::RemovedWordsGuard> PauseMapModel::removedWordsGuard() const
{
    // A copy, because the previews are emptied below and the EDL must keep its own text.
    std::optional<project::RemovedWordsGuard> guard = edl().audit.removedWordsGuard;
    if (!guard)
        return guard;
    const project::RedactedText redacted(edl());
    for (project::AutoKeptSpan &span : guard->autoKeptSpans) {
        if (redacted.hides(span.startS, span.endS))
            span.preview.clear();
    }
    return guard;
}

QCoro::Task<> PauseMapModel::setSpanCut(bool cut, QString id)
{
    // The flag means cut here, the opposite of the one in setKeep(): true removes the passage.
    return togglePassage(cut, std::move(id));
}

bool PauseMapModel::cutsSpan(const project::AutoKeptSpan &span) const
{
    return OfferedPassage::isCut(edl(), span.startS, span.endS);
}

} // namespace lumvarde::cut

#include "moc_PauseMapModel.cpp"
