#include "pauses/PauseAdjustPresenter.h"

#include "guards/ModelFollow.h"
#include "pauses/PauseRowText.h"
#include "support/ClockText.h"

using namespace Qt::StringLiterals;

namespace lumvarde::pauses {

void PauseAdjustPresenter::setModel(PauseMapModel *model)
{
    if (!guards::replaceModel(this, m_model, model))
        return;
    guards::followEditor(m_model.data(), this, &PauseAdjustPresenter::changed);
    Q_EMIT modelChanged();
    Q_EMIT changed();
}

void PauseAdjustPresenter::setSelectedPauseId(const QString &id)
{
    if (m_selectedPauseId == id)
        return;
    m_selectedPauseId = id;
    Q_EMIT changed();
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

QList<PauseMapModel::PauseRow> PauseAdjustPresenter::allRows() const
{
    return m_model ? m_model->pauses() : QList<PauseMapModel::PauseRow>();
}

QString PauseAdjustPresenter::resolvedId() const
{
    return resolvedSelection(m_selectedPauseId, stripRows(allRows()));
}

std::optional<PauseMapModel::PauseRow> PauseAdjustPresenter::selectedRow() const
{
    const QList<PauseMapModel::PauseRow> strip = stripRows(allRows());
    const QString resolved = resolvedSelection(m_selectedPauseId, strip);
    for (const PauseMapModel::PauseRow &row : strip) {
        if (row.id == resolved)
            return row;
    }
    return std::nullopt;
}

QVariantList PauseAdjustPresenter::rows() const
{
    const QString resolved = resolvedId();
    QVariantList list;
    for (const PauseMapModel::PauseRow &row : allRows()) {
        QVariantMap value = PauseRowText::row(row);
        value.insert(u"highlighted"_s, !resolved.isEmpty() && row.id == resolved);
        list.append(value);
    }
    return list;
}

QVariantList PauseAdjustPresenter::tiles() const
{
    const QString resolved = resolvedId();
    QVariantList list;
    for (const PauseMapModel::PauseRow &row : stripRows(allRows())) {
        const QString timecode = formatTimecode(row.startS);
        list.append(QVariantMap{
            {u"id"_s, row.id},
            {u"startS"_s, row.startS},
            {u"midS"_s, (row.startS + row.endS) / 2},
            {u"timecode"_s, timecode},
            {u"isKept"_s, row.isKept},
            {u"isSelected"_s, row.id == resolved},
            {u"hasRisk"_s, row.contentRisk.has_value()},
            {u"accessibleName"_s,
             tr("Pause %1, %2").arg(timecode, PauseRowText::reasonLabel(project::Reason::silence))},
            {u"accessibleValue"_s, row.isKept ? tr("kept") : tr("cut")},
        });
    }
    return list;
}

bool PauseAdjustPresenter::isEmpty() const
{
    return allRows().isEmpty();
}

bool PauseAdjustPresenter::stripScrolls() const
{
    return stripRows(allRows()).size() > 7;
}

QString PauseAdjustPresenter::pausesFoundText() const
{
    return tr("%1 pauses found").arg(stripRows(allRows()).size());
}

QString PauseAdjustPresenter::keptCutText() const
{
    const QList<PauseMapModel::PauseRow> strip = stripRows(allRows());
    const auto kept = std::count_if(strip.begin(), strip.end(), [](const auto &row) { return row.isKept; });
    return tr("%1 kept · %2 cut").arg(kept).arg(strip.size() - kept);
}

QString PauseAdjustPresenter::shortestText() const
{
    const QList<PauseMapModel::PauseRow> strip = stripRows(allRows());
    if (strip.isEmpty())
        return {};
    double shortest = strip.first().durationS();
    for (const PauseMapModel::PauseRow &row : strip)
        shortest = std::min(shortest, row.durationS());
    return formatSeconds(shortest);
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

} // namespace lumvarde::pauses
