#pragma once

#include "publish/PublishFormSection.h"

#include <QStringList>
#include <QVariantMap>

namespace lumvarde::publish {

// The account header and the channel picker of the publish form.
class PublishAccountSection : public PublishFormSection
{
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(bool showPicker READ showPicker NOTIFY changed)
    Q_PROPERTY(QStringList names READ names NOTIFY changed)
    Q_PROPERTY(int index READ index NOTIFY changed)

public:
    using PublishFormSection::PublishFormSection;

    [[nodiscard]] QString status() const;
    [[nodiscard]] bool connected() const;
    [[nodiscard]] bool showPicker() const;
    [[nodiscard]] QStringList names() const;
    [[nodiscard]] int index() const;
};

} // namespace lumvarde::publish
