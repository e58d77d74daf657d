/*
 * Derives what a model picker shows from two stored inputs, the known ids and the current value.
 * Entries, selection and text field are computed on each call, and both setters announce changes
 * through one shared signal.
 */
#include "assistant/ModelFieldChoices.h"
#include "support/Property.h"

#include <QCoreApplication>

namespace lumvarde::assistant {

void ModelFieldChoices::setCandidates(const QStringList &candidates)
{
    if (support::assignIfChanged(m_candidates, candidates))
        Q_EMIT changed();
}

void ModelFieldChoices::setValue(const QString &value)
{
    if (support::assignIfChanged(m_value, value))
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

// With candidates a and b and value c, the entries are a, b, c and the empty one, so the index is
// 2.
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

#include "moc_ModelFieldChoices.cpp"
