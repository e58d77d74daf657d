#pragma once

#include "cut/KeepMoreModel.h"
#include "cut/TrackedJobPresenter.h"
#include "execution/FailureCard.h"
#include "support/Property.h"

#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::cut {

// What the keep-more card shows of a KeepMoreModel: the recommendation, the count and target
// controls with their limits, the estimated length against the source, the running line, the
// failure note and which footer button is offered. Keeps the chosen count and the target length
// in step: whenever either moves (from a slider or from the model itself) the model is asked to
// derive the other, so the target snaps to a reachable length whenever the count changes. Keeps
// no state of its own beyond the last values it has seen.
class KeepMorePresenter : public lumvarde::cut::TrackedJobPresenter
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumvarde::cut::KeepMoreModel *model READ model WRITE setModel NOTIFY modelChanged)
    LUMVARDE_COMPUTED(bool, hasPool)
    LUMVARDE_COMPUTED(bool, recommendationShown)
    LUMVARDE_COMPUTED(QString, recommendationText)
    LUMVARDE_COMPUTED(int, poolCount)
    Q_PROPERTY(double count READ count WRITE setCount NOTIFY changed)
    LUMVARDE_COMPUTED(QString, countText)
    LUMVARDE_COMPUTED(bool, countEnabled)
    Q_PROPERTY(double targetLengthS READ targetLengthS WRITE setTargetLengthS NOTIFY changed)
    LUMVARDE_COMPUTED(double, targetMaximumS)
    LUMVARDE_COMPUTED(QString, targetText)
    LUMVARDE_COMPUTED(bool, targetEnabled)
    LUMVARDE_COMPUTED(QString, estimatedText)
    LUMVARDE_COMPUTED(QString, sourceText)
    LUMVARDE_COMPUTED(QString, keptText)
    LUMVARDE_COMPUTED(bool, applyShown)
    // Shown only while a pool is loaded and the model failed.
    LUMVARDE_COMPUTED(lumvarde::execution::FailureCard, failure)

public:
    using TrackedJobPresenter::TrackedJobPresenter;

    [[nodiscard]] KeepMoreModel *model() const { return m_model; }
    void setModel(KeepMoreModel *model);

    // E ÷ source × 100, or 0 for a source of no length.
    [[nodiscard]] static double keptPercent(double estimatedS, double sourceS);

    [[nodiscard]] double count() const;
    // A slider position: the nearest whole count, halves away from zero; stored only on a change.
    void setCount(double value);
    [[nodiscard]] double targetLengthS() const;
    void setTargetLengthS(double seconds);
    [[nodiscard]] double estimatedS() const;

    Q_INVOKABLE void apply();

Q_SIGNALS:
    void modelChanged();
    void changed();

private:
    void onSelectionChanged();

    QPointer<KeepMoreModel> m_model;
    qint64 m_seenN = 0;
    double m_seenTarget = 0;
};

} // namespace lumvarde::cut
