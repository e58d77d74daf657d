#pragma once

#include "execution/EngineError.h"
#include "execution/Run.h"
#include "execution/RunState.h"

#include <algorithm>
#include <initializer_list>

#include <optional>

namespace lumvarde::publish {

// Where one of the publish steps stands: a kind of its own (Idle and Failed among them) and the
// error of a failed run.
template <typename Kind> using PublishStepState = execution::RunState<Kind>;

// Moves the run that follows a step along with the step's new kind: a failure fails it with the
// error's text, a kind among `settled` ends a running one as succeeded, a kind among `released`
// lets a running one go without an outcome (a refusal, a cancellation).
template <typename Kind>
void followStep(execution::Run &run, Kind kind, const std::optional<execution::EngineError> &error,
                std::initializer_list<Kind> settled, std::initializer_list<Kind> released)
{
    const auto among = [kind](std::initializer_list<Kind> kinds) {
        return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    };
    if (kind == Kind::Failed)
        run.fail(error ? error->description() : QString());
    else if (run.isRunning() && among(settled))
        run.succeed();
    else if (run.isRunning() && among(released))
        run.reset();
}

} // namespace lumvarde::publish
