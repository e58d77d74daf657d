/*
 * Maps each kind of realtime audio failure to a string literal, so the pointer stays valid and
 * what() allocates nothing.
 */
#include "voice/RealtimeAudioIO.h"

namespace lumvarde::voice {

const char *RealtimeAudioError::what() const noexcept
{
    switch (m_kind) {
    case Kind::permissionDenied:
        return "permissionDenied";
    case Kind::unavailable:
        return "unavailable";
    case Kind::engineStart:
        return "engineStart";
    case Kind::convert:
        return "convert";
    }
    return "realtime audio error";
}

} // namespace lumvarde::voice
