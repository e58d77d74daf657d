#pragma once

#include "enums/Autonomy.h"
#include "execution/EngineRequest.h"
#include "support/TextTable.h"

namespace lumvarde::execution::requests {

// How freely the engine may decide for a project: the autonomy setting, recorded by its id.
using AutonomyLevel = enums::Autonomy::Level;

// Records the autonomy level in the project notes of `folder`.
struct ProjectAutonomyRequest
{
    QString folder;
    AutonomyLevel level = AutonomyLevel::standard;

    [[nodiscard]] EngineRequest request() const
    {
        using namespace Qt::StringLiterals;
        return {EngineStep::projectMd, {folder, u"--set-autonomy"_s, support::rawValue(level)}, {}, {}};
    }
};

} // namespace lumvarde::execution::requests
