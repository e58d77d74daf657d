#pragma once

#include "cut/AnomalyRowModel.h"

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
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(QString cutText READ cutText NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(bool errorShown READ errorShown NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)

public:
    using QObject::QObject;

    [[nodiscard]] AnomalyRowModel *model() const { return m_model; }
    void setModel(AnomalyRowModel *model);

    [[nodiscard]] QString remainingText() const;
    [[nodiscard]] QString cutText() const;
    // Formatted from the unrounded sum of the two others.
    [[nodiscard]] QString totalText() const;
    [[nodiscard]] bool errorShown() const;
    [[nodiscard]] QString errorText() const;
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] bool isEmpty() const;

    Q_INVOKABLE void setKeep(const QString &id, bool keep);

Q_SIGNALS:
    void modelChanged();
    void changed();

private:
    QPointer<AnomalyRowModel> m_model;
};

} // namespace lumvarde::cut
