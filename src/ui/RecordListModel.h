#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::ui {

// A list model over records (QVariantMap rows), each with an identity under one key (a message's
// id, a cut's number). Every field of a record is a role of the same name, and `record` is the
// whole map. setRecords() announces the least change it can: rows appended or inserted, rows
// removed, fields changed in place; it resets only when rows were reordered. A view over it keeps
// its delegates, its scroll position and its current item while rows come and go.
class RecordListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    // `roles` are the fields views read; `key` is the field that tells rows apart (the row's
    // position stands in where a record has none).
    explicit RecordListModel(QStringList roles, QString key = QStringLiteral("id"),
                             QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<QVariantMap> &records() const { return m_records; }
    // The record at `row`, empty outside the list.
    Q_INVOKABLE [[nodiscard]] QVariantMap get(int row) const;

    void setRecords(const QList<QVariantMap> &records);
    void setRecords(const QVariantList &records);
    void append(const QVariantMap &record);
    void clear();

Q_SIGNALS:
    void countChanged();

private:
    [[nodiscard]] QString identity(const QVariantMap &record, qsizetype row) const;
    void resetTo(const QList<QVariantMap> &records, qsizetype countBefore);
    void updateInPlace(qsizetype row, const QVariantMap &record);

    QStringList m_roles;
    QString m_key;
    QList<QVariantMap> m_records;
};

} // namespace lumvarde::ui
