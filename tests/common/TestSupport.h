#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <QCoroTask>
#include <QCoroFuture>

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

// Runs a program to the end with an argument list; the exit code, or -1 when it could not run
// or took longer than `timeoutMs`.
int runTool(const QString &program, const QStringList &arguments, int timeoutMs = 120000,
            QByteArray *standardOutput = nullptr);

// A clip of `seconds` made with ffmpeg's lavfi sources: a test picture and a 440 Hz tone.
// The container follows the extension (.mov, .mp4, .mkv). Empty on failure.
QString makeTestClip(const QString &dir, const QString &name, double seconds = 2.0);

// Spoken English made with espeak-ng: each sentence in turn, with `gapsAfter[i]` seconds of
// silence after sentence i (missing entries: 0.4 s), muxed with a test picture. Empty on failure.
QString makeSpeechClip(const QString &dir, const QString &name, const QStringList &sentences,
                       const QList<double> &gapsAfter = {});

// Awaits a coroutine from a plain test function (spins the event loop while it runs). Works for
// results without a default constructor too (the Result types of the subsystems).
template <typename T>
T await(QCoro::Task<T> &&task)
{
    std::optional<T> result;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        auto value = co_await std::move(task);
        result.emplace(std::move(value));
    }());
    return std::move(*result);
}

inline void await(QCoro::Task<> &&task)
{
    QCoro::waitFor(std::move(task));
}

} // namespace lumvarde::test
