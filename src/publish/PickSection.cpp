/*
 * Ties a form part to the pick that owns it as QObject parent and supplies its model.
 */
#include "publish/PickSection.h"

#include "publish/ThumbnailPickViewModel.h"

namespace lumvarde::publish {

PickSection::PickSection(ThumbnailPickViewModel *pick) : QObject(pick), m_pick(pick) {}

PublishModel *PickSection::model() const
{
    return m_pick->model();
}

} // namespace lumvarde::publish

#include "moc_PickSection.cpp"
