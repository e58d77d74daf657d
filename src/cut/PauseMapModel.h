#pragma once

#include "cut/SingleSegmentEditor.h"

#include <QHash>
#include <QList>
#include <QString>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace lumvarde::cut {

// The pauses of one project's cut (removed silences and fillers, and removed stretches that
// carry a word-loss note), each with a keep or cut switch written straight into edit.edl.json.
// Keeping a pause merges it into the kept content beside it; cutting one splits the kept segment
// that spans it. Writes are guarded as every single-segment editor's (write gate of `editOwner`,
// stale-file check, protected spans). A kept pause stays listed, as kept, for as long as it lies
// in kept content, whoever rewrites the cut; a fresh list shows the pauses the cut's analysis
// records as kept by the user or a judge.
//
// The review workspace builds one per open project as the interactive surface; an automatic cut
// run builds its own and sets itself as owner.
class PauseMapModel : public lumvarde::cut::SingleSegmentEditor
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A PauseMapModel is built for a project's cut")

public:
    struct PauseRow : WindowRow
    {
        std::optional<QString> visualClass; // "dead-air", "visual-activity", "ambiguous"
        std::optional<double> freezeRatio;
        std::optional<double> motionScore;
        std::optional<QString> decidedBy;
        std::optional<project::ContentRisk> contentRisk; // preview emptied when redaction hides it

        friend bool operator==(const PauseRow &, const PauseRow &) = default;
    };

    // Which pause entry of the cut's analysis a window matched, and whether by equal id.
    struct EntryMatch
    {
        qsizetype index = 0;
        bool exact = false;
        friend bool operator==(const EntryMatch &, const EntryMatch &) = default;
    };

    PauseMapModel(project::EDL edl, support::EditFolder folder, QObject *parent = nullptr);

    using Loaded = SingleSegmentEditor::Loaded<PauseMapModel>;
    // Reads and decodes the folder's cut off the GUI thread, then builds the model.
    [[nodiscard]] static QCoro::Task<Loaded> loadingFrom(support::EditFolder folder);

    [[nodiscard]] project::EDLWriteGate::Owner editOwner() const { return owner(); }
    void setEditOwner(const project::EDLWriteGate::Owner &owner);

    [[nodiscard]] QList<PauseRow> pauses() const;
    // The rows of `windows` over the cut `edl`, as pauses() gives them for the model's own: pure,
    // so a long list can be built on a worker from a copy of the two.
    [[nodiscard]] static QList<PauseRow> pausesOf(const project::EDL &edl,
                                                  const QList<cut::EditWindow> &windows);
    // The engine's content guard, with the preview of every span that redaction hides emptied.
    [[nodiscard]] std::optional<project::RemovedWordsGuard> removedWordsGuard() const;

    // Cuts (true) or keeps again (false) the passage the engine's content guard kept and offers
    // under `id` (its times as a segment id): see OfferedPassage.
    QCoro::Task<> setSpanCut(bool cut, QString id);
    // Whether the cut removes this offered passage.
    [[nodiscard]] bool cutsSpan(const project::AutoKeptSpan &span) const;

    // Keeps (true) or cuts (false) the pause with this id, stamping the decision as the app's.
    QCoro::Task<> setKeep(bool keep, QString pauseId) { return toggleById(keep, std::move(pauseId)); }
    // For a cut the engine's vision pass just saved: lists it and applies the decisions in it,
    // under the judge's lease when it holds one.
    QCoro::Task<> applyVisionSuggestions(project::EDL edl,
                                         std::optional<project::CutLease> lease = std::nullopt)
    {
        return applySuggestionsFrom(std::move(edl), std::move(lease));
    }
    QCoro::Task<> applyVisionSuggestions() { return applySuggestions(); }

    // Window id → the pause entry it matches: equal ids first, then silences by largest overlap.
    [[nodiscard]] static QHash<QString, EntryMatch>
    matchPauseEntries(const QList<cut::EditWindow> &windows, const QList<project::PauseEntry> &entries);
    [[nodiscard]] static QList<cut::EditWindow> canonicalWindows(const project::EDL &edl);
    [[nodiscard]] static std::shared_ptr<const cut::EditorRules> rules();

Q_SIGNALS:
    void editOwnerChanged();
};

} // namespace lumvarde::cut
