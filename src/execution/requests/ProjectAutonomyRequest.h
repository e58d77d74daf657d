#pragma once

#include "execution/EngineRequest.h"
#include "support/TextTable.h"

namespace lumvarde::execution::requests {

// How freely the engine may decide for a project.
enum class AutonomyLevel { conservative, standard, aggressive, automatic };
LUMVARDE_TEXT_TABLE(AutonomyLevel, {AutonomyLevel::conservative, "conservative"},
                    {AutonomyLevel::standard, "standard"}, {AutonomyLevel::aggressive, "aggressive"},
                    {AutonomyLevel::automatic, "auto"})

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
