/*
 * Fetches the model and settings from the form at each call instead of caching them; the form is
 * also the section's QObject parent and deletes it.
 */
#include "publish/PublishFormSection.h"

#include "publish/PublishViewModel.h"

namespace lumvarde::publish {

PublishFormSection::PublishFormSection(PublishViewModel *form) : QObject(form), m_form(form) {}

PublishModel *PublishFormSection::model() const
{
    return m_form->model();
}

preferences::Settings *PublishFormSection::settings() const
{
    return m_form->settings();
}

} // namespace lumvarde::publish

#include "moc_PublishFormSection.cpp"
