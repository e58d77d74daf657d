#pragma once

#include "publish/PublishFormSection.h"

#include <QStringList>
#include <QVariantMap>

namespace lumvarde::publish {

// The upload's outcome as the form shows it: the progress row, the success row with the watch address, and
// the status line after it.
class PublishUploadSection : public PublishFormSection
{
    Q_OBJECT
    Q_PROPERTY(QString outcome READ outcome NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QString watchURL READ watchURL NOTIFY changed)
    Q_PROPERTY(QString afterSuccess READ afterSuccess NOTIFY changed)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)

public:
    using PublishFormSection::PublishFormSection;

    [[nodiscard]] QString outcome() const;
    [[nodiscard]] QString percentText() const;
    [[nodiscard]] double progressValue() const;
    [[nodiscard]] QString detail() const;
    [[nodiscard]] QString watchURL() const;
    [[nodiscard]] QString afterSuccess() const;
    [[nodiscard]] QString statusIcon() const;
    [[nodiscard]] QString statusText() const;
};

} // namespace lumvarde::publish
