#pragma once

#include "execution/EngineError.h"

#include <QString>

#include <optional>
#include <utility>

namespace lumvarde::cut {

// The state of a model that runs engine steps, over the model's own kinds: a failure carries the
// engine's error, a skip (for the kinds that have one) the text saying why. Two failures are the
// same when their errors say the same, whatever else the errors carry.
template <typename Kind> class RunState
{
public:
    RunState() = default; // idle
    // A state of the model's own kinds that carries nothing.
    [[nodiscard]] static RunState of(Kind kind) { return RunState(kind); }
    [[nodiscard]] static RunState idle() { return RunState(Kind::Idle); }
    [[nodiscard]] static RunState running() { return RunState(Kind::Running); }
    [[nodiscard]] static RunState succeeded() { return RunState(Kind::Succeeded); }
    [[nodiscard]] static RunState skipped(QString reason)
    {
        RunState state(Kind::Skipped);
        state.m_reason = std::move(reason);
        return state;
    }
    [[nodiscard]] static RunState failed(execution::EngineError error)
    {
        RunState state(Kind::Failed);
        state.m_error = std::move(error);
        return state;
    }
    [[nodiscard]] Kind kind() const { return m_kind; }
    // The skip's text; empty for the other kinds.
    [[nodiscard]] const QString &reason() const { return m_reason; }
    [[nodiscard]] const std::optional<execution::EngineError> &error() const { return m_error; }
    friend bool operator==(const RunState &a, const RunState &b)
    {
        if (a.m_kind != b.m_kind || a.m_reason != b.m_reason ||
            a.m_error.has_value() != b.m_error.has_value())
            return false;
        return !a.m_error || a.m_error->value() == b.m_error->value();
    }

private:
    explicit RunState(Kind kind) : m_kind(kind) {}
    Kind m_kind = Kind::Idle;
    QString m_reason;
    std::optional<execution::EngineError> m_error;
};

} // namespace lumvarde::cut
