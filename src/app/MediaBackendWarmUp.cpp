#include "app/MediaBackendWarmUp.h"

#include "support/Log.h"

#include <QLibrary>

namespace lumvarde::app {

MediaBackendWarmUp::MediaBackendWarmUp(Start start) : m_thread(std::move(start)) {}

MediaBackendWarmUp::~MediaBackendWarmUp()
{
    if (m_thread.joinable())
        m_thread.join();
}

void MediaBackendWarmUp::startGStreamer()
{
    // The library the media plugin links; looked up at run time, so a build without it still runs.
    QLibrary gstreamer(QStringLiteral("gstreamer-1.0"), 0);
    using InitCheck = int (*)(int *, char ***, void **);
    using LoadByName = void *(*)(const char *);
    using Unref = void (*)(void *);
    const auto initCheck = reinterpret_cast<InitCheck>(gstreamer.resolve("gst_init_check"));
    if (!initCheck) {
        qCDebug(Log::app) << "no GStreamer to start ahead:" << gstreamer.errorString();
        return;
    }
    if (!initCheck(nullptr, nullptr, nullptr)) {
        qCWarning(Log::app) << "GStreamer could not be started ahead of the media players";
        return;
    }
    // What a player builds first: its pipeline, the type finder and the automatic sinks.
    const auto load = reinterpret_cast<LoadByName>(gstreamer.resolve("gst_plugin_load_by_name"));
    const auto unref = reinterpret_cast<Unref>(gstreamer.resolve("gst_object_unref"));
    if (!load || !unref)
        return;
    for (const char *name : {"playback", "typefindfunctions", "autodetect", "app", "audioconvert",
                             "audioresample", "volume", "videoconvertscale", "videoconvert", "videoscale"}) {
        if (void *plugin = load(name))
            unref(plugin);
    }
    // The library stays loaded: the players use it for the rest of the run.
}

} // namespace lumvarde::app
