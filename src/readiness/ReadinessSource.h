#pragma once

#include "readiness/ReadinessTypes.h"

#include <QObject>

namespace lumvarde::readiness {

// What readers of readiness verdicts (the automatic cut queue, the jobs panel) need: the current
// verdict of a check and a signal when one changes. The readiness model is the one the application
// runs; a reader's tests may set verdicts through a subclass of their own. GUI thread only.
class ReadinessSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] virtual ReadinessStatus status(ReadinessCheck check) const = 0;

Q_SIGNALS:
    // After a real change of the check's verdict.
    void statusChanged(lumvarde::readiness::ReadinessCheck check);
};

} // namespace lumvarde::readiness
