#pragma once

#include "publish/PublishFormSection.h"
#include "support/Property.h"

#include <QStringList>
#include <QVariantMap>

namespace lumvarde::publish {

// The upload's outcome as the form shows it and what follows it: the progress row, the success row
// with the watch address, the status line after it, and the schedule-later section.
class PublishUploadSection : public lumvarde::publish::PublishFormSection
{
    Q_OBJECT
    QML_ANONYMOUS
    LUMVARDE_COMPUTED(QString, outcome)
    LUMVARDE_COMPUTED(QString, percentText)
    LUMVARDE_COMPUTED(double, progressValue)
    LUMVARDE_COMPUTED(QString, detail)
    LUMVARDE_COMPUTED(QString, watchURL)
    LUMVARDE_COMPUTED(QString, afterSuccess)
    LUMVARDE_COMPUTED(QString, statusIcon)
    LUMVARDE_COMPUTED(QString, statusText)
    // The schedule-later section: the change of the uploaded video's publish time.
    LUMVARDE_COMPUTED(bool, scheduleRunning)
    LUMVARDE_COMPUTED(bool, scheduleDone)
    LUMVARDE_COMPUTED(QVariantMap, scheduleFailure)

public:
    using PublishFormSection::PublishFormSection;
};

} // namespace lumvarde::publish
