#pragma once

#include "cut/AnomalyRowModel.h"
#include "support/Property.h"
#include "ui/RecordListModel.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::cut {

// What the anomaly list shows of an AnomalyRowModel: the kept, cut and total lengths of the cut,
// the refused change's text, and one row per anomaly. Recomputed from the model on every change,
// where a toggled switch changes its row in place; the keep switches write through the model only.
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
    // One record per anomaly (see AnomalyRowText::row), keyed by its id.
    Q_PROPERTY(lumvarde::ui::RecordListModel *rows READ rows CONSTANT)
    LUMVARDE_COMPUTED(bool, isEmpty)

public:
    explicit AnomalyMapPresenter(QObject *parent = nullptr);

    [[nodiscard]] AnomalyRowModel *model() const { return m_model; }
    void setModel(AnomalyRowModel *model);
    [[nodiscard]] ui::RecordListModel *rows() const { return m_rows; }

    Q_INVOKABLE void setKeep(const QString &id, bool keep);

Q_SIGNALS:
    void modelChanged();
    void changed();

private:
    [[nodiscard]] QList<QVariantMap> rowRecords() const;

    QPointer<AnomalyRowModel> m_model;
    ui::RecordListModel *m_rows;
};

} // namespace lumvarde::cut
