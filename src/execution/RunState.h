#pragma once

#include "execution/EngineError.h"

#include <QString>

#include <optional>
#include <utility>

namespace lumvarde::execution {

// Where a model's run of engine steps stands, over the model's own kinds (Idle among them, and
// Failed, Running, Succeeded or Skipped where the model has them): a failure carries the engine's
// error, a skip the text saying why. Two failures are the same when their errors say the same.
template <typename Kind> class RunState
{
public:
    RunState() = default; // idle
    // A state of the model's own kinds that carries nothing.
    RunState(Kind kind) : m_kind(kind) {}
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
    [[nodiscard]] static RunState failed(EngineError error)
    {
        RunState state(Kind::Failed);
        state.m_error = std::move(error);
        return state;
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The skip's text; empty for the other kinds.
    [[nodiscard]] const QString &reason() const { return m_reason; }
    [[nodiscard]] const std::optional<EngineError> &error() const { return m_error; }
    friend bool operator==(const RunState &, const RunState &) = default;

private:
    Kind m_kind = Kind::Idle;
    QString m_reason;
    std::optional<EngineError> m_error;
};

} // namespace lumvarde::execution
