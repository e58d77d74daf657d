#pragma once

#include "readiness/ReadinessModel.h"

#include <QMetaType>

// The readiness values the tests carry in QVariant and QSignalSpy.
Q_DECLARE_METATYPE(lumvarde::readiness::ReadinessStatus)
Q_DECLARE_METATYPE(lumvarde::readiness::FixAction)
