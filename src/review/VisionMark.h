#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::review::cockpit {

Q_NAMESPACE
QML_NAMED_ELEMENT(VisionMark)

// The mark in the checkbox of the plan's vision check: switched off, planned for the next run,
// done by the last run, or skipped by it.
enum class VisionMark { Off, Planned, Checked, Skipped };
Q_ENUM_NS(VisionMark)

} // namespace lumvarde::review::cockpit
