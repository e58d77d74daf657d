#pragma once

#include "cut/JudgeModel.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumvarde::autocut {

// Another assistant the user allowed, standing in for the chosen one for the vision check.
class VisionFallback
{
public:
    virtual ~VisionFallback() = default;
    // Whether some other allowed assistant may receive frames at all.
    [[nodiscard]] virtual bool mayFallBack() const = 0;
    // The stand-in assistant, or none. `isCurrent` answers whether the asker still wants it.
    // May throw; a throw counts as none.
    [[nodiscard]] virtual QCoro::Task<std::optional<cut::VisionResolution>>
    resolve(std::function<bool()> isCurrent) = 0;
};

} // namespace lumvarde::autocut
