#pragma once

#include "TestSupport.h"

#include "execution/EngineLineStream.h"
#include "execution/PathResolver.h"
#include "execution/ProcessRunner.h"

#include <QFile>
#include <QStringList>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

// Fake engines for the runner and launcher tests: a resources folder whose engine interpreter is
// a small shell script, and a scripted stand-in runner.
namespace lumvarde::test {

using namespace Qt::StringLiterals;

// A resources folder laid out like the application's: engine/python/bin/python3 (the script),
// engine/bin and engine/site-packages.
class FakeEngine
{
public:
    // `script` is the shell body run as the interpreter ("$@" holds "-m", the module and its
    // arguments).
    explicit FakeEngine(const QByteArray &script)
    {
        writeScript(m_dir.filePath(u"engine/python/bin/python3"_s), "#!/bin/sh\n" + script);
        writeFile(m_dir.filePath(u"engine/bin/.keep"_s), "");
        writeFile(m_dir.filePath(u"engine/site-packages/.keep"_s), "");
    }

    [[nodiscard]] QString resources() const { return m_dir.path(); }
    [[nodiscard]] QString engineRoot() const { return m_dir.filePath(u"engine"_s); }
    [[nodiscard]] QString filePath(const QString &name) const { return m_dir.filePath(name); }

    [[nodiscard]] execution::PathResolver resolver(execution::PathResolver::Probe loginShell = [] {
        return std::optional<QString>();
    }) const
    {
        return execution::PathResolver(std::move(loginShell), u"/nonexistent-home"_s, u"/usr/bin:/bin"_s,
                                       &execution::PathResolver::defaultFileIsExecutable, m_dir.path());
    }

    [[nodiscard]] std::shared_ptr<execution::ProcessRunner>
    runner(double graceSeconds = 3, double drainSeconds = 2, execution::FileAccessGrants grants = {}) const
    {
        return std::make_shared<execution::ProcessRunner>(u"uv"_s, graceSeconds, drainSeconds, resolver(),
                                                          std::move(grants));
    }

private:
    TempDir m_dir;
};

// What a run's stream delivered.
struct Collected
{
    QStringList lines;
    std::exception_ptr error;
};

inline QCoro::Task<Collected> collectLines(std::shared_ptr<execution::EngineLineStream> stream)
{
    Collected collected;
    try {
        while (true) {
            QCoro::Task<std::optional<QString>> next = stream->next();
            const std::optional<QString> line = co_await std::move(next);
            if (!line)
                break;
            collected.lines.append(*line);
        }
    } catch (...) {
        collected.error = std::current_exception();
    }
    co_return collected;
}

// The error a run ended with, as type E; none for another ending.
template <typename E> std::optional<E> errorAs(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E &e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

// Whether a process is gone (or only a zombie nobody has collected yet).
inline bool processIsGone(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || close + 2 >= line.size() || line[close + 2] == 'Z' || line[close + 2] == 'X';
}

// A stand-in runner: records every request and answers each with the scripted lines, then the
// scripted end (none: a normal end).
class ScriptedRunner : public execution::PythonRunner
{
public:
    struct Shared
    {
        QList<execution::EngineRunRequest> requests;
        QStringList lines;
        std::exception_ptr failure;
        // Leave the stream open after the lines (for cancellation tests).
        bool staysOpen = false;
        std::shared_ptr<execution::EngineLineStream> lastStream;
    };

    std::shared_ptr<Shared> state = std::make_shared<Shared>();

    std::shared_ptr<execution::EngineLineStream> run(execution::EngineRunRequest request) const override
    {
        state->requests.append(request);
        auto stream = execution::EngineLineStream::create(request.cancellation);
        for (const QString &line : std::as_const(state->lines))
            stream->yieldLine(line);
        if (state->failure)
            stream->fail(state->failure);
        else if (!state->staysOpen)
            stream->finish();
        state->lastStream = stream;
        return stream;
    }
};

} // namespace lumvarde::test
