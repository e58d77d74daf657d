#pragma once

#include "execution/EngineError.h"
#include "support/Property.h"

#include <optional>
#include <utility>

namespace lumvarde {

// Stores `value` in `member` and emits `changed` of `object` only when it differs.
template <typename Object, typename T, typename V>
void storeAndNotify(Object *object, T &member, V &&value, void (Object::*changed)())
{
    if (support::assignIfChanged(member, std::forward<V>(value)))
        Q_EMIT(object->*changed)();
}

// Where a model's run stands: a kind of the model's own (with Idle and Failed among them), and the
// error that ended a failed run.
template <typename Kind> class RunState
{
public:
    RunState() = default;
    RunState(Kind kind) : m_kind(kind) {}
    [[nodiscard]] static RunState failed(execution::EngineError error)
    {
        RunState state(Kind::Failed);
        state.m_error = std::move(error);
        return state;
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const std::optional<execution::EngineError> &error() const { return m_error; }
    friend bool operator==(const RunState &, const RunState &) = default;

private:
    Kind m_kind = Kind::Idle;
    std::optional<execution::EngineError> m_error;
};

// Tells when a model's run arrives at done: a run that was done already when it was first seen is
// not news, and neither is a done that stays done.
template <typename Kind> class DoneArrival
{
public:
    // Starts over from the kind the model shows now.
    void restart(Kind seen) { m_seen = seen; }
    // Notes the kind the model shows now; true when it has just become done.
    [[nodiscard]] bool arrived(Kind now)
    {
        const bool news = now == Kind::Done && m_seen != now;
        m_seen = now;
        return news;
    }

private:
    Kind m_seen = Kind::Idle;
};

} // namespace lumvarde
