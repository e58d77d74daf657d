#include "publish/PublishUploadSection.h"

#include "publish/PublishViewModel.h"

namespace lumvarde::publish {

PublishUploadSection::PublishUploadSection(PublishViewModel *form) : QObject(form), m_form(form) {}

QString PublishUploadSection::outcome() const
{
    return m_form->outcome();
}

QString PublishUploadSection::percentText() const
{
    return m_form->percentText();
}

double PublishUploadSection::progressValue() const
{
    return m_form->progressValue();
}

QString PublishUploadSection::detail() const
{
    return m_form->uploadDetail();
}

QString PublishUploadSection::watchURL() const
{
    return m_form->watchURL();
}

QString PublishUploadSection::afterSuccess() const
{
    return m_form->afterSuccess();
}

QString PublishUploadSection::statusIcon() const
{
    return m_form->statusIcon();
}

QString PublishUploadSection::statusText() const
{
    return m_form->statusText();
}

} // namespace lumvarde::publish
