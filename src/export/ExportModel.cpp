#include "export/ExportModel.h"

namespace lumvarde {

bool ExportModel::isSourceApprovalRefusal(const project::RenderErrorInfo &failure)
{
    return project::isSourceApprovalRefusal(failure);
}

} // namespace lumvarde
