#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::ui::stepper {

Q_NAMESPACE
QML_NAMED_ELEMENT(StepState)

// How one numbered step shows: behind the user (folded), where the user is (open), or not reached.
enum class StepState { Done, Active, Upcoming };
Q_ENUM_NS(StepState)

} // namespace lumvarde::ui::stepper
