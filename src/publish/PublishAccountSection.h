#pragma once

#include "publish/PublishFormSection.h"
#include "support/Property.h"

#include <QStringList>
#include <QVariantMap>

namespace lumvarde::publish {

// The account header and the channel picker of the publish form.
class PublishAccountSection : public lumvarde::publish::PublishFormSection
{
    Q_OBJECT
    QML_ANONYMOUS
    LUMVARDE_COMPUTED(QString, status)
    LUMVARDE_COMPUTED(bool, connected)
    LUMVARDE_COMPUTED(bool, showPicker)
    LUMVARDE_COMPUTED(QStringList, names)
    LUMVARDE_COMPUTED(int, index)

public:
    using PublishFormSection::PublishFormSection;
};

} // namespace lumvarde::publish
