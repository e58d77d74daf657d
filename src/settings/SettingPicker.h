#pragma once

#include "support/Property.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace lumvarde::settings {

// A segmented picker over one stored setting: its labels in picker order, the lines of its
// information popover, the row of the stored value and the sentence under the picker. It reads
// and stores the setting through the functions it is made with and keeps nothing of its own; its
// maker announces changed() when the setting changes. GUI thread only.
class SettingPicker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings tab that shows it.")
    LUMVARDE_CONSTANT(QStringList, labels)
    LUMVARDE_CONSTANT(QVariantList, infoLines)
    // -1 while the stored value is none of the rows.
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY changed)
    LUMVARDE_COMPUTED(QString, blurb)

public:
    struct Binding
    {
        QStringList labels;
        // {lead, text} maps.
        QVariantList infoLines;
        // The row of the stored value.
        std::function<int()> index;
        // Stores the value of a row; asked only with a row the picker has.
        std::function<void(int)> choose;
        std::function<QString()> blurb;
    };

    explicit SettingPicker(Binding binding, QObject *parent = nullptr);

    [[nodiscard]] int index() const { return m_binding.index(); }
    // A row outside the labels is ignored.
    void setIndex(int index);

Q_SIGNALS:
    void changed();

private:
    Binding m_binding;
};

} // namespace lumvarde::settings
