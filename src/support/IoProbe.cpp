/*
 * Passes reports of slow work to one replaceable listener, with an atomic flag in front so that
 * reports skip the mutex while nobody listens.
 */
#include "support/IoProbe.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace lumvarde::support::IoProbe {

namespace {

std::mutex g_mutex;
std::shared_ptr<const Listener> g_listener;
std::atomic<bool> g_listening{false};

} // namespace

void setListener(Listener listener)
{
    const std::lock_guard lock(g_mutex);
    g_listener = listener ? std::make_shared<const Listener>(std::move(listener)) : nullptr;
    g_listening.store(g_listener != nullptr, std::memory_order_release);
}

void report(Kind kind, const QString &subject)
{
    if (!g_listening.load(std::memory_order_acquire))
        return;
    std::shared_ptr<const Listener> listener;
    {
        const std::lock_guard lock(g_mutex);
        // This copy keeps the listener alive if another thread replaces it meanwhile, and calling
        // it unlocked lets it use setListener itself.
        listener = g_listener;
    }
    if (listener)
        (*listener)(kind, subject);
}

} // namespace lumvarde::support::IoProbe
