#pragma once

#include "project/Project.h"
#include "support/ActiveJobRegistry.h"
#include "support/Cancellation.h"
#include "support/EditFolder.h"

#include <QList>
#include <QString>

#include <optional>

namespace lumvarde::review {

// The identity of one review surface: the standardised edit folder and the recorded source path
// as stored. One identity keeps one set of review models; a relinked source or another folder
// gets a fresh set.
struct ReviewSurfaceKey
{
    // The folder at its standardised path (absolute, links resolved when it exists).
    support::EditFolder folder;
    QString sourcePath;

    // "/p/edit/T/" and "/p/edit/./T" give the same key.
    [[nodiscard]] static ReviewSurfaceKey of(const project::Project &project);

    friend bool operator==(const ReviewSurfaceKey &, const ReviewSurfaceKey &) = default;
};

class ReviewSurfaceLifecycle
{
public:
    // Cancels the pending suggestions task, then tells every model to cancel its jobs (running or
    // not) and returns how many had a job running; logs that count when it is above zero. Does not
    // wait for anything to stop.
    static int teardown(const QList<support::JobBearingSurfaceModel *> &models,
                        std::optional<support::CancellationToken> suggestionsTask = std::nullopt);
};

} // namespace lumvarde::review
