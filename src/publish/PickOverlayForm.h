#pragma once

#include "publish/PickSection.h"
#include "support/Property.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace lumvarde::publish {

// The text overlay form of the pick: its four fields, the notice of a reset, whether Apply may run, and the
// overlay run's status and failure. What it shows is the pick's own reading of the publishing model, so the
// logic stays in one place.
class PickOverlayForm : public lumvarde::publish::PickSection
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString main READ main WRITE setMain NOTIFY changed)
    Q_PROPERTY(QString accent READ accent WRITE setAccent NOTIFY changed)
    Q_PROPERTY(QString badge READ badge WRITE setBadge NOTIFY changed)
    Q_PROPERTY(QString side READ side WRITE setSide NOTIFY changed)
    LUMVARDE_COMPUTED(QString, resetNotice)
    LUMVARDE_COMPUTED(bool, applyEnabled)
    LUMVARDE_COMPUTED(QString, status)
    LUMVARDE_COMPUTED(QVariantMap, failure)

public:
    using PickSection::PickSection;

    [[nodiscard]] QString main() const;
    void setMain(const QString &value);
    [[nodiscard]] QString accent() const;
    void setAccent(const QString &value);
    [[nodiscard]] QString badge() const;
    void setBadge(const QString &value);
    [[nodiscard]] QString side() const;
    void setSide(const QString &value);
};

} // namespace lumvarde::publish
