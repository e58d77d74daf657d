#pragma once

#include "support/CrashReporter.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>

namespace lumvarde::support {

// One worker thread that runs jobs in the order they were handed in: the "actor" of an object
// whose file work must stay off the GUI thread and must never interleave with itself. Callers
// co_await the returned future and check their own liveness afterwards.
//
// The future comes from a promise rather than QtConcurrent::run, so a thread that waits on it
// never takes the queued job and runs it out of turn. The destructor waits for queued jobs.
class SerialWorker
{
public:
    SerialWorker() { m_pool.setMaxThreadCount(1); }
    // A worker for an owner's whole life: its one thread stays rather than being made again after
    // idle spells, and carries `name`.
    explicit SerialWorker(const QString &name) : SerialWorker()
    {
        m_pool.setExpiryTimeout(-1);
        m_pool.setObjectName(name);
    }
    ~SerialWorker() { m_pool.waitForDone(); }
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    template <typename Work> auto run(Work work) -> QFuture<std::invoke_result_t<Work &>>
    {
        using T = std::invoke_result_t<Work &>;
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        m_pool.start([promise, work = std::move(work)]() mutable {
            CrashReporter::prepareThread();
            if constexpr (std::is_void_v<T>) {
                work();
            } else {
                promise->addResult(work());
            }
            promise->finish();
        });
        return future;
    }

private:
    QThreadPool m_pool;
};

} // namespace lumvarde::support
