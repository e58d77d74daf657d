/*
 * Works out what the form shows of an upload from the publish model, afresh at each read and with
 * nothing kept here. Without a model the getters give their empty values: no row, 0 percent, empty
 * text. outcome picks the row, afterSuccess builds on it, and the schedule getters read the
 * separate run that changes the publish time.
 */
#include "publish/PublishUploadSection.h"

#include "execution/EngineFailurePresentation.h"
#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "publish/PublishTexts.h"
#include "publish/PublishViewModel.h"

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

PublishUploadSection::Outcome PublishUploadSection::outcome() const
{
    if (!model())
        return Outcome::None;
    const PublishModel::State &state = model()->state();
    if (state.kind() == PublishModel::StateKind::Uploading)
        return Outcome::Progress;
    // A finished upload without a watch address counts as None, so neither the success row nor
    // anything after it shows.
    if (state.kind() == PublishModel::StateKind::Done && state.watchURL())
        return Outcome::Success;
    return Outcome::None;
}

QString PublishUploadSection::percentText() const
{
    // Rounded for reading, while progressValue keeps the fraction: at 42.5 the text says 43% and
    // the bar stands at 42.5.
    return PublishTexts::percentText(model() ? model()->upload()->percent() : 0);
}

double PublishUploadSection::progressValue() const
{
    return PublishTexts::clampedPercent(model() ? model()->upload()->percent() : 0);
}

QString PublishUploadSection::detail() const
{
    return model() ? model()->uploadDetail().value_or(QString()) : QString();
}

QString PublishUploadSection::watchURL() const
{
    if (!model() || !model()->state().watchURL())
        return {};
    return model()->state().watchURL()->toString();
}

PublishUploadSection::AfterSuccess PublishUploadSection::afterSuccess() const
{
    // Success implies a model, which is why the lines below use it unchecked.
    if (outcome() != Outcome::Success)
        return AfterSuccess::None;
    // The schedule section needs the video's ID, since setSchedule does nothing without one. A
    // schedulable video with no ID falls to Status, where icon and text are both empty.
    if (model()->upload()->video().id &&
        model()->postUploadVisibility().kind() == PostUploadVisibility::Kind::schedulable)
        return AfterSuccess::Schedule;
    return AfterSuccess::Status;
}

QString PublishUploadSection::statusIcon() const
{
    if (!model())
        return {};
    switch (model()->postUploadVisibility().kind()) {
    case PostUploadVisibility::Kind::publicSince:
        return u"globe"_s;
    case PostUploadVisibility::Kind::unlistedSince:
        return u"link"_s;
    case PostUploadVisibility::Kind::schedulable:
        break;
    }
    return {};
}

QString PublishUploadSection::statusText() const
{
    if (!model())
        return {};
    const PostUploadVisibility visibility = model()->postUploadVisibility();
    const QString date = visibility.date() ? PublishTexts::statusDate(*visibility.date()) : QString();
    switch (visibility.kind()) {
    case PostUploadVisibility::Kind::publicSince:
        // Looked up under PublishViewModel's translation context; this class's own tr would search
        // another one.
        return PublishViewModel::tr("Public since %1").arg(date);
    case PostUploadVisibility::Kind::unlistedSince:
        return PublishViewModel::tr("Unlisted since %1").arg(date);
    case PostUploadVisibility::Kind::schedulable:
        break;
    }
    return {};
}

bool PublishUploadSection::scheduleRunning() const
{
    return model() && model()->publishTime()->kind() == PublishModel::StepKind::Running;
}

bool PublishUploadSection::scheduleDone() const
{
    return model() && model()->publishTime()->kind() == PublishModel::StepKind::Done;
}

execution::FailureCard PublishUploadSection::scheduleFailure() const
{
    return model() ? model()->publishTime()->failureNote(execution::EngineFailureContext::PublishSchedule)
                   : execution::FailureCard();
}

} // namespace lumvarde::publish

#include "moc_PublishUploadSection.cpp"
