/*
 * Answers the form's questions about the title, description and tags by reading them from the
 * model at each call and handing them to PublishTexts; nothing is cached here. Counts, flags and
 * refusal therefore follow the texts as they stand when asked. Without a model the counts are 0,
 * the flags false and the refusal empty.
 */
#include "publish/PublishCopyCounts.h"

#include "execution/EngineFailurePresentation.h"
#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "publish/PublishTexts.h"
#include "publish/PublishViewModel.h"

using namespace Qt::StringLiterals;

namespace lumvarde::publish {

int PublishCopyCounts::titleLength() const
{
    return model() ? PublishTexts::graphemeCount(model()->title()) : 0;
}

int PublishCopyCounts::descriptionLength() const
{
    return model() ? PublishTexts::graphemeCount(model()->description()) : 0;
}

int PublishCopyCounts::tagsLength() const
{
    return model() ? PublishTexts::tagsLength(model()->tags()) : 0;
}

bool PublishCopyCounts::hasLimitViolation() const
{
    return model() &&
           PublishTexts::hasLimitViolation(model()->title(), model()->description(), model()->tags());
}

bool PublishCopyCounts::titleHasBrackets() const
{
    return model() && PublishTexts::hasAngleBrackets(model()->title());
}

bool PublishCopyCounts::descriptionHasBrackets() const
{
    return model() && PublishTexts::hasAngleBrackets(model()->description());
}

bool PublishCopyCounts::tagsHaveBrackets() const
{
    return model() && PublishTexts::anyHasAngleBrackets(model()->tags());
}

QString PublishCopyCounts::refusal() const
{
    if (!model())
        return {};
    // An absent refusal becomes an empty string, since the property is a plain QString.
    return PublishTexts::copyRefusal(model()->title(), model()->description(), model()->tags())
        .value_or(QString());
}

} // namespace lumvarde::publish

#include "moc_PublishCopyCounts.cpp"
