/*
 * Holds two storage keys and a translation helper that looks each text up under "ReadinessModel",
 * so every caller shares one translation context.
 */
#pragma once

#include <QCoreApplication>
#include <QString>

// Shared by the readiness model's sources.
namespace lumvarde::readiness::readinesstext {

inline constexpr char16_t engineGreenKey[] = u"readiness.engineGreenVersion";
inline constexpr char16_t assistantVerifiedKey[] = u"readiness.assistantVerified";

inline QString tr(const char *text)
{
    return QCoreApplication::translate("ReadinessModel", text);
}

} // namespace lumvarde::readiness::readinesstext
