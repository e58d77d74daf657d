#include "publish/PublishAccountSection.h"

#include "publish/PublishViewModel.h"

namespace lumvarde::publish {

PublishAccountSection::PublishAccountSection(PublishViewModel *form) : QObject(form), m_form(form) {}

QString PublishAccountSection::status() const
{
    return m_form->accountStatus();
}

bool PublishAccountSection::connected() const
{
    return m_form->accountConnected();
}

bool PublishAccountSection::showPicker() const
{
    return m_form->showAccountPicker();
}

QStringList PublishAccountSection::names() const
{
    return m_form->accountNames();
}

int PublishAccountSection::index() const
{
    return m_form->accountIndex();
}

} // namespace lumvarde::publish
