#pragma once

#include <QPointer>

#include <QCoroSignal>
#include <QCoroTask>

namespace lumvarde::support {

// Resumes once `(owner->*busy)()` reads false, asking again at each `changed` of the owner; at
// once when it already reads false or the owner is already gone. For "the work started last" of an
// object that runs one piece of work at a time; whoever awaits it keeps the owner alive meanwhile.
template <typename T> QCoro::Task<> untilIdle(T *owner, bool (T::*busy)() const, void (T::*changed)())
{
    const QPointer<T> alive(owner);
    while (alive && (owner->*busy)()) {
        auto changing = qCoro(owner, changed);
        co_await changing;
    }
}

} // namespace lumvarde::support
