#pragma once

#include "project/SandboxGrantStore.h"

namespace lumvarde::test {

// Grants of this test process only: in memory, direct.
inline project::SandboxGrantStore &testGrants()
{
    static project::SandboxGrantStore grants(project::SandboxAccessMode::direct, std::nullopt);
    return grants;
}

} // namespace lumvarde::test
