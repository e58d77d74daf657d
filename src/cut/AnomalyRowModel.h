#pragma once

#include "cut/SingleSegmentEditor.h"

#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace lumvarde::cut {

// The audio anomalies the cut removes (phone rings, door slams, barks, coughs, a second
// speaker), each with a keep or cut switch written straight into edit.edl.json. It always takes
// the folder's writer lease as the interactive surface, so every toggle is refused while an
// automatic cut run holds the folder. Changes without provenance (applying the judge's decisions) write only
// the anomalies whose state changes.
class AnomalyRowModel : public lumvarde::cut::SingleSegmentEditor
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An AnomalyRowModel is built for a project's cut")

public:
    struct AnomalyRow : WindowRow
    {
        AnomalyRow() { reason = project::Reason::anomaly; }

        std::optional<QString> anomalyClass; // "phone-ring", "door-slam", …
        std::optional<double> confidence;
        std::optional<QString> source;
        std::optional<bool> overlapsSpeech;
        std::optional<QString> decidedBy;

        [[nodiscard]] bool isSecondSpeaker() const
        {
            return anomalyClass == QStringLiteral("second-speaker");
        }
        friend bool operator==(const AnomalyRow &, const AnomalyRow &) = default;
    };

    AnomalyRowModel(project::EDL edl, support::EditFolder folder, QObject *parent = nullptr);

    using Loaded = SingleSegmentEditor::Loaded<AnomalyRowModel>;
    // Reads and decodes the folder's cut off the GUI thread, then builds the model.
    [[nodiscard]] static QCoro::Task<Loaded> loadingFrom(support::EditFolder folder);

    [[nodiscard]] QList<AnomalyRow> anomalies() const;

    // Keeps (true) or cuts (false) the anomaly with this id, stamping the decision as the app's.
    QCoro::Task<> setKeep(bool keep, QString anomalyId) { return toggleById(keep, std::move(anomalyId)); }
    // For a cut another writer just saved: lists it and applies the decisions stored in it, under
    // that writer's lease when it still holds one.
    QCoro::Task<> applyAnomalySuggestions(project::EDL edl,
                                          std::optional<project::CutLease> lease = std::nullopt)
    {
        return applySuggestionsFrom(std::move(edl), std::move(lease));
    }
    QCoro::Task<> applyAnomalySuggestions() { return applySuggestions(); }

    [[nodiscard]] static std::shared_ptr<const EditorRules> rules();
};

} // namespace lumvarde::cut
