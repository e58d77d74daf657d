#include "cut/AnomalyMapPresenter.h"

#include "cut/AnomalyRowText.h"
#include "cut/ModelFollow.h"
#include "support/ClockText.h"

namespace lumvarde::cut {

void AnomalyMapPresenter::setModel(AnomalyRowModel *model)
{
    if (!replaceModel(this, m_model, model))
        return;
    followEditor(m_model.data(), this, &AnomalyMapPresenter::changed);
    Q_EMIT modelChanged();
    Q_EMIT changed();
}

QString AnomalyMapPresenter::remainingText() const
{
    return support::formatTimecode(m_model ? m_model->remainingDurationS() : 0);
}

QString AnomalyMapPresenter::cutText() const
{
    return support::formatTimecode(m_model ? m_model->tiledCutDurationS() : 0);
}

QString AnomalyMapPresenter::totalText() const
{
    return support::formatTimecode(m_model ? m_model->remainingDurationS() + m_model->tiledCutDurationS()
                                           : 0);
}

bool AnomalyMapPresenter::errorShown() const
{
    return m_model && m_model->lastError().has_value();
}

QString AnomalyMapPresenter::errorText() const
{
    return m_model ? m_model->lastErrorText() : QString();
}

QVariantList AnomalyMapPresenter::rows() const
{
    QVariantList list;
    if (!m_model)
        return list;
    for (const AnomalyRowModel::AnomalyRow &row : m_model->anomalies())
        list.append(AnomalyRowText::row(row));
    return list;
}

bool AnomalyMapPresenter::isEmpty() const
{
    return !m_model || m_model->anomalies().isEmpty();
}

void AnomalyMapPresenter::setKeep(const QString &id, bool keep)
{
    if (m_model)
        m_model->setKeep(keep, id);
}

} // namespace lumvarde::cut
