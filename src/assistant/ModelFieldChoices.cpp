#include "assistant/ModelFieldChoices.h"

#include <QCoreApplication>

namespace lumvarde::assistant {

void ModelFieldChoices::setCandidates(const QStringList &candidates)
{
    if (m_candidates == candidates)
        return;
    m_candidates = candidates;
    Q_EMIT changed();
}

void ModelFieldChoices::setValue(const QString &value)
{
    if (m_value == value)
        return;
    m_value = value;
    Q_EMIT changed();
}

QStringList ModelFieldChoices::entries() const
{
    QStringList list = m_candidates;
    // The current custom id always shows as the selection.
    if (!m_value.isEmpty() && !m_candidates.contains(m_value))
        list.append(m_value);
    list.append(QString());
    return list;
}

int ModelFieldChoices::selectedIndex() const
{
    return int(entries().indexOf(m_value));
}

bool ModelFieldChoices::showsTextField() const
{
    return m_candidates.isEmpty() || m_value.isEmpty() || !m_candidates.contains(m_value);
}

QString ModelFieldChoices::otherLabel()
{
    return QCoreApplication::translate("ModelField", "Other model…", "Last entry of a model picker");
}

} // namespace lumvarde::assistant
