/*
 * Hands out the last recorded export failure, except while the status is rendered.
 */
#include "project/Project.h"

namespace lumvarde::project {

std::optional<RenderErrorInfo> Project::failedExport() const
{
    if (status() == ProjectStatus::rendered)
        return std::nullopt;
    return state.lastRenderError;
}

} // namespace lumvarde::project
