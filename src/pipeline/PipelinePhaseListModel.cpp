/*
 * Serves the phase rows to QML as a flat list. setRows() takes a snapshot of the rows, and data()
 * derives each role's value from it on request, leaving texts and icons to PipelinePhaseList.
 * Nothing here reads a clock, so elapsed and remaining times advance only when rows built for a
 * later instant are set.
 */
#include "pipeline/PipelinePhaseListModel.h"

namespace lumvarde::pipeline {

PipelinePhaseListModel::PipelinePhaseListModel(QObject *parent) : ui::RowListModel(parent) {}

void PipelinePhaseListModel::setRows(const QList<PipelinePhaseRow> &rows)
{
    // Rows are matched by stage alone, so one going from Pending to Running still counts as the
    // same row.
    replaceRows(m_rows, rows,
                [](const PipelinePhaseRow &a, const PipelinePhaseRow &b) { return a.id() == b.id(); });
}

int PipelinePhaseListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PipelinePhaseListModel::data(const QModelIndex &index, int role) const
{
    // A valid index has no negative row, so only the upper bound needs testing.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const PipelinePhaseRow &row = m_rows[index.row()];
    switch (role) {
    case StageRole:
        return row.id();
    case Qt::DisplayRole:
    case LabelRole:
        return PipelineStages::label(row.stage);
    case StatusRole:
        if (std::holds_alternative<PipelinePhaseRow::Done>(row.status))
            return int(Status::Done);
        if (std::holds_alternative<PipelinePhaseRow::Running>(row.status))
            return int(Status::Running);
        return int(Status::Pending);
    case IconNameRole:
        return PipelinePhaseList::iconName(row.status);
    case TrailingTextRole:
        // An absent text reaches QML as an empty string, not as undefined.
        return PipelinePhaseList::trailingText(row.status).value_or(QString());
    case StallWarningRole:
        return PipelinePhaseList::stallWarning(row.status).value_or(QString());
    case AccessibilityLabelRole:
        return PipelinePhaseList::accessibilityLabel(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> PipelinePhaseListModel::roleNames() const
{
    return {
        {StageRole, "stage"},
        {LabelRole, "label"},
        {StatusRole, "status"},
        {IconNameRole, "iconName"},
        {TrailingTextRole, "trailingText"},
        {StallWarningRole, "stallWarning"},
        {AccessibilityLabelRole, "accessibilityLabel"},
    };
}

} // namespace lumvarde::pipeline

#include "moc_PipelinePhaseListModel.cpp"
