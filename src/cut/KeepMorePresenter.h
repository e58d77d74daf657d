#pragma once

#include "cut/KeepMoreModel.h"
#include "cut/TrackedJobPresenter.h"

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
class KeepMorePresenter : public TrackedJobPresenter
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumvarde::cut::KeepMoreModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool hasPool READ hasPool NOTIFY changed)
    Q_PROPERTY(bool recommendationShown READ recommendationShown NOTIFY changed)
    Q_PROPERTY(QString recommendationText READ recommendationText NOTIFY changed)
    Q_PROPERTY(int poolCount READ poolCount NOTIFY changed)
    Q_PROPERTY(double count READ count WRITE setCount NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(bool countEnabled READ countEnabled NOTIFY changed)
    Q_PROPERTY(double targetLengthS READ targetLengthS WRITE setTargetLengthS NOTIFY changed)
    Q_PROPERTY(double targetMaximumS READ targetMaximumS NOTIFY changed)
    Q_PROPERTY(QString targetText READ targetText NOTIFY changed)
    Q_PROPERTY(bool targetEnabled READ targetEnabled NOTIFY changed)
    Q_PROPERTY(QString estimatedText READ estimatedText NOTIFY changed)
    Q_PROPERTY(QString sourceText READ sourceText NOTIFY changed)
    Q_PROPERTY(QString keptText READ keptText NOTIFY changed)
    Q_PROPERTY(bool applyShown READ applyShown NOTIFY changed)
    Q_PROPERTY(QVariantMap failure READ failure NOTIFY changed)

public:
    using TrackedJobPresenter::TrackedJobPresenter;

    [[nodiscard]] KeepMoreModel *model() const { return m_model; }
    void setModel(KeepMoreModel *model);

    // E ÷ source × 100, or 0 for a source of no length.
    [[nodiscard]] static double keptPercent(double estimatedS, double sourceS);

    [[nodiscard]] bool hasPool() const;
    [[nodiscard]] bool recommendationShown() const;
    [[nodiscard]] QString recommendationText() const;
    [[nodiscard]] int poolCount() const;
    [[nodiscard]] double count() const;
    // A slider position: the nearest whole count, halves away from zero; stored only on a change.
    void setCount(double value);
    [[nodiscard]] QString countText() const;
    [[nodiscard]] bool countEnabled() const;
    [[nodiscard]] double targetLengthS() const;
    void setTargetLengthS(double seconds);
    [[nodiscard]] double targetMaximumS() const;
    [[nodiscard]] QString targetText() const;
    [[nodiscard]] bool targetEnabled() const;
    [[nodiscard]] double estimatedS() const;
    [[nodiscard]] QString estimatedText() const;
    [[nodiscard]] QString sourceText() const;
    [[nodiscard]] QString keptText() const;
    [[nodiscard]] bool applyShown() const;
    // { headline, nextStep, detail }: only while a pool is loaded and the model failed.
    [[nodiscard]] QVariantMap failure() const;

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
