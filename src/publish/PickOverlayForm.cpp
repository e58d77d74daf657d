#include "publish/PickOverlayForm.h"

#include "execution/EngineFailurePresentation.h"
#include "publish/ThumbnailPickViewModel.h"

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

QString PickOverlayForm::main() const
{
    return pick()->overlayMain();
}

void PickOverlayForm::setMain(const QString &value)
{
    pick()->setOverlayMain(value);
}

QString PickOverlayForm::accent() const
{
    return pick()->overlayAccent();
}

void PickOverlayForm::setAccent(const QString &value)
{
    pick()->setOverlayAccent(value);
}

QString PickOverlayForm::badge() const
{
    return pick()->overlayBadge();
}

void PickOverlayForm::setBadge(const QString &value)
{
    pick()->setOverlayBadge(value);
}

QString PickOverlayForm::side() const
{
    return pick()->overlaySide();
}

void PickOverlayForm::setSide(const QString &value)
{
    pick()->setOverlaySide(value);
}

QString PickOverlayForm::resetNotice() const
{
    return pick()->overlayResetNotice();
}

bool PickOverlayForm::applyEnabled() const
{
    return pick()->applyEnabled();
}

PickOverlayForm::Status PickOverlayForm::status() const
{
    if (!model())
        return Status::Idle;
    switch (model()->overlay()->kind()) {
    case PublishModel::StepKind::Running:
        return Status::Running;
    case PublishModel::StepKind::Done:
        return Status::Done;
    case PublishModel::StepKind::Failed:
        return Status::Failed;
    case PublishModel::StepKind::Idle:
        break;
    }
    return Status::Idle;
}

execution::FailureCard PickOverlayForm::failure() const
{
    return model() ? model()->overlay()->failureNote(execution::EngineFailureContext::ThumbnailText)
                   : execution::FailureCard();
}

} // namespace lumvarde::publish
