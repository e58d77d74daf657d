#pragma once

#include "execution/FailureCard.h"
#include "publish/PublishFormSection.h"
#include "support/Property.h"

#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::publish {

// The upload's outcome as the form shows it and what follows it: the progress row, the success row
// with the watch address, the status line after it, and the schedule-later section.
class PublishUploadSection : public lumvarde::publish::PublishFormSection
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The upload form makes its upload section")
    // Both enums have a None: QML names their values with the enum (Outcome.None).
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

public:
    // The row the upload's outcome shows: none, the progress row or the success row.
    enum class Outcome { None, Progress, Success };
    Q_ENUM(Outcome)
    // What follows a success: the schedule-later section or the status line.
    enum class AfterSuccess { None, Schedule, Status };
    Q_ENUM(AfterSuccess)

private:
    LUMVARDE_COMPUTED(lumvarde::publish::PublishUploadSection::Outcome, outcome)
    LUMVARDE_COMPUTED(QString, percentText)
    LUMVARDE_COMPUTED(double, progressValue)
    LUMVARDE_COMPUTED(QString, detail)
    LUMVARDE_COMPUTED(QString, watchURL)
    LUMVARDE_COMPUTED(lumvarde::publish::PublishUploadSection::AfterSuccess, afterSuccess)
    LUMVARDE_COMPUTED(QString, statusIcon)
    LUMVARDE_COMPUTED(QString, statusText)
    // The schedule-later section: the change of the uploaded video's publish time.
    LUMVARDE_COMPUTED(bool, scheduleRunning)
    LUMVARDE_COMPUTED(bool, scheduleDone)
    LUMVARDE_COMPUTED(lumvarde::execution::FailureCard, scheduleFailure)

public:
    using PublishFormSection::PublishFormSection;
};

} // namespace lumvarde::publish
