#pragma once

#include "execution/EngineRequest.h"

#include <optional>

namespace lumvarde::execution::requests {

// Stamps the approval of `approver` into the cut `edl` of the edit folder `editDir`, bound to the
// source video when one is given. The edit folder is always granted; the source as well when
// `grantSource` says so (sandboxed file access).
struct ApproveRequest
{
    QString edl;
    QString approver;
    QString editDir;
    std::optional<QString> source;
    bool grantSource = false;

    [[nodiscard]] EngineRequest request() const
    {
        using namespace Qt::StringLiterals;
        QStringList arguments{u"--edl"_s, edl, u"--approver"_s, approver};
        QStringList accessPaths{editDir};
        if (source) {
            arguments << u"--source"_s << *source;
            if (grantSource)
                accessPaths << *source;
        }
        return {EngineStep::approve, arguments, accessPaths, {}};
    }
};

} // namespace lumvarde::execution::requests
