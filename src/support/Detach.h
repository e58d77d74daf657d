#pragma once

#include <QCoroTask>

#include <utility>

namespace lumvarde::support {

// Starts a task whose end nobody awaits; it runs to its end on its own. The task must look after
// its own lifetime (a RunGuard, a QPointer) across every suspension.
inline void detach(QCoro::Task<> task)
{
    [](QCoro::Task<> running) -> QCoro::Task<> { co_await std::move(running); }(std::move(task));
}

} // namespace lumvarde::support
