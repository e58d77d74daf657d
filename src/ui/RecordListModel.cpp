/*
 * Keeps a list of maps and turns each new list into row removals, insertions and in-place updates
 * that a view can follow. setRecords() compares identities: it drops the rows that are gone,
 * checks that the survivors are still in order, then walks the new list once, updating or
 * inserting. Repeated identities or a changed order end in a full reset instead. The steps depend
 * on their order, since each one relies on the positions the one before it left.
 */
#include "ui/RecordListModel.h"

#include <QSet>

#include <algorithm>

namespace lumvarde::ui {

namespace {

constexpr int recordRole = Qt::UserRole;

} // namespace

RecordListModel::RecordListModel(QStringList roles, QString key, QObject *parent)
    : QAbstractListModel(parent), m_roles(std::move(roles)), m_key(std::move(key))
{
}

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QVariantMap &record = m_records.at(index.row());
    if (role == recordRole)
        return record;
    // With roles "id" and "text", recordRole + 2 gives field 1, "text". Built-in roles such as
    // Qt::DisplayRole lie below recordRole, give a negative field and answer an empty value.
    const int field = role - recordRole - 1;
    if (field < 0 || field >= m_roles.size())
        return {};
    return record.value(m_roles.at(field));
}

QHash<int, QByteArray> RecordListModel::roleNames() const
{
    QHash<int, QByteArray> names{{recordRole, QByteArrayLiteral("record")}};
    for (qsizetype i = 0; i < m_roles.size(); ++i)
        names.insert(recordRole + 1 + int(i), m_roles.at(i).toUtf8());
    return names;
}

QVariantMap RecordListModel::get(int row) const
{
    if (row < 0 || row >= m_records.size())
        return {};
    return m_records.at(row);
}

// The prefixes keep the two kinds apart: a record whose key is "3" becomes "k3", while a record
// without a key in row 3 becomes "#3". They also mean that an identity is never a null string,
// which setRecords() relies on.
QString RecordListModel::identity(const QVariantMap &record, qsizetype row) const
{
    const QVariant key = record.value(m_key);
    return key.isValid() ? u'k' + key.toString() : u'#' + QString::number(row);
}

// The caller passes the old count because setRecords() may already have removed rows, so the size
// at this point need not be the one views last heard of.
void RecordListModel::resetTo(const QList<QVariantMap> &records, qsizetype countBefore)
{
    beginResetModel();
    m_records = records;
    endResetModel();
    if (m_records.size() != countBefore)
        Q_EMIT countChanged();
}

void RecordListModel::updateInPlace(qsizetype row, const QVariantMap &record)
{
    if (m_records.at(row) == record)
        return;
    m_records[row] = record;
    Q_EMIT dataChanged(index(int(row)), index(int(row)));
}

void RecordListModel::setRecords(const QVariantList &records)
{
    QList<QVariantMap> maps;
    maps.reserve(records.size());
    for (const QVariant &record : records)
        maps.append(record.toMap());
    setRecords(maps);
}

void RecordListModel::setRecords(const QList<QVariantMap> &records)
{
    QStringList next;
    next.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i)
        next.append(identity(records.at(i), i));
    // A set drops repeats, so a smaller size than the list proves that two records share an
    // identity.
    const QSet<QString> nextSet(next.cbegin(), next.cend());
    if (nextSet.size() != next.size()) {
        // Identities repeat, so rows cannot be told apart: start again.
        resetTo(records, m_records.size());
        return;
    }
    const qsizetype countBefore = m_records.size();

    // Rows whose identity is gone, a run at a time from the back, so the rows before keep their
    // places.
    for (qsizetype row = m_records.size() - 1; row >= 0; --row) {
        if (nextSet.contains(identity(m_records.at(row), row)))
            continue;
        // With rows a, b, c, d and only a and d staying, row 2 widens to first = 1, and b and c go
        // in one removal.
        qsizetype first = row;
        while (first > 0 && !nextSet.contains(identity(m_records.at(first - 1), first - 1)))
            --first;
        beginRemoveRows({}, int(first), int(row));
        m_records.remove(first, row - first + 1);
        endRemoveRows();
        row = first;
    }

    // The rows that stayed must stand in the new order; the new rows then go in where they belong.
    qsizetype kept = 0;
    // Walks the new order and counts the survivors met in sequence. Survivors a, c against a, x, c
    // give kept = 2 and pass; against c, a only a is matched, kept stays 1 and the model resets.
    for (qsizetype i = 0; i < next.size() && kept < m_records.size(); ++i) {
        if (next.at(i) == identity(m_records.at(kept), kept))
            ++kept;
    }
    if (kept != m_records.size()) {
        resetTo(records, countBefore);
        return;
    }
    for (qsizetype i = 0; i < records.size();) {
        // Null means there are no surviving rows left from here on, so all the remaining records
        // go in as one run.
        const QString staying = i < m_records.size() ? identity(m_records.at(i), i) : QString();
        if (!staying.isNull() && staying == next.at(i)) {
            updateInPlace(i, records.at(i));
            ++i;
            continue;
        }
        // The new rows up to the next row that stays go in at once: a view takes a list of
        // thousands in one step instead of one by one.
        qsizetype end = i + 1;
        // For rows a, c and new records a, x, y, c, the run at i = 1 ends at 3: x and y become
        // rows 1 and 2, and c is then met at row 3 and updated in place.
        while (end < records.size() && (staying.isNull() || next.at(end) != staying))
            ++end;
        beginInsertRows({}, int(i), int(end - 1));
        // Makes room with empty maps first; they are overwritten before endInsertRows() lets views
        // read the new rows.
        m_records.insert(i, end - i, QVariantMap());
        std::copy(records.cbegin() + i, records.cbegin() + end, m_records.begin() + i);
        endInsertRows();
        i = end;
    }
    // Replacing one row by another removes and inserts but leaves the count alone, so nothing is
    // emitted here.
    if (m_records.size() != countBefore)
        Q_EMIT countChanged();
}

void RecordListModel::append(const QVariantMap &record)
{
    const int row = int(m_records.size());
    beginInsertRows({}, row, row);
    m_records.append(record);
    endInsertRows();
    Q_EMIT countChanged();
}

void RecordListModel::clear()
{
    if (m_records.isEmpty())
        return;
    resetTo({}, m_records.size());
}

} // namespace lumvarde::ui

#include "moc_RecordListModel.cpp"
