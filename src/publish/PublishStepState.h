#pragma once

#include "execution/EngineError.h"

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

} // namespace lumvarde::publish
