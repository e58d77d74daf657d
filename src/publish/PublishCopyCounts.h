#pragma once

#include "publish/PublishFormSection.h"

#include <QStringList>
#include <QVariantMap>

namespace lumvarde::publish {

// The character counts of the copy fields and what YouTube would refuse in them.
class PublishCopyCounts : public PublishFormSection
{
    Q_OBJECT
    Q_PROPERTY(int titleLength READ titleLength NOTIFY changed)
    Q_PROPERTY(int descriptionLength READ descriptionLength NOTIFY changed)
    Q_PROPERTY(int tagsLength READ tagsLength NOTIFY changed)
    Q_PROPERTY(bool hasLimitViolation READ hasLimitViolation NOTIFY changed)
    Q_PROPERTY(bool titleHasBrackets READ titleHasBrackets NOTIFY changed)
    Q_PROPERTY(bool descriptionHasBrackets READ descriptionHasBrackets NOTIFY changed)
    Q_PROPERTY(bool tagsHaveBrackets READ tagsHaveBrackets NOTIFY changed)

public:
    using PublishFormSection::PublishFormSection;

    [[nodiscard]] int titleLength() const;
    [[nodiscard]] int descriptionLength() const;
    [[nodiscard]] int tagsLength() const;
    [[nodiscard]] bool hasLimitViolation() const;
    [[nodiscard]] bool titleHasBrackets() const;
    [[nodiscard]] bool descriptionHasBrackets() const;
    [[nodiscard]] bool tagsHaveBrackets() const;
};

} // namespace lumvarde::publish
