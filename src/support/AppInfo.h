#pragma once

#include <QString>

namespace lumvarde {

// The one application identifier: logging subsystem, keychain service, single-instance socket.
inline constexpr char16_t kBundleIdentifier[] = u"org.lumvarde.Lumvarde";
inline constexpr char16_t kApplicationName[] = u"Lumvarde";

inline QString bundleIdentifier()
{
    return QString::fromUtf16(kBundleIdentifier);
}

} // namespace lumvarde
