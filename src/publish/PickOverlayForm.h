#pragma once

#include "execution/FailureCard.h"
#include "publish/PickSection.h"
#include "support/Property.h"
#include "thumbnails/FaceAnalysis.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::publish {

// The text overlay form of the pick: its four fields, the notice of a reset, whether Apply may run, and the
// overlay run's status and failure. What it shows is the pick's own reading of the publishing model, so the
// logic stays in one place.
class PickOverlayForm : public lumvarde::publish::PickSection
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The thumbnail pick makes its overlay form")

public:
    // The overlay run as the form shows it.
    enum class Status { Idle, Running, Done, Failed };
    Q_ENUM(Status)

private:
    Q_PROPERTY(QString main READ main WRITE setMain NOTIFY changed)
    Q_PROPERTY(QString accent READ accent WRITE setAccent NOTIFY changed)
    Q_PROPERTY(QString badge READ badge WRITE setBadge NOTIFY changed)
    Q_PROPERTY(QString side READ side WRITE setSide NOTIFY changed)
    LUMVARDE_COMPUTED(QString, resetNotice)
    // Under the side picker: the headline's half of the picture covers the face; empty otherwise.
    LUMVARDE_COMPUTED(QString, sideWarning)
    LUMVARDE_COMPUTED(bool, applyEnabled)
    LUMVARDE_COMPUTED(lumvarde::publish::PickOverlayForm::Status, status)
    LUMVARDE_COMPUTED(lumvarde::execution::FailureCard, failure)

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

    // The warning for a text block on `side` ("left" or "right") of a picture whose face stands
    // at `face`: the text darkens and covers its whole half, so a face reaching a quarter of its
    // width into that half is covered.
    [[nodiscard]] static QString sideWarningFor(const QString &side,
                                                std::optional<thumbnails::FaceSpan> face);
};

} // namespace lumvarde::publish
