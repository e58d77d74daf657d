#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::ui {

// A list model over rows that each keep an identity (a check's name, a phase's stage). Replacing
// the rows resets the model only when the identities, in order, differ; otherwise only the rows
// whose content changed are announced, so a view updates them where they are.
class RowListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

Q_SIGNALS:
    void countChanged();

protected:
    // `sameIdentity(a, b)` tells whether two rows stand for the same thing.
    template <typename Row, typename SameIdentity>
    void replaceRows(QList<Row> &current, const QList<Row> &rows, SameIdentity sameIdentity)
    {
        bool sameRows = rows.size() == current.size();
        for (qsizetype i = 0; sameRows && i < rows.size(); ++i)
            sameRows = sameIdentity(rows[i], current[i]);
        if (!sameRows) {
            const bool countChanges = rows.size() != current.size();
            beginResetModel();
            current = rows;
            endResetModel();
            if (countChanges)
                Q_EMIT countChanged();
            return;
        }
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i] == current[i])
                continue;
            current[i] = rows[i];
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
    }
};

} // namespace lumvarde::ui
