#pragma once

#include "support/CrashReporter.h"
#include "support/FreedMemory.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <type_traits>

namespace lumvarde::support {

// One worker thread that runs jobs in the order they were handed in: the "actor" of an object
// whose file work must stay off the GUI thread and must never interleave with itself. Callers
// co_await the returned future and check their own liveness afterwards.
//
// The future comes from a promise rather than QtConcurrent::run, so a thread that waits on it
// never takes the queued job and runs it out of turn. The destructor waits for queued jobs.
//
// Once its queue runs dry the worker asks for the memory its jobs freed to be handed back to the
// system (see releaseFreedMemory(): a burst of jobs pays for that once, after it), so a process
// that worked through a long cut does not stay that much larger.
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
        m_queued.fetch_add(1);
        m_pool.start([this, promise, work = std::move(work)]() mutable {
            CrashReporter::prepareThread();
            {
                // Whatever the job held goes with it, before the memory is handed back.
                Work job = std::move(work);
                if constexpr (std::is_void_v<T>) {
                    job();
                } else {
                    promise->addResult(job());
                }
            }
            promise->finish();
            promise.reset();
            if (m_queued.fetch_sub(1) == 1)
                releaseFreedMemory();
        });
        return future;
    }

private:
    // Jobs handed in and not yet run to the end.
    std::atomic<int> m_queued = 0;
    QThreadPool m_pool;
};

} // namespace lumvarde::support
