#pragma once

#include "project/ProjectState.h"

namespace lumvarde {

// Turns an approved cut into delivery files and keeps the last failed step in the project's
// sidecar.
class ExportModel
{
public:
    // Whether a stored failure is the render step refusing a source that is not the clip the cut
    // was approved for: the last non-empty line of its error tail says so. Such a failure is
    // cleared once the project points at another source file; any other failure stays.
    [[nodiscard]] static bool isSourceApprovalRefusal(const project::RenderErrorInfo &failure);
};

} // namespace lumvarde
