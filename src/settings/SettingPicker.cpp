/*
 * Passes the picker's reads and writes on to its binding; only the write is checked first.
 */
#include "settings/SettingPicker.h"

namespace lumvarde::settings {

SettingPicker::SettingPicker(Binding binding, QObject *parent)
    : QObject(parent), m_binding(std::move(binding))
{
}

QStringList SettingPicker::labels() const
{
    return m_binding.labels;
}

QVariantList SettingPicker::infoLines() const
{
    return m_binding.infoLines;
}

QString SettingPicker::blurb() const
{
    return m_binding.blurb();
}

void SettingPicker::setIndex(int index)
{
    // With three labels, rows 0 to 2 are stored, while -1 and 3 are dropped.
    if (index >= 0 && index < m_binding.labels.size())
        m_binding.choose(index);
}

} // namespace lumvarde::settings

#include "moc_SettingPicker.cpp"
