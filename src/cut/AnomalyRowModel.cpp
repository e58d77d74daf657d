#include "cut/AnomalyRowModel.h"

#include <QCoreApplication>
#include <QCoroFuture>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

namespace {

QList<EditWindow> anomalyWindows(const project::EDL &edl)
{
    QList<EditWindow> windows;
    for (const project::Segment &s : edl.segments) {
        if (!s.keep && s.reason == project::Reason::anomaly)
            windows.append({segmentId(s.startS, s.endS), s.startS, s.endS, s.reason, std::nullopt});
    }
    return windows;
}

// The anomalies the user or a judge kept, as the analysis records them.
QList<EditWindow> keptAnomalies(const project::EDL &edl, const QList<project::TranscriptWord> &)
{
    if (!edl.anomalyAnalysis)
        return {};
    return windowsKeptByDecision(edl.anomalyAnalysis->entries, project::AnomalyDecision::keep,
                                 project::Reason::anomaly);
}

// Whether the entry lies inside the window, to the millisecond of their ids: the engine cuts a
// noise a little wider than it heard it, and joins it with a pause beside it.
bool liesInside(const project::AnomalyEntry &entry, const EditWindow &window)
{
    return std::llround(entry.startS * 1000.0) >= std::llround(window.startS * 1000.0) &&
           std::llround(entry.endS * 1000.0) <= std::llround(window.endS * 1000.0);
}

// The entries a window stands for: the first with its id, else every entry inside it.
QList<qsizetype> matchingEntries(const project::EDL &edl, const EditWindow &window)
{
    QList<qsizetype> inside;
    if (!edl.anomalyAnalysis)
        return inside;
    const QList<project::AnomalyEntry> &entries = edl.anomalyAnalysis->entries;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (segmentId(entries[i].startS, entries[i].endS) == window.id)
            return {i};
        if (liesInside(entries[i], window))
            inside.append(i);
    }
    return inside;
}

const project::AnomalyEntry *matchingEntry(const project::EDL &edl, const EditWindow &window)
{
    const QList<qsizetype> matches = matchingEntries(edl, window);
    return matches.isEmpty() ? nullptr : &edl.anomalyAnalysis->entries[matches.first()];
}

// Every entry the window stands for takes the decision, so that a kept noise is known as kept
// after a restart and by the engine's next run, whatever bounds the engine gave its cut.
void stampAnomaly(project::EDL &edl, bool keep, const EditWindow &window, const QList<EditWindow> &)
{
    for (const qsizetype i : matchingEntries(edl, window)) {
        project::AnomalyEntry &entry = edl.anomalyAnalysis->entries[i];
        entry.decision = keep ? project::AnomalyDecision::keep : project::AnomalyDecision::cut;
        entry.decidedBy = u"app"_s;
    }
}

QList<std::pair<EditWindow, bool>> anomalySuggestions(const project::EDL &edl,
                                                      const QList<EditWindow> &windows)
{
    QList<std::pair<EditWindow, bool>> decisions;
    if (!edl.anomalyAnalysis)
        return decisions;
    for (const EditWindow &window : windows) {
        if (edl.audit.protects(window.startS, window.endS))
            continue;
        const project::AnomalyEntry *entry = matchingEntry(edl, window);
        if (!entry)
            continue;
        decisions.append({window, entry->decision != project::AnomalyDecision::cut});
    }
    return decisions;
}

} // namespace

std::shared_ptr<const EditorRules> AnomalyRowModel::rules()
{
    static const std::shared_ptr<const EditorRules> shared = [] {
        auto r = std::make_shared<EditorRules>();
        r->noun = u"anomaly"_s;
        r->toggleStepId = u"anomalies"_s;
        r->toggleStepName = [] {
            //: the step that holds the cut while a noise is switched to kept or cut
            return QCoreApplication::translate("AnomalyRowModel", "the noise switch");
        };
        r->windowsOf = anomalyWindows;
        r->keptByDecision = keptAnomalies;
        r->skipsUnchangedWrites = true;
        r->stampProvenance = stampAnomaly;
        r->suggestions = anomalySuggestions;
        r->unknownIdText = [](const QString &id) {
            return QCoreApplication::translate("AnomalyRowModel", "no anomaly found for id '%1'").arg(id);
        };
        r->protectedKeepText = [] {
            return QCoreApplication::translate(
                "AnomalyRowModel", "This anomaly lies in a passage you removed or redacted, so it "
                                   "stays cut. Nothing was changed.");
        };
        return std::shared_ptr<const EditorRules>(std::move(r));
    }();
    return shared;
}

AnomalyRowModel::AnomalyRowModel(project::EDL edl, support::EditFolder folder, QObject *parent)
    : SingleSegmentEditor(rules(), std::move(edl), std::move(folder), parent)
{
}

QCoro::Task<AnomalyRowModel::Loaded> AnomalyRowModel::loadingFrom(support::EditFolder folder)
{
    return load<AnomalyRowModel>(std::move(folder));
}

QList<AnomalyRowModel::AnomalyRow> AnomalyRowModel::anomalies() const
{
    QList<AnomalyRow> rows;
    const project::EDL &cut = edl();
    const QSet<QString> removed = removedSegmentIds(cut);
    for (const EditWindow &window : windows()) {
        AnomalyRow row;
        row.id = window.id;
        row.startS = window.startS;
        row.endS = window.endS;
        row.reason = window.reason;
        row.isKept = !removed.contains(window.id);
        row.isProtected = cut.audit.protects(window.startS, window.endS);
        if (const project::AnomalyEntry *entry = matchingEntry(cut, window)) {
            row.anomalyClass = support::rawValue(entry->klass);
            row.confidence = entry->confidence;
            row.source = entry->source;
            row.overlapsSpeech = entry->overlapsSpeech;
            row.decidedBy = entry->decidedBy;
        }
        rows.append(row);
    }
    return rows;
}

} // namespace lumvarde::cut

#include "moc_AnomalyRowModel.cpp"
