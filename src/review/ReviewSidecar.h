#pragma once

#include "project/ProjectStore.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace lumvarde::review {

// What a review keeps of its cut in project.app.json: whether there is a cut, its approval and
// the project status the folder gives, and, after a new cut, no failed export recorded before it.
class ReviewSidecar
{
public:
    // Brings `state` to what the folder `editDir` holds now. Refuses ("unchanged") when nothing
    // would change, and when the cut does not read.
    [[nodiscard]] static std::optional<project::ProjectChangeError>
    update(project::ProjectState &state, const QString &editDir, bool cutChanged);
    // The same change through the store's own worker, in turn with every other change of the
    // sidecar; unchanged values write nothing.
    static QCoro::Task<> record(project::ProjectStore &store, QString editDir, bool cutChanged);
};

} // namespace lumvarde::review
