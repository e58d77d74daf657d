#include "publish/PickResults.h"

#include "publish/ThumbnailPickViewModel.h"

namespace lumvarde::publish {

PickResults::PickResults(ThumbnailPickViewModel *pick) : QObject(pick), m_pick(pick) {}

QString PickResults::runRow() const
{
    return m_pick->runRow();
}

QString PickResults::failedText() const
{
    return m_pick->failedText();
}

QString PickResults::skippedHeadline() const
{
    return m_pick->skippedHeadline();
}

QString PickResults::skippedDetail() const
{
    return m_pick->skippedDetail();
}

QVariantList PickResults::candidates() const
{
    return m_pick->candidates();
}

QString PickResults::safeModeThumbnail() const
{
    return m_pick->safeModeThumbnail();
}

QString PickResults::qualityLabel() const
{
    return m_pick->qualityLabel();
}

bool PickResults::qualityEmergency() const
{
    return m_pick->qualityEmergency();
}

QString PickResults::qualityAdvice() const
{
    return m_pick->qualityAdvice();
}

QStringList PickResults::warnings() const
{
    return m_pick->warnings();
}

bool PickResults::emergencyConfirmationNeeded() const
{
    return m_pick->emergencyConfirmationNeeded();
}

} // namespace lumvarde::publish
