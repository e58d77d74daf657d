#pragma once

#include "cut/PauseMapModel.h"
#include "ui/RowListModel.h"

#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::cut {

// The pauses a list of the panel shows, one record per row under the role "pause": the rows of
// PauseRowText::row() with "highlighted", or the tiles of the frame strip. Records are made when a
// view asks for them, so a list of thousands costs only the rows in view. A change that keeps
// the same pauses in the same order updates the rows that differ; any other resets the list.
class PauseListModel : public lumvarde::ui::RowListModel
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum class Kind { rows, tiles };
    enum Role { PauseRole = Qt::UserRole + 1 };

    explicit PauseListModel(Kind kind, QObject *parent = nullptr) : ui::RowListModel(parent), m_kind(kind) {}

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void set(const QList<PauseMapModel::PauseRow> &rows, const QString &selectedId);
    [[nodiscard]] QVariantMap record(qsizetype at) const;

private:
    Kind m_kind;
    QList<PauseMapModel::PauseRow> m_rows;
    QString m_selectedId;
};

} // namespace lumvarde::cut
