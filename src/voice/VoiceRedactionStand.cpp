#include "voice/VoiceRedactionStand.h"

#include "support/SerialWorker.h"

#include <QCoroFuture>

#include <memory>

namespace lumvarde::voice {

namespace {

// The job holds the probe only: the worker must never be destroyed on its own thread.
QCoro::Task<std::optional<project::RedactionStand>>
readStand(std::shared_ptr<support::SerialWorker> worker, std::shared_ptr<project::RedactionStandProbe> probe)
{
    QFuture<std::optional<project::RedactionStand>> reading =
        worker->run([probe] { return probe->current(); });
    co_return co_await reading;
}

} // namespace

RedactionStandSource probingRedactionStand(QString editDir)
{
    auto worker = std::make_shared<support::SerialWorker>();
    auto probe = std::make_shared<project::RedactionStandProbe>(std::move(editDir));
    return [worker, probe] { return readStand(worker, probe); };
}

} // namespace lumvarde::voice
