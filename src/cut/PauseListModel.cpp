/*
 * Serves a list of pauses to a view as one map per row, in a full form for rows and a shorter one
 * for tiles. set() replaces the pauses and the selected id together and decides how much to
 * announce; data() then builds a map through record() from whatever is stored at that moment. The
 * stored rows must therefore be in place before a change is signalled.
 */
#include "cut/PauseListModel.h"

#include "cut/PauseAdjustPresenter.h"
#include "cut/PauseRowText.h"
#include "support/ClockText.h"

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

int PauseListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is one of its rows, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QHash<int, QByteArray> PauseListModel::roleNames() const
{
    return {{PauseRole, "pause"}};
}

QVariant PauseListModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid and out-of-range indexes here, as record() reads with at(), which requires a
    // position inside the list.
    if (role != PauseRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    return record(index.row());
}

QVariantMap PauseListModel::record(qsizetype at) const
{
    const PauseMapModel::PauseRow &row = m_rows.at(at);
    // An empty selected id means that nothing is selected, so it must not match a row by equality.
    const bool selected = !m_selectedId.isEmpty() && row.id == m_selectedId;
    if (m_kind == Kind::rows) {
        QVariantMap value = PauseRowText::row(row);
        value.insert(u"highlighted"_s, selected);
        return value;
    }
    const QString timecode = support::formatTimecode(row.startS);
    return QVariantMap{
        {u"id"_s, row.id},
        {u"startS"_s, row.startS},
        {u"midS"_s, (row.startS + row.endS) / 2},
        {u"timecode"_s, timecode},
        {u"isKept"_s, row.isKept},
        {u"isSelected"_s, selected},
        {u"hasRisk"_s, row.contentRisk.has_value()},
        {u"accessibleName"_s, PauseAdjustPresenter::tr("Pause %1, %2")
                                  .arg(timecode, PauseRowText::reasonLabel(project::Reason::silence))},
        {u"accessibleValue"_s,
         row.isKept ? PauseAdjustPresenter::tr("kept") : PauseAdjustPresenter::tr("cut")},
    };
}

void PauseListModel::set(const QList<PauseMapModel::PauseRow> &rows, const QString &selectedId)
{
    // The sizes are compared first because std::equal with three iterators would read past the end
    // of a shorter stored list.
    const bool samePauses =
        rows.size() == m_rows.size() && std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(),
                                                   [](const auto &a, const auto &b) { return a.id == b.id; });
    if (!samePauses) {
        beginResetModel();
        m_rows = rows;
        m_selectedId = selectedId;
        endResetModel();
        Q_EMIT countChanged();
        return;
    }
    const QString wasSelected = m_selectedId;
    // The old rows and the old selection are held back for the comparison below, while the members
    // already have the new values that data() returns during dataChanged.
    const QList<PauseMapModel::PauseRow> was = std::exchange(m_rows, rows);
    m_selectedId = selectedId;
    // One toggle changes a row or two: only those are drawn again.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const QString &id = m_rows[i].id;
        // A row is also redrawn when its selection flips: moving it from A to B signals those two,
        // and a row that was and stays selected is skipped unless its content differs.
        if (m_rows[i] != was[i] || (id == wasSelected) != (id == selectedId)) {
            const QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at, {PauseRole});
        }
    }
}

} // namespace lumvarde::cut

#include "moc_PauseListModel.cpp"
