#include "settings/SettingPicker.h"

namespace lumvarde::settings {

SettingPicker::SettingPicker(Binding binding, QObject *parent)
    : QObject(parent), m_binding(std::move(binding))
{
}

void SettingPicker::setIndex(int index)
{
    if (index >= 0 && index < m_binding.labels.size())
        m_binding.choose(index);
}

} // namespace lumvarde::settings
