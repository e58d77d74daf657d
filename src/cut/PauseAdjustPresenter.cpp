#include "cut/PauseAdjustPresenter.h"

#include "cut/ModelFollow.h"
#include "cut/PauseRowText.h"
#include "cut/SingleSegmentEditor.h"
#include "support/ClockText.h"

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

using cut::SingleSegmentEditor;

int PauseListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QHash<int, QByteArray> PauseListModel::roleNames() const
{
    return {{PauseRole, "pause"}};
}

QVariant PauseListModel::data(const QModelIndex &index, int role) const
{
    if (role != PauseRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    return record(index.row());
}

QVariantMap PauseListModel::record(qsizetype at) const
{
    const PauseMapModel::PauseRow &row = m_rows.at(at);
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
    const QList<PauseMapModel::PauseRow> was = std::exchange(m_rows, rows);
    m_selectedId = selectedId;
    // One toggle changes a row or two: only those are drawn again.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const QString &id = m_rows[i].id;
        if (m_rows[i] != was[i] || (id == wasSelected) != (id == selectedId)) {
            const QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at, {PauseRole});
        }
    }
}

PauseAdjustPresenter::PauseAdjustPresenter(QObject *parent)
    : QObject(parent), m_rowModel(new PauseListModel(PauseListModel::Kind::rows, this)),
      m_tileModel(new PauseListModel(PauseListModel::Kind::tiles, this))
{
}

void PauseAdjustPresenter::setModel(PauseMapModel *model)
{
    if (!cut::replaceModel(this, m_model, model))
        return;
    if (m_model) {
        for (auto signal : {&SingleSegmentEditor::rowsChanged, &SingleSegmentEditor::edlChanged})
            connect(m_model, signal, this, &PauseAdjustPresenter::reload);
        connect(m_model, &SingleSegmentEditor::lastErrorChanged, this, &PauseAdjustPresenter::changed);
    }
    Q_EMIT modelChanged();
    reload();
}

void PauseAdjustPresenter::reload()
{
    m_rows = m_model ? m_model->pauses() : QList<PauseMapModel::PauseRow>();
    m_strip = stripRows(m_rows);
    publish();
}

void PauseAdjustPresenter::publish()
{
    const QString resolved = resolvedId();
    m_rowModel->set(m_rows, resolved);
    m_tileModel->set(m_strip, resolved);
    Q_EMIT changed();
}

void PauseAdjustPresenter::setSelectedPauseId(const QString &id)
{
    if (m_selectedPauseId == id)
        return;
    m_selectedPauseId = id;
    publish();
}
QList<PauseMapModel::PauseRow> PauseAdjustPresenter::stripRows(const QList<PauseMapModel::PauseRow> &rows)
{
    QList<PauseMapModel::PauseRow> strip;
    for (const PauseMapModel::PauseRow &row : rows) {
        if (row.reason == project::Reason::silence)
            strip.append(row);
    }
    return strip;
}

QString PauseAdjustPresenter::resolvedSelection(const QString &selected,
                                                const QList<PauseMapModel::PauseRow> &strip)
{
    for (const PauseMapModel::PauseRow &row : strip) {
        if (!selected.isEmpty() && row.id == selected)
            return row.id;
    }
    return strip.isEmpty() ? QString() : strip.first().id;
}

QString PauseAdjustPresenter::resolvedId() const
{
    return resolvedSelection(m_selectedPauseId, m_strip);
}

std::optional<PauseMapModel::PauseRow> PauseAdjustPresenter::selectedRow() const
{
    const QString resolved = resolvedId();
    for (const PauseMapModel::PauseRow &row : m_strip) {
        if (row.id == resolved)
            return row;
    }
    return std::nullopt;
}

QVariantList PauseAdjustPresenter::rows() const
{
    QVariantList list;
    for (qsizetype i = 0; i < m_rowModel->count(); ++i)
        list.append(m_rowModel->record(i));
    return list;
}

QVariantList PauseAdjustPresenter::tiles() const
{
    QVariantList list;
    for (qsizetype i = 0; i < m_tileModel->count(); ++i)
        list.append(m_tileModel->record(i));
    return list;
}

bool PauseAdjustPresenter::isEmpty() const
{
    return m_rows.isEmpty();
}

bool PauseAdjustPresenter::stripScrolls() const
{
    return m_strip.size() > 7;
}

QString PauseAdjustPresenter::pausesFoundText() const
{
    return tr("%1 pauses found").arg(m_strip.size());
}

QString PauseAdjustPresenter::keptCutText() const
{
    const auto kept =
        std::count_if(m_strip.begin(), m_strip.end(), [](const auto &row) { return row.isKept; });
    return tr("%1 kept · %2 cut").arg(kept).arg(m_strip.size() - kept);
}

QString PauseAdjustPresenter::shortestText() const
{
    if (m_strip.isEmpty())
        return {};
    double shortest = m_strip.first().durationS();
    for (const PauseMapModel::PauseRow &row : m_strip)
        shortest = std::min(shortest, row.durationS());
    return support::formatSeconds(shortest);
}

bool PauseAdjustPresenter::hasSelection() const
{
    return selectedRow().has_value();
}

bool PauseAdjustPresenter::selectedKept() const
{
    const auto row = selectedRow();
    return row && row->isKept;
}

QString PauseAdjustPresenter::selectedKeepLabel() const
{
    return selectedKept() ? tr("kept") : tr("cut");
}

bool PauseAdjustPresenter::errorShown() const
{
    return m_model && m_model->lastError().has_value();
}

QString PauseAdjustPresenter::errorText() const
{
    return m_model ? m_model->lastErrorText() : QString();
}

bool PauseAdjustPresenter::bannerShown() const
{
    if (!m_model)
        return false;
    const auto guard = m_model->removedWordsGuard();
    return guard && !guard->autoKeptSpans.isEmpty();
}

QString PauseAdjustPresenter::bannerLabel() const
{
    return bannerShown() ? PauseRowText::bannerLabel(*m_model->removedWordsGuard()) : QString();
}

QVariantList PauseAdjustPresenter::bannerSpans() const
{
    return bannerShown() ? PauseRowText::bannerSpans(*m_model->removedWordsGuard()) : QVariantList();
}

void PauseAdjustPresenter::select(const QString &id)
{
    setSelectedPauseId(id);
}

void PauseAdjustPresenter::setKeep(const QString &id, bool keep)
{
    if (m_model && !id.isEmpty())
        m_model->setKeep(keep, id);
}

void PauseAdjustPresenter::setSelectedKeep(bool keep)
{
    const QString id = resolvedId();
    if (!id.isEmpty())
        setKeep(id, keep);
}

} // namespace lumvarde::cut
