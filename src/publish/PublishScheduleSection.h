#pragma once

#include "publish/PublishFormSection.h"

#include <QStringList>
#include <QVariantMap>

namespace lumvarde::publish {

// The schedule-later section: the change of the uploaded video's publish time as the form shows it.
class PublishScheduleSection : public PublishFormSection
{
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool done READ done NOTIFY changed)
    Q_PROPERTY(QVariantMap failure READ failure NOTIFY changed)

public:
    using PublishFormSection::PublishFormSection;

    [[nodiscard]] bool running() const;
    [[nodiscard]] bool done() const;
    [[nodiscard]] QVariantMap failure() const;
};

} // namespace lumvarde::publish
