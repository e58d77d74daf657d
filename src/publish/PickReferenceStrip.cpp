#include "publish/PickReferenceStrip.h"

#include "publish/ThumbnailPickViewModel.h"

namespace lumvarde::publish {

PickReferenceStrip::PickReferenceStrip(ThumbnailPickViewModel *pick) : QObject(pick), m_pick(pick) {}

QVariantList PickReferenceStrip::list() const
{
    return m_pick->references();
}

bool PickReferenceStrip::loadVisible() const
{
    return m_pick->loadReferencesVisible();
}

QString PickReferenceStrip::loadCaption() const
{
    return m_pick->loadReferencesCaption();
}

} // namespace lumvarde::publish
