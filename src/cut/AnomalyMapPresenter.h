#pragma once

#include "cut/AnomalyRowModel.h"
#include "support/Property.h"

#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::cut {

// What the anomaly list shows of an AnomalyRowModel: the kept, cut and total lengths of the cut,
// the refused change's text, and one row per anomaly. Recomputed from the model on every change;
// the keep switches write through the model only.
class AnomalyMapPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumvarde::cut::AnomalyRowModel *model READ model WRITE setModel NOTIFY modelChanged)
    LUMVARDE_COMPUTED(QString, remainingText)
    LUMVARDE_COMPUTED(QString, cutText)
    // Formatted from the unrounded sum of the two others.
    LUMVARDE_COMPUTED(QString, totalText)
    LUMVARDE_COMPUTED(bool, errorShown)
    LUMVARDE_COMPUTED(QString, errorText)
    LUMVARDE_COMPUTED(QVariantList, rows)
    LUMVARDE_COMPUTED(bool, isEmpty)

public:
    using QObject::QObject;

    [[nodiscard]] AnomalyRowModel *model() const { return m_model; }
    void setModel(AnomalyRowModel *model);

    Q_INVOKABLE void setKeep(const QString &id, bool keep);

Q_SIGNALS:
    void modelChanged();
    void changed();

private:
    QPointer<AnomalyRowModel> m_model;
};

} // namespace lumvarde::cut
