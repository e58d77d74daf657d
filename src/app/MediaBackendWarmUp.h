#pragma once

#include <functional>
#include <thread>

namespace lumvarde::app {

// GStreamer, under the media players, scans every plugin it has into a registry the first time it
// starts for a user: seconds of loading libraries, and the first player would wait for it on the
// GUI thread. Made once the main window has drawn, so as not to compete with its first frame, this
// starts GStreamer on a thread of its own and the first player finds it ready; a player made
// before the warm-up is done waits only for what is left of it. The destructor waits for the
// thread.
class MediaBackendWarmUp
{
public:
    using Start = std::function<void()>;

    // Runs `start` (by default startGStreamer) on a thread of its own.
    explicit MediaBackendWarmUp(Start start = &MediaBackendWarmUp::startGStreamer);
    ~MediaBackendWarmUp();
    MediaBackendWarmUp(const MediaBackendWarmUp &) = delete;
    MediaBackendWarmUp &operator=(const MediaBackendWarmUp &) = delete;

    // Initialises the GStreamer library the media players use, when there is one, and loads the
    // plugins a player needs first, with the container and decoders of a recording. Safe
    // alongside the players' own initialisation.
    static void startGStreamer();

private:
    std::thread m_thread;
};

} // namespace lumvarde::app
