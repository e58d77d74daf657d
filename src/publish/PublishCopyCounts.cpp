#include "publish/PublishCopyCounts.h"

#include "publish/PublishViewModel.h"

namespace lumvarde::publish {

PublishCopyCounts::PublishCopyCounts(PublishViewModel *form) : QObject(form), m_form(form) {}

int PublishCopyCounts::titleLength() const
{
    return m_form->titleLength();
}

int PublishCopyCounts::descriptionLength() const
{
    return m_form->descriptionLength();
}

int PublishCopyCounts::tagsLength() const
{
    return m_form->tagsLength();
}

bool PublishCopyCounts::hasLimitViolation() const
{
    return m_form->hasLimitViolation();
}

bool PublishCopyCounts::titleHasBrackets() const
{
    return m_form->titleHasBrackets();
}

bool PublishCopyCounts::descriptionHasBrackets() const
{
    return m_form->descriptionHasBrackets();
}

bool PublishCopyCounts::tagsHaveBrackets() const
{
    return m_form->tagsHaveBrackets();
}

} // namespace lumvarde::publish
