#pragma once

#include "support/Property.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::assistant {

// What the model field shows for a model id being edited: a picker of the known ids with the
// current custom id as an extra entry and "Other model…" (the empty id) last, and a free-text
// field while no known id is chosen. Ids compare exactly, letter case included. The view labels
// each entry; the value lives in the settings. GUI thread.
class ModelFieldChoices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList candidates READ candidates WRITE setCandidates NOTIFY changed)
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY changed)
    // The picker's values in order; the last one, empty, is "Other model…".
    LUMVARDE_COMPUTED(QStringList, entries)
    LUMVARDE_COMPUTED(int, selectedIndex)
    Q_PROPERTY(bool hasPicker READ hasPicker NOTIFY changed)
    LUMVARDE_COMPUTED(bool, showsTextField)
    Q_PROPERTY(QString otherLabel READ otherLabel CONSTANT)

public:
    using QObject::QObject;

    [[nodiscard]] QStringList candidates() const { return m_candidates; }
    void setCandidates(const QStringList &candidates);
    [[nodiscard]] QString value() const { return m_value; }
    void setValue(const QString &value);

    [[nodiscard]] bool hasPicker() const { return !m_candidates.isEmpty(); }
    [[nodiscard]] static QString otherLabel();

Q_SIGNALS:
    void changed();

private:
    QStringList m_candidates;
    QString m_value;
};

} // namespace lumvarde::assistant
