#pragma once

#include "publish/PublishFormSection.h"

#include <QStringList>
#include <QVariantMap>

namespace lumvarde::publish {

// The upload's outcome as the form shows it and what follows it: the progress row, the success row
// with the watch address, the status line after it, and the schedule-later section.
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
    Q_PROPERTY(bool scheduleRunning READ scheduleRunning NOTIFY changed)
    Q_PROPERTY(bool scheduleDone READ scheduleDone NOTIFY changed)
    Q_PROPERTY(QVariantMap scheduleFailure READ scheduleFailure NOTIFY changed)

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
    // The schedule-later section: the change of the uploaded video's publish time.
    [[nodiscard]] bool scheduleRunning() const;
    [[nodiscard]] bool scheduleDone() const;
    [[nodiscard]] QVariantMap scheduleFailure() const;
};

} // namespace lumvarde::publish
