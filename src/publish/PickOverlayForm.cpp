/*
 * Connects the overlay form to the pick and the publishing model and keeps no field values itself.
 * Text, side and notices are read from and written to the pick, while the status and failure come
 * from the model's overlay step, with idle and an empty card when there is no model. The one
 * calculation made here is how much of the face lies in the half that the text covers.
 */
#include "publish/PickOverlayForm.h"

#include "execution/EngineFailurePresentation.h"
#include "publish/ThumbnailPickViewModel.h"

#include <algorithm>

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

QString PickOverlayForm::sideWarning() const
{
    return sideWarningFor(side(), pick()->chosenFace());
}

QString PickOverlayForm::sideWarningFor(const QString &side, std::optional<thumbnails::FaceSpan> face)
{
    // Written as a negated comparison so that NaN edges are turned away along with a zero or
    // reversed width, which must not reach the division below.
    if (!face || !(face->right > face->left))
        return {};
    const double width = face->right - face->left;
    // The share of the face's width inside one half of the picture.
    const auto inHalf = [&](bool left) {
        const double from = left ? 0.0 : 0.5;
        const double to = left ? 0.5 : 1.0;
        // The overlap of two intervals, held at zero when the face lies wholly in the other half.
        // A face from 0.375 to 0.875 is 0.5 wide: the left half holds 0.125 / 0.5 = 0.25 of it,
        // the right half 0.75.
        return std::max(0.0, std::min(to, face->right) - std::max(from, face->left)) / width;
    };
    constexpr double kCovered = 0.25;
    // Any value but "right", an empty one included, is treated as left.
    const bool right = side == u"right"_s;
    // `inHalf` takes true for the left half, so `!right` names the text's half and `right` the
    // opposite one. The comparison is strict: a share of exactly 0.25 counts as covered.
    if (inHalf(!right) < kCovered)
        return {};
    // Advises the other side only when that half is clear. A face from 0.6 to 0.9 under text on
    // the right has no share on the left, so Left is suggested; the face from 0.375 to 0.875
    // reaches the last message with either side.
    if (inHalf(right) < kCovered) {
        return right ? ThumbnailPickViewModel::tr(
                           "The text on the right covers the face in this picture. Choose "
                           "Left to keep the face clear.")
                     : ThumbnailPickViewModel::tr(
                           "The text on the left covers the face in this picture. Choose "
                           "Right to keep the face clear.");
    }
    return ThumbnailPickViewModel::tr(
        "The face fills the middle of this picture: the text covers part of it on either side.");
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
    // Has no default, so a compiler that checks enum switches can point out a kind added later.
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

#include "moc_PickOverlayForm.cpp"
