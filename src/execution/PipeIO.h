#pragma once

#include "execution/UniqueFd.h"

#include <QSocketNotifier>

#include <functional>

// The application's ends of the pipes to a child, read and written on the event loop of the
// thread that made them, so a child never blocks on a full pipe while that loop runs.
namespace lumvarde::execution::pipeio {

struct Pipe
{
    UniqueFd read;
    UniqueFd write;
};

// Close-on-exec on both ends (the child gets its copies through the spawn's file actions); the
// application's end does not block. False with errno set when the pipe cannot be made.
[[nodiscard]] bool makePipe(Pipe &pipe, bool applicationReads);

// Reads one pipe until its end; each chunk goes to `onData`, the end (or a read error) to
// `onEnd`, once. Neither callback may destroy the reader; stop() ends the reading early.
class PipeReader
{
public:
    PipeReader(int fd, std::function<void(const char *, qsizetype)> onData, std::function<void()> onEnd);
    PipeReader(const PipeReader &) = delete;
    PipeReader &operator=(const PipeReader &) = delete;

    // No further callbacks.
    void stop() { m_notifier.setEnabled(false); }

private:
    void drain();

    int m_fd;
    std::function<void(const char *, qsizetype)> m_onData;
    std::function<void()> m_onEnd;
    QSocketNotifier m_notifier;
};

} // namespace lumvarde::execution::pipeio
