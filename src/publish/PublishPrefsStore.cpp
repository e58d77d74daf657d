#include "publish/PublishPrefsStore.h"

#include "project/ProjectStore.h"
#include "support/Paths.h"

#include <QHash>

#include <QCoroFuture>

namespace lumvarde::publish {

namespace {

// Keyed by the canonical folder path.
QHash<QString, project::PublishPrefs> &sessionPrefs()
{
    static QHash<QString, project::PublishPrefs> prefs;
    return prefs;
}

project::ProjectStore::Change publishPrefsChange(const project::PublishPrefs &prefs)
{
    return [prefs](project::ProjectState &state) -> std::optional<project::ProjectChangeError> {
        state.publishPrefs = prefs;
        return std::nullopt;
    };
}

} // namespace

QCoro::Task<std::optional<project::PublishPrefs>> PublishPrefsStore::load(project::ProjectStore *store,
                                                                          support::EditFolder folder)
{
    auto reading = store->readSidecar(folder.path());
    const auto read = co_await reading;
    if (read.ok() && read.value() && read.value()->publishPrefs)
        co_return read.value()->publishPrefs;
    const auto kept = sessionPrefs().constFind(support::paths::canonicalFolderPath(folder.path()));
    if (kept != sessionPrefs().cend())
        co_return *kept;
    co_return std::nullopt;
}

QCoro::Task<> PublishPrefsStore::save(project::ProjectStore *store, support::EditFolder folder,
                                      project::PublishPrefs prefs)
{
    const QString key = folder.key();
    // Held for the session until the sidecar has them, so a folder without one keeps them too.
    sessionPrefs().insert(key, prefs);
    // Without a starting record the store writes only into an existing sidecar.
    auto writing = store->mutate(folder.path(), std::nullopt, publishPrefsChange(prefs));
    const auto written = co_await writing;
    if (written.ok() && written.value()) {
        const auto kept = sessionPrefs().constFind(key);
        if (kept != sessionPrefs().cend() && *kept == prefs)
            sessionPrefs().erase(kept);
    }
}

} // namespace lumvarde::publish
