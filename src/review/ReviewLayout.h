#pragma once

#include <algorithm>

namespace lumvarde::review {

// Where the review column and the Copilot panel sit for the width offered to the screen.
struct ReviewLayout
{
    static constexpr double narrowBelow = 960;
    static constexpr double sideCopilotWidth = 320;
    [[nodiscard]] static bool isNarrow(double width) { return width < narrowBelow; }
    // The floating panel of a narrow screen: 42 % of the width, held to 260 ... 340.
    [[nodiscard]] static double floatingCopilotWidth(double width)
    {
        return std::clamp(width * 0.42, 260.0, 340.0);
    }
};

} // namespace lumvarde::review
