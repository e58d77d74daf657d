/*
 * Builds the key that tells review surfaces apart and stops the work of a surface that goes away.
 * teardown cancels the suggestions first, then the models in list order, skipping null entries.
 */
#include "review/ReviewSurfaceLifecycle.h"

#include "support/Log.h"

namespace lumvarde::review {

ReviewSurfaceKey ReviewSurfaceKey::of(const project::Project &project)
{
    return {support::EditFolder(project.editFolder().key()), project.sourcePath()};
}

int ReviewSurfaceLifecycle::teardown(const QList<support::JobBearingSurfaceModel *> &models,
                                     std::optional<support::CancellationToken> suggestionsTask)
{
    if (suggestionsTask)
        suggestionsTask->cancel();
    int running = 0;
    for (support::JobBearingSurfaceModel *model : models) {
        if (!model)
            continue;
        // Asked before the cancel, which may already end the job and so lose it from the count.
        if (model->hasRunningJob())
            ++running;
        model->cancelRunningJobs();
    }
    if (running > 0)
        qCInfo(Log::app()).noquote()
            << QStringLiteral("review surface teardown cancelled %1 running job(s)").arg(running);
    return running;
}

} // namespace lumvarde::review
