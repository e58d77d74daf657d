#pragma once

#include <QString>

namespace lumvarde::support {

// The one application identifier: logging subsystem, keychain service, single-instance socket.
inline constexpr char16_t kBundleIdentifier[] = u"org.lumvarde.Lumvarde";
inline constexpr char16_t kApplicationName[] = u"Lumvarde";

inline QString bundleIdentifier()
{
    return QString::fromUtf16(kBundleIdentifier);
}

// This build's version ("0.1.0"), compiled in: it names the build wherever the application records
// itself (approver stamps, crash logs), whether or not the running program set it on its
// QCoreApplication.
[[nodiscard]] QString applicationVersion();

} // namespace lumvarde::support
