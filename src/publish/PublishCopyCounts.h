#pragma once

#include "publish/PublishFormSection.h"
#include "support/Property.h"

#include <QStringList>
#include <QVariantMap>

namespace lumvarde::publish {

// The character counts of the copy fields and what YouTube would refuse in them.
class PublishCopyCounts : public lumvarde::publish::PublishFormSection
{
    Q_OBJECT
    QML_ANONYMOUS
    LUMVARDE_COMPUTED(int, titleLength)
    LUMVARDE_COMPUTED(int, descriptionLength)
    LUMVARDE_COMPUTED(int, tagsLength)
    LUMVARDE_COMPUTED(bool, hasLimitViolation)
    LUMVARDE_COMPUTED(bool, titleHasBrackets)
    LUMVARDE_COMPUTED(bool, descriptionHasBrackets)
    LUMVARDE_COMPUTED(bool, tagsHaveBrackets)
    // Why Publish is refused for the copy, naming the field; empty when YouTube would take it.
    LUMVARDE_COMPUTED(QString, refusal)

public:
    using PublishFormSection::PublishFormSection;
};

} // namespace lumvarde::publish
