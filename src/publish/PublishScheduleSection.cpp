/*
 * Turns the state of the model's publish-time step into the running, done and failure values the
 * schedule section shows, reading it afresh on each call and storing nothing.
 */
#include "publish/PublishScheduleSection.h"

#include "execution/EngineFailurePresentation.h"
#include "pipeline/FailureNoteValue.h"
#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "publish/PublishTexts.h"
#include "publish/PublishViewModel.h"

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

bool PublishScheduleSection::running() const
{
    return model() && model()->publishTime()->kind() == PublishModel::StepKind::Running;
}

bool PublishScheduleSection::done() const
{
    return model() && model()->publishTime()->kind() == PublishModel::StepKind::Done;
}

QVariantMap PublishScheduleSection::failure() const
{
    // Without a model, a failed step or an error the map stays empty, which stands for no failure
    // note. The error is dereferenced below, so this check must come first.
    if (!model() || model()->publishTime()->kind() != PublishModel::StepKind::Failed ||
        !model()->publishTime()->outcome().error())
        return {};
    return pipeline::failureNoteValue(model()->publishTime()->outcome().error()->presentation(
        execution::EngineFailureContext::PublishSchedule, true));
}

} // namespace lumvarde::publish
