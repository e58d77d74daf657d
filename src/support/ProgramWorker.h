#pragma once

#include "support/SerialWorker.h"

#include <QFuture>
#include <QPromise>

#include <atomic>
#include <memory>
#include <type_traits>

namespace lumvarde::support {

// A SerialWorker for the program's whole life (a function's static) that ends with the
// application: when its event loop is left (aboutToQuit) and again while it is destroyed, before
// the program's statics go. Without that its jobs would still run while those statics, and the
// ones of the libraries the jobs call, are destroyed. Its jobs waiting in line then are dropped
// (reads, decodes: their futures end cancelled) or run first (writes, which must not be lost), as
// it was made; the job running is waited for. Jobs handed in afterwards run as before.
class ProgramWorker
{
public:
    enum class AtEnd {
        dropQueued,
        runQueued,
    };

    explicit ProgramWorker(AtEnd atEnd);
    ~ProgramWorker();
    ProgramWorker(const ProgramWorker &) = delete;
    ProgramWorker &operator=(const ProgramWorker &) = delete;

    // As SerialWorker::run; a job dropped at the end never runs and its future ends cancelled.
    template <typename Work> auto run(Work work) -> QFuture<std::invoke_result_t<Work &>>
    {
        using T = std::invoke_result_t<Work &>;
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        // The promise goes with the job: one left unfinished ends its future cancelled.
        static_cast<void>(
            m_worker.run([this, promise = std::move(promise), work = std::move(work)]() mutable {
                if (m_dropping.load())
                    return;
                if constexpr (std::is_void_v<T>) {
                    work();
                } else {
                    promise->addResult(work());
                }
                promise->finish();
            }));
        return future;
    }

    // Drops the jobs in line or lets them run, as the worker was made, and returns once none runs.
    void stop();
    // Whether a stop is dropping the jobs in line now.
    [[nodiscard]] bool isDropping() const { return m_dropping.load(); }

private:
    const AtEnd m_atEnd;
    std::atomic<bool> m_dropping = false;
    SerialWorker m_worker;
};

} // namespace lumvarde::support
