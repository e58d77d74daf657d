#pragma once

#include "pipeline/PipelinePhaseRow.h"
#include "ui/RowListModel.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumvarde::pipeline {

// The texts of the phase list: what each row shows at its trailing edge, its stall warning, and
// what a screen reader says for it. Every time is shown as a clock-style duration.
class PipelinePhaseList
{
    Q_DECLARE_TR_FUNCTIONS(PipelinePhaseListView)

public:
    // "1:05" for a finished stage, "~2:30" or "--:--" for a waiting one, and for the running one
    // the elapsed time with what remains, or that it outran its estimate, or that nobody knows.
    [[nodiscard]] static std::optional<QString> trailingText(const PipelinePhaseRow::Status &status);
    // Only a running stage that went quiet has one.
    [[nodiscard]] static std::optional<QString> stallWarning(const PipelinePhaseRow::Status &status);
    [[nodiscard]] static QString accessibilityLabel(const PipelinePhaseRow &row);

    // The symbol of the row's status: "checkmark.circle.fill", "circle.fill" or "circle".
    [[nodiscard]] static QString iconName(const PipelinePhaseRow::Status &status);
};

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
        // "done", "running" or "pending"
        StatusRole,
        IconNameRole,
        TrailingTextRole,
        StallWarningRole,
        AccessibilityLabelRole,
    };
    Q_ENUM(Role)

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
