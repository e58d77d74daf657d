#pragma once

#include <QString>

namespace lumvarde::autocut {

// The panel's primary button while the project has no unfinished run.
struct JobsPrimaryControl
{
    enum class Action { proposeCut };
    Action action = Action::proposeCut;
    QString label;
    QString systemImage;
    bool isEnabled = true;

    [[nodiscard]] static JobsPrimaryControl resolve();
    friend bool operator==(const JobsPrimaryControl &, const JobsPrimaryControl &) = default;
};

} // namespace lumvarde::autocut
