/*
 * Relays the pick's reference thumbnails and the state of their load button, keeping no copy that
 * could fall out of step.
 */
#include "publish/PickReferenceStrip.h"

#include "publish/ThumbnailPickViewModel.h"

namespace lumvarde::publish {

QVariantList PickReferenceStrip::list() const
{
    return pick()->references();
}

bool PickReferenceStrip::loadVisible() const
{
    return pick()->loadReferencesVisible();
}

QString PickReferenceStrip::loadCaption() const
{
    return pick()->loadReferencesCaption();
}

} // namespace lumvarde::publish

#include "moc_PickReferenceStrip.cpp"
