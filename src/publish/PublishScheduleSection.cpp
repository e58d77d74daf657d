#include "publish/PublishScheduleSection.h"

#include "publish/PublishViewModel.h"

namespace lumvarde::publish {

PublishScheduleSection::PublishScheduleSection(PublishViewModel *form) : QObject(form), m_form(form) {}

bool PublishScheduleSection::running() const
{
    return m_form->scheduleRunning();
}

bool PublishScheduleSection::done() const
{
    return m_form->scheduleDone();
}

QVariantMap PublishScheduleSection::failure() const
{
    return m_form->scheduleFailure();
}

} // namespace lumvarde::publish
