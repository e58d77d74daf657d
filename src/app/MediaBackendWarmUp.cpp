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

namespace {

// GLib's list, as GStreamer hands its feature lists out.
struct GList
{
    void *data;
    GList *next;
    GList *prev;
};

// The first player also watches the machine's devices, which loads every device provider's plugin,
// and its automatic audio sink tries each audio sink in turn: each of those plugins would be
// loaded on the GUI thread while the player is made.
void loadFeatures(QLibrary &gstreamer)
{
    using ListProviders = GList *(*)(int);
    using ListElements = GList *(*)(quint64, int);
    using LoadFeature = void *(*)(void *);
    using FreeList = void (*)(GList *);
    using Unref = void (*)(void *);
    const auto providers = reinterpret_cast<ListProviders>(
        gstreamer.resolve("gst_device_provider_factory_list_get_device_providers"));
    const auto elements =
        reinterpret_cast<ListElements>(gstreamer.resolve("gst_element_factory_list_get_elements"));
    const auto loadFeature = reinterpret_cast<LoadFeature>(gstreamer.resolve("gst_plugin_feature_load"));
    const auto freeList = reinterpret_cast<FreeList>(gstreamer.resolve("gst_plugin_feature_list_free"));
    const auto unref = reinterpret_cast<Unref>(gstreamer.resolve("gst_object_unref"));
    if (!providers || !elements || !loadFeature || !freeList || !unref)
        return;
    constexpr int rankMarginal = 64;
    constexpr quint64 sink = quint64(1) << 2;
    constexpr quint64 audio = quint64(1) << 50;
    for (GList *list : {providers(rankMarginal), elements(sink | audio, rankMarginal)}) {
        for (const GList *item = list; item; item = item->next) {
            if (void *loaded = loadFeature(item->data))
                unref(loaded);
        }
        freeList(list);
    }
}

} // namespace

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
    // Then what the preview of a recording opens: the movie's container, its parsers and the
    // decoders. Their libraries take a tenth of a second of loading, which the first review shown
    // would otherwise pay on the player's threads just as it is drawn, on a small machine in the
    // drawing's way.
    for (const char *name : {"playback", "typefindfunctions", "autodetect", "app", "coreelements",
                             "audioconvert", "audioresample", "volume", "videoconvertscale", "videoconvert",
                             "videoscale", "isomp4", "videoparsersbad", "audioparsers", "libav"}) {
        if (void *plugin = load(name))
            unref(plugin);
    }
    loadFeatures(gstreamer);
    // The library stays loaded: the players use it for the rest of the run.
}

} // namespace lumvarde::app
