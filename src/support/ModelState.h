#pragma once

#include "support/Property.h"

#include <utility>

namespace lumvarde::support {

// Stores `value` in `member` and emits `changed` of `object` only when it differs.
template <typename Object, typename T, typename V>
void storeAndNotify(Object *object, T &member, V &&value, void (Object::*changed)())
{
    if (assignIfChanged(member, std::forward<V>(value)))
        Q_EMIT(object->*changed)();
}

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

} // namespace lumvarde::support
