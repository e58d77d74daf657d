#pragma once

#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <optional>

// Helpers shared by the test suites: temporary folders, media fixtures made on the spot with
// ffmpeg and espeak-ng, small files, and awaiting coroutines from a test function.
namespace lumvarde::test {

// A temporary folder that is removed when the test ends. Canonical path (no symlinks), so tests
// can compare it with paths the code under test canonicalised.
class TempDir
{
public:
    TempDir();
    // Settings on their way into the folder would keep it from being removed.
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    [[nodiscard]] QString path() const { return m_path; }
    [[nodiscard]] QString filePath(const QString &name) const;
    [[nodiscard]] bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// Writes `data` to `path`, making parent folders. Fails the calling test through its return.
bool writeFile(const QString &path, const QByteArray &data);
[[nodiscard]] QByteArray readFile(const QString &path);
// Writes a fake tool: `body` (starting with its "#!" line) as an executable file (0755).
bool writeScript(const QString &path, const QByteArray &body);

// Runs a program to the end with an argument list; the exit code, or -1 when it could not run
// or took longer than `timeoutMs`.
int runTool(const QString &program, const QStringList &arguments, int timeoutMs = 120000,
            QByteArray *standardOutput = nullptr);

// A clip of `seconds` made with ffmpeg's lavfi sources: a test picture and a 440 Hz tone.
// The container follows the extension (.mov, .mp4, .mkv). Empty on failure.
QString makeTestClip(const QString &dir, const QString &name, double seconds = 2.0);

// The same clip with the tone over a faint room noise, as a microphone hears a held "um": a pure
// tone alone is no sound a voice makes, and the cut takes it for changing speech.
QString makeRoomToneClip(const QString &dir, const QString &name, double seconds);

// Spoken English made with espeak-ng: each sentence in turn, with `gapsAfter[i]` seconds of
// silence after sentence i (missing entries: 0.4 s), muxed with a test picture. Empty on failure.
QString makeSpeechClip(const QString &dir, const QString &name, const QStringList &sentences,
                       const QList<double> &gapsAfter = {});

namespace detail {

// QCoro::waitFor() never returns when the task throws; this wrapper catches the exception inside
// the coroutine so the caller gets it back.
template <typename T> QCoro::Task<std::optional<T>> catching(QCoro::Task<T> task, std::exception_ptr *error)
{
    try {
        T value = co_await std::move(task);
        co_return std::optional<T>(std::in_place, std::move(value));
    } catch (...) {
        *error = std::current_exception();
    }
    co_return std::nullopt;
}

inline QCoro::Task<bool> catching(QCoro::Task<> task, std::exception_ptr *error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    co_return true;
}

} // namespace detail

// Restores an environment variable when the test ends.
class EnvironmentOverride
{
public:
    EnvironmentOverride(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// Awaits a coroutine from a plain test function (spins the event loop while it runs). What the
// coroutine throws is thrown here.
template <typename T> T await(QCoro::Task<T> &&task)
{
    std::exception_ptr error;
    std::optional<T> result = QCoro::waitFor(detail::catching(std::move(task), &error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void await(QCoro::Task<> &&task)
{
    std::exception_ptr error;
    QCoro::waitFor(detail::catching(std::move(task), &error));
    if (error)
        std::rethrow_exception(error);
}

// True once the spy has caught a signal, waiting for one however long a busy machine makes the
// work take. A signal sent before the wait (work that ended at once) counts. The ceiling, five
// minutes, only ends a test that would otherwise hang.
[[nodiscard]] inline bool awaitSignal(QSignalSpy &spy)
{
    return !spy.isEmpty() || spy.wait(300000);
}

} // namespace lumvarde::test
