#pragma once

#include "cut/ForceCutModel.h"
#include "cut/TrackedJobPresenter.h"

#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::cut {

// What the force-cut view shows and allows: the two positions taken from the player but not yet
// added, whether they make a range, the list of ranges with their texts, and the footer of the
// model's run. The pending positions are the view's own; everything else follows the model.
class ForceCutEditor : public TrackedJobPresenter
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumvarde::cut::ForceCutModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString startLabel READ startLabel NOTIFY pendingChanged)
    Q_PROPERTY(QString endLabel READ endLabel NOTIFY pendingChanged)
    Q_PROPERTY(QString validationText READ validationText NOTIFY pendingChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY pendingChanged)
    Q_PROPERTY(bool succeeded READ succeeded NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    Q_PROPERTY(QString warningMessage READ warningMessage NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap failure READ failure NOTIFY stateChanged)
    Q_PROPERTY(QVariantList ranges READ ranges NOTIFY rangesChanged)
    Q_PROPERTY(QString rangesHeading READ rangesHeading NOTIFY rangesChanged)
    Q_PROPERTY(bool canRecompute READ canRecompute NOTIFY rangesChanged)
    Q_PROPERTY(QString recomputeHint READ recomputeHint NOTIFY rangesChanged)

public:
    using TrackedJobPresenter::TrackedJobPresenter;

    [[nodiscard]] ForceCutModel *model() const { return m_model; }
    void setModel(ForceCutModel *model);

    // Whole seconds as "m:ss" or "h:mm:ss"; "?:??" for a negative, infinite or unknown time.
    [[nodiscard]] static QString formatTimestamp(double seconds);

    [[nodiscard]] QString startLabel() const;
    [[nodiscard]] QString endLabel() const;
    // "End must be after start." while both positions are set and do not make a range.
    [[nodiscard]] QString validationText() const;
    [[nodiscard]] bool canAdd() const;
    [[nodiscard]] bool succeeded() const;
    [[nodiscard]] QString message() const;
    [[nodiscard]] QString warningMessage() const;
    [[nodiscard]] QVariantMap failure() const;
    // Per range: "times", "length" and "removeName" (the accessible name of its remove button).
    [[nodiscard]] QVariantList ranges() const;
    [[nodiscard]] QString rangesHeading() const;
    [[nodiscard]] bool canRecompute() const;
    [[nodiscard]] QString recomputeHint() const;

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

    QPointer<ForceCutModel> m_model;
    std::optional<double> m_pendingStart;
    std::optional<double> m_pendingEnd;
};

} // namespace lumvarde::cut
