#pragma once

#include "execution/EngineError.h"
#include "execution/Run.h"

#include <algorithm>
#include <initializer_list>

#include <optional>

namespace lumvarde::publish {

// Where one of the publish steps stands: a kind of its own (Idle and Failed among them) and the
// error of a failed run.
template <typename Kind> class PublishStepState
{
public:
    PublishStepState() = default;
    PublishStepState(Kind kind) : m_kind(kind) {}
    [[nodiscard]] static PublishStepState failed(execution::EngineError error)
    {
        PublishStepState state(Kind::Failed);
        state.m_error = std::move(error);
        return state;
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const std::optional<execution::EngineError> &error() const { return m_error; }
    friend bool operator==(const PublishStepState &, const PublishStepState &) = default;

private:
    Kind m_kind = Kind::Idle;
    std::optional<execution::EngineError> m_error;
};

// Replaces a step's outcome; false when it was that already.
template <typename Outcome> bool replaceOutcome(Outcome &current, const Outcome &next)
{
    if (current == next)
        return false;
    current = next;
    return true;
}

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
