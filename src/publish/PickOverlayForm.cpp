#include "publish/PickOverlayForm.h"

#include "publish/ThumbnailPickViewModel.h"

namespace lumvarde::publish {

PickOverlayForm::PickOverlayForm(ThumbnailPickViewModel *pick) : QObject(pick), m_pick(pick) {}

QString PickOverlayForm::main() const
{
    return m_pick->overlayMain();
}

void PickOverlayForm::setMain(const QString &value)
{
    m_pick->setOverlayMain(value);
}

QString PickOverlayForm::accent() const
{
    return m_pick->overlayAccent();
}

void PickOverlayForm::setAccent(const QString &value)
{
    m_pick->setOverlayAccent(value);
}

QString PickOverlayForm::badge() const
{
    return m_pick->overlayBadge();
}

void PickOverlayForm::setBadge(const QString &value)
{
    m_pick->setOverlayBadge(value);
}

QString PickOverlayForm::side() const
{
    return m_pick->overlaySide();
}

void PickOverlayForm::setSide(const QString &value)
{
    m_pick->setOverlaySide(value);
}

QString PickOverlayForm::resetNotice() const
{
    return m_pick->overlayResetNotice();
}

bool PickOverlayForm::applyEnabled() const
{
    return m_pick->applyEnabled();
}

QString PickOverlayForm::status() const
{
    return m_pick->composeStatus();
}

QVariantMap PickOverlayForm::failure() const
{
    return m_pick->composeFailure();
}

} // namespace lumvarde::publish
