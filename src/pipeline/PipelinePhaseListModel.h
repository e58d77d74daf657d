#pragma once

#include "pipeline/PipelinePhaseList.h"
#include "pipeline/PipelinePhaseRow.h"
#include "ui/RowListModel.h"

#include <QList>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::pipeline {

// The rows of the phase list for the QML view, one per stage in the order given. Setting new rows
// keeps the identity of a row whose stage stays in place, so a view updates it where it is.
class PipelinePhaseListModel : public ui::RowListModel
{
    Q_OBJECT
    QML_ELEMENT

public:
    enum Role {
        StageRole = Qt::UserRole + 1,
        LabelRole,
        // A Status.
        StatusRole,
        IconNameRole,
        TrailingTextRole,
        StallWarningRole,
        AccessibilityLabelRole,
    };
    Q_ENUM(Role)
    enum class Status { Done, Running, Pending };
    Q_ENUM(Status)

    explicit PipelinePhaseListModel(QObject *parent = nullptr);

    void setRows(const QList<PipelinePhaseRow> &rows);
    [[nodiscard]] const QList<PipelinePhaseRow> &rows() const { return m_rows; }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    QList<PipelinePhaseRow> m_rows;
};

} // namespace lumvarde::pipeline
