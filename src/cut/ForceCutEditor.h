#pragma once

#include "cut/ForceCutModel.h"
#include "cut/TrackedJobPresenter.h"
#include "execution/FailureCard.h"
#include "support/Property.h"
#include "ui/RecordListModel.h"

#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::cut {

// What the force-cut view shows and allows: the two positions taken from the player but not yet
// added, whether they make a range, the list of ranges with their texts, and the footer of the
// model's run. The pending positions are the view's own; everything else follows the model.
class ForceCutEditor : public lumvarde::cut::TrackedJobPresenter
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumvarde::cut::ForceCutModel *model READ model WRITE setModel NOTIFY modelChanged)
    LUMVARDE_COMPUTED_ON(QString, startLabel, pendingChanged)
    LUMVARDE_COMPUTED_ON(QString, endLabel, pendingChanged)
    // "End must be after start." while both positions are set and do not make a range.
    LUMVARDE_COMPUTED_ON(QString, validationText, pendingChanged)
    LUMVARDE_COMPUTED_ON(bool, canAdd, pendingChanged)
    LUMVARDE_COMPUTED_ON(bool, succeeded, stateChanged)
    LUMVARDE_COMPUTED_ON(QString, message, stateChanged)
    LUMVARDE_COMPUTED_ON(QString, warningMessage, stateChanged)
    LUMVARDE_COMPUTED_ON(lumvarde::execution::FailureCard, failure, stateChanged)
    // Per range: "id", "times", "length" and "removeName" (the accessible name of its remove
    // button); a range added or removed is a row inserted or removed, the others stay.
    Q_PROPERTY(lumvarde::ui::RecordListModel *ranges READ ranges CONSTANT)
    LUMVARDE_COMPUTED_ON(QString, rangesHeading, rangesChanged)
    LUMVARDE_COMPUTED_ON(bool, canRecompute, rangesChanged)
    LUMVARDE_COMPUTED_ON(QString, recomputeHint, rangesChanged)

public:
    explicit ForceCutEditor(QObject *parent = nullptr);

    [[nodiscard]] ForceCutModel *model() const { return m_model; }
    void setModel(ForceCutModel *model);
    [[nodiscard]] ui::RecordListModel *ranges() const { return m_ranges; }

    // Whole seconds as "m:ss" or "h:mm:ss"; "?:??" for a negative, infinite or unknown time.
    [[nodiscard]] static QString formatTimestamp(double seconds);

    // The player's position in seconds; NaN when the player does not know it.
    Q_INVOKABLE void setStart(double seconds);
    Q_INVOKABLE void setEnd(double seconds);
    Q_INVOKABLE void add();
    Q_INVOKABLE void remove(int index);
    Q_INVOKABLE void recompute();

Q_SIGNALS:
    void modelChanged();
    void pendingChanged();
    void stateChanged();
    void rangesChanged();

private:
    [[nodiscard]] bool bothValid() const;
    [[nodiscard]] QList<QVariantMap> rangeRecords() const;

    QPointer<ForceCutModel> m_model;
    std::optional<double> m_pendingStart;
    std::optional<double> m_pendingEnd;
    ui::RecordListModel *m_ranges;
};

} // namespace lumvarde::cut
