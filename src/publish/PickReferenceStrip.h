#pragma once

#include "publish/PickSection.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace lumvarde::publish {

// The strip of published reference thumbnails and the button that loads the missing ones, as the pick
// keeps them.
class PickReferenceStrip : public PickSection
{
    Q_OBJECT
    Q_PROPERTY(QVariantList list READ list NOTIFY changed)
    Q_PROPERTY(bool loadVisible READ loadVisible NOTIFY changed)
    Q_PROPERTY(QString loadCaption READ loadCaption NOTIFY changed)

public:
    using PickSection::PickSection;

    [[nodiscard]] QVariantList list() const;
    [[nodiscard]] bool loadVisible() const;
    [[nodiscard]] QString loadCaption() const;
};

} // namespace lumvarde::publish
