#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::readiness::checkmark {

Q_NAMESPACE
QML_NAMED_ELEMENT(CheckMark)

// The mark of one self-test row: the tool is ready (a tick in the accent colour), a required tool
// is missing (a cross in red), or an optional tool is missing (a dash in grey).
enum class CheckMark { Ready, Missing, OptionalMissing };
Q_ENUM_NS(CheckMark)

} // namespace lumvarde::readiness::checkmark
