#pragma once

#include "publish/PickSection.h"
#include "support/Property.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace lumvarde::publish {

// The strip of published reference thumbnails and the button that loads the missing ones, as the pick
// keeps them.
class PickReferenceStrip : public lumvarde::publish::PickSection
{
    Q_OBJECT
    QML_ANONYMOUS
    LUMVARDE_COMPUTED(QVariantList, list)
    LUMVARDE_COMPUTED(bool, loadVisible)
    LUMVARDE_COMPUTED(QString, loadCaption)

public:
    using PickSection::PickSection;
};

} // namespace lumvarde::publish
