#pragma once

#include "project/ProjectState.h"
#include "support/EditFolder.h"

#include <QCoroTask>

#include <optional>

namespace lumvarde::project {
class ProjectStore;
}

namespace lumvarde::publish {

// Where the publish form's preferences (visibility, publish time, the youtube.md switch) are
// kept: in the project's sidecar, and, for a folder without one, for this session of the
// application (a sidecar made up here would name the rendered video as the project's source).
// GUI thread only; `store` must outlive the work.
class PublishPrefsStore
{
public:
    // The stored preferences, else those kept for this session; none without either. An
    // unreadable sidecar counts as none.
    static QCoro::Task<std::optional<project::PublishPrefs>> load(project::ProjectStore *store,
                                                                  support::EditFolder folder);
    // Keeps `prefs` for the session until the sidecar has them; writes only into an existing
    // sidecar. A store error is dropped: the next change saves again.
    static QCoro::Task<> save(project::ProjectStore *store, support::EditFolder folder,
                              project::PublishPrefs prefs);
};

} // namespace lumvarde::publish
