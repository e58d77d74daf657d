#pragma once

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

namespace lumvarde::search {

// The end of a job on a worker thread: its value, or what it threw, kept as thrown (a future alone
// would wrap it).
template <typename T> struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;

    // The value, or the job's exception rethrown.
    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <typename Work>
using WorkResult = std::conditional_t<std::is_void_v<std::invoke_result_t<Work &>>, std::monostate,
                                      std::invoke_result_t<Work &>>;

// Runs `work` on the shared thread pool. A plain function on purpose: the work travels by value
// into QtConcurrent, never as a coroutine parameter. Await the future, then take() the outcome.
template <typename Work> QFuture<Outcome<WorkResult<Work>>> onWorker(Work work)
{
    return QtConcurrent::run([work = std::move(work)]() mutable {
        Outcome<WorkResult<Work>> outcome;
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Work &>>) {
                work();
                outcome.value.emplace();
            } else {
                outcome.value.emplace(work());
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
}

} // namespace lumvarde::search
