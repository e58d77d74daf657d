#include "FakeEngine.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/ChildEnvironment.h"
#include "execution/EngineError.h"
#include "execution/ProcessRunner.h"
#include "support/Cancellation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <QThread>
#include <algorithm>
#include <atomic>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

namespace {

// Records what the child was given, one "name=value" per line, then runs `rest`.
QByteArray recordingScript(const QString &record, const QByteArray &rest = {})
{
    return "out='" + record.toUtf8() +
           "'\n"
           "{ echo \"argv=$*\"; echo \"cwd=$(pwd)\"; echo \"PATH=$PATH\"; echo \"PYTHONPATH=$PYTHONPATH\";\n"
           "  echo \"LUMVARDE_PROGRESS=$LUMVARDE_PROGRESS\"; echo "
           "\"PYTHONDONTWRITEBYTECODE=$PYTHONDONTWRITEBYTECODE\";\n"
           "  echo \"NUMBA_CACHE_DIR=$NUMBA_CACHE_DIR\"; echo \"EXTRA=$EXTRA\";\n"
           "  echo \"stdin=$(readlink /proc/$$/fd/0)\";\n"
           "  echo \"pgrp=$(cut -d' ' -f5 /proc/$$/stat)\"; echo \"pid=$$\";\n"
           "  echo \"nice=$(cut -d' ' -f19 /proc/$$/stat)\"; } > \"$out\"\n" +
           rest;
}

QMap<QString, QString> readRecord(const QString &path)
{
    QMap<QString, QString> values;
    const QList<QByteArray> lines = test::readFile(path).split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return values;
}

test::Collected runToEnd(const ProcessRunner &runner, const QString &module, const QStringList &arguments,
                         const EngineEnvironment &environment = {},
                         std::shared_ptr<EngineProcessLifetime> lifetime = {})
{
    EngineRunRequest request;
    request.module = module;
    request.arguments = arguments;
    request.environment = environment;
    request.lifetime = std::move(lifetime);
    return test::await(test::collectLines(runner.run(request)));
}

// Grants that count what was asked and released.
struct CountingGrants
{
    QStringList asked;
    QMap<QString, int> released;

    FileAccessGrants grants()
    {
        return FileAccessGrants{[this](const QStringList &paths) {
            asked += paths;
            QList<FileAccessGrants::Release> releases;
            for (const QString &path : paths)
                releases.append([this, path] { ++released[path]; });
            return releases;
        }};
    }
};

} // namespace

class ProcessRunnerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bundledEngineCommandLineAndEnvironment()
    {
        test::TempDir scratch;
        const QString record = scratch.filePath(u"record"_s);
        const test::FakeEngine engine(recordingScript(record));
        CountingGrants grants;
        const auto runner = engine.runner(3, 2, grants.grants());
        const test::EnvironmentOverride inherited("PYTHONPATH", "/x");

        auto lifetime = std::make_shared<EngineProcessLifetime>();
        const test::Collected result =
            runToEnd(*runner, u"helpers.transcribe"_s, {u"/a.mov"_s, u"-o"_s, u"/t.json"_s},
                     {{u"LUMVARDE_PROGRESS"_s, u"0"_s}, {u"EXTRA"_s, u"given"_s}}, lifetime);
        QVERIFY(!result.error);

        const auto values = readRecord(record);
        QCOMPARE(values.value(u"argv"_s), u"-m helpers.transcribe /a.mov -o /t.json"_s);
        QCOMPARE(values.value(u"cwd"_s), engine.engineRoot());
        QCOMPARE(values.value(u"PYTHONPATH"_s), engine.engineRoot() + u"/site-packages:/x"_s);
        QCOMPARE(values.value(u"LUMVARDE_PROGRESS"_s), u"1"_s);
        QCOMPARE(values.value(u"EXTRA"_s), u"given"_s);
        QCOMPARE(values.value(u"PYTHONDONTWRITEBYTECODE"_s), u"1"_s);
        QVERIFY(values.value(u"NUMBA_CACHE_DIR"_s).endsWith(u"/numba"_s));
        QVERIFY(values.value(u"PATH"_s).startsWith(engine.engineRoot() + u"/bin:"_s));
        QCOMPARE(values.value(u"stdin"_s), u"/dev/null"_s);
        // The child leads its own process group.
        QCOMPARE(values.value(u"pgrp"_s), values.value(u"pid"_s));
        // The engine's work yields the cores to the window.
        errno = 0;
        const int own = ::getpriority(PRIO_PROCESS, 0);
        QCOMPARE(errno, 0);
        QCOMPARE(values.value(u"nice"_s).toInt(), std::min(own + 10, 19));

        // Grants for the path arguments only, each released once; the lifetime saw the exit.
        QCOMPARE(grants.asked, (QStringList{u"/a.mov"_s, u"/t.json"_s}));
        QCOMPARE(grants.released.value(u"/a.mov"_s), 1);
        QCOMPARE(grants.released.value(u"/t.json"_s), 1);
        QVERIFY(!lifetime->isRunning());
        QCOMPARE(lifetime->exitCode(), 0);
    }

    void checkoutCommandLines_data()
    {
        QTest::addColumn<QString>("launchPath");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QStringList>("arguments");
        const QStringList tail{u"run"_s, u"python"_s, u"-m"_s, u"helpers.edl"_s, u"--version"_s};
        QTest::newRow("by name") << u"uv"_s << u"/usr/bin/env"_s << (QStringList{u"uv"_s} + tail);
        QTest::newRow("by path") << u"/opt/uv/bin/uv"_s << u"/opt/uv/bin/uv"_s << tail;
    }

    void checkoutCommandLines()
    {
        QFETCH(QString, launchPath);
        QFETCH(QString, executable);
        QFETCH(QStringList, arguments);
        const test::EnvironmentOverride inherited("PYTHONPATH", "/x");
        const PathResolver resolver([] { return std::optional<QString>(); }, u"/h"_s, u"/usr/bin"_s,
                                    &PathResolver::defaultFileIsExecutable, std::nullopt);
        const ProcessRunner runner(launchPath, 3, 2, resolver);
        const auto invocation =
            runner.invocation(u"helpers.edl"_s, {u"--version"_s}, u"/checkout"_s,
                              {{u"PATH"_s, u"/mine"_s}, {u"LUMVARDE_PROGRESS"_s, u"no"_s}});
        QCOMPARE(invocation.executable, executable);
        QCOMPARE(invocation.arguments, arguments);
        QCOMPARE(invocation.workingDirectory, u"/checkout"_s);
        // A caller's PATH wins; the progress switch never moves; a checkout keeps its own imports.
        QCOMPARE(invocation.environment.value(u"PATH"_s), u"/mine"_s);
        QCOMPARE(invocation.environment.value(u"LUMVARDE_PROGRESS"_s), u"1"_s);
        QCOMPARE(invocation.environment.value(u"PYTHONPATH"_s), u"/x"_s);
    }

    // A null value takes an inherited variable away; an empty one keeps it, empty.
    void nullValueRemovesAnInheritedVariable()
    {
        const test::EnvironmentOverride removed("LUMVARDE_TEST_SECRET", "inherited");
        const test::EnvironmentOverride emptied("LUMVARDE_TEST_EMPTIED", "inherited");
        const test::FakeEngine engine("exit 0\n");
        const auto invocation = engine.runner()->invocation(
            u"helpers.x"_s, {}, u"/checkout"_s,
            {{u"LUMVARDE_TEST_SECRET"_s, QString()}, {u"LUMVARDE_TEST_EMPTIED"_s, u""_s}});
        QVERIFY(!invocation.environment.contains(u"LUMVARDE_TEST_SECRET"_s));
        QVERIFY(invocation.environment.contains(u"LUMVARDE_TEST_EMPTIED"_s));
        QCOMPARE(invocation.environment.value(u"LUMVARDE_TEST_EMPTIED"_s), QString());
    }

    // API keys in the application's environment reach no engine child by themselves: a render
    // sees none, and a step that needs one is handed it by name.
    void aChildGetsOnlyTheKeysItsStepIsGiven()
    {
        const test::EnvironmentOverride openai("OPENAI_API_KEY", "sk-inherited-openai");
        const test::EnvironmentOverride openrouter("OPENROUTER_API_KEY", "sk-or-inherited");
        const test::EnvironmentOverride anthropic("ANTHROPIC_AUTH_TOKEN", "inherited-token");
        const test::EnvironmentOverride plain("LUMVARDE_TEST_PLAIN", "kept");
        const test::FakeEngine engine("exit 0\n");
        const auto render = engine.runner()->invocation(u"helpers.render"_s, {}, u"/checkout"_s, {});
        for (const QString &name : render.environment.keys())
            QVERIFY2(!childenv::isSecretName(name), qPrintable(name));
        QCOMPARE(render.environment.value(u"LUMVARDE_TEST_PLAIN"_s), u"kept"_s);
        const auto thumbnail = engine.runner()->invocation(u"helpers.thumbnail"_s, {}, u"/checkout"_s,
                                                           {{u"OPENROUTER_API_KEY"_s, u"sk-or-given"_s}});
        QCOMPARE(thumbnail.environment.value(u"OPENROUTER_API_KEY"_s), u"sk-or-given"_s);
        QVERIFY(!thumbnail.environment.contains(u"OPENAI_API_KEY"_s));
    }

    // What the render's child itself sees, and so its ffmpeg: none of the keys the application
    // was started with, under any of their names.
    void aRenderChildSeesNoApiKey()
    {
        const test::EnvironmentOverride openai("OPENAI_API_KEY", "sk-inherited-openai");
        const test::EnvironmentOverride anthropic("ANTHROPIC_API_KEY", "sk-ant-inherited");
        const test::EnvironmentOverride gemini("GEMINI_API_KEY", "inherited-gemini");
        const test::EnvironmentOverride openrouter("OPENROUTER_API_KEY", "sk-or-inherited");
        const test::EnvironmentOverride token("ANTHROPIC_AUTH_TOKEN", "inherited-token");
        const test::EnvironmentOverride huggingFace("HF_TOKEN", "inherited-hf");
        const test::EnvironmentOverride github("GITHUB_TOKEN", "inherited-github");
        const test::EnvironmentOverride aws("AWS_SECRET_ACCESS_KEY", "inherited-aws");
        const test::EnvironmentOverride replicate("REPLICATE_API_TOKEN", "inherited-replicate");
        const test::EnvironmentOverride secret("STRIPE_SECRET", "inherited-stripe");
        const test::EnvironmentOverride password("DATABASE_PASSWORD", "inherited-password");
        const test::EnvironmentOverride plain("LUMVARDE_TEST_PLAIN", "kept");
        const test::FakeEngine engine("env\n");
        const test::Collected seen = runToEnd(*engine.runner(), u"helpers.render"_s, {});
        QVERIFY(!seen.error);
        QVERIFY2(seen.lines.contains(u"LUMVARDE_TEST_PLAIN=kept"_s), qPrintable(seen.lines.join(u'\n')));
        for (const QString &line : seen.lines)
            QVERIFY2(!line.contains(u"inherited"_s), qPrintable(line));
    }

    // Which names count as secrets: as wide as the log's redaction; what a child needs to run stays.
    void secretNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("secret");
        for (const char *name :
             {"OPENAI_API_KEY", "ANTHROPIC_AUTH_TOKEN", "HF_TOKEN", "GITHUB_TOKEN", "REPLICATE_API_TOKEN",
              "AWS_SECRET_ACCESS_KEY", "AWS_ACCESS_KEY_ID", "AWS_PROFILE", "CLIENT_SECRET", "STRIPE_SECRET",
              "DATABASE_PASSWORD", "MYSQL_PASSWD", "YOUTUBE_TOKEN_PATH", "SIGNING_KEY", "api_key"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        for (const char *name : {"PATH", "HOME", "LANG", "DISPLAY", "XDG_RUNTIME_DIR", "SSH_AUTH_SOCK",
                                 "DBUS_SESSION_BUS_ADDRESS", "GNOME_KEYRING_CONTROL", "PYTHONPATH",
                                 "LUMVARDE_PROGRESS", "KEYBOARD_LAYOUT"})
            QTest::newRow(name) << QString::fromLatin1(name) << false;
    }
    void secretNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, secret);
        QCOMPARE(childenv::isSecretName(name), secret);
    }

    void sitePackagesAloneWithoutAnInheritedPath()
    {
        const test::FakeEngine engine("exit 0\n");
        const test::EnvironmentOverride inherited("PYTHONPATH", "");
        const auto invocation = engine.runner()->invocation(u"helpers.x"_s, {}, u"/checkout"_s, {});
        QCOMPARE(invocation.environment.value(u"PYTHONPATH"_s), engine.engineRoot() + u"/site-packages"_s);
    }

    void outputIsSplitIntoLines()
    {
        const test::FakeEngine engine("printf 'one\\r\\ntwo\\rthree\\n\\n\\n  \\nbad \\377 byte\\nlast'\n");
        const test::Collected result = runToEnd(*engine.runner(), u"helpers.x"_s, {});
        QVERIFY(!result.error);
        QCOMPARE(result.lines,
                 (QStringList{u"one"_s, u"two"_s, u"three"_s, u"  "_s, u"bad \uFFFD byte"_s, u"last"_s}));
    }

    void failingExitCarriesARedactedTail()
    {
        const QString home = QDir::homePath();
        QVERIFY(home != u"/"_s && !home.isEmpty());
        // 20 000 bytes of noise, then what a failing step typically leaves behind.
        const test::FakeEngine engine("i=0\n"
                                      "while [ $i -lt 400 ]; do printf 'noise line %05d %s\\n' $i "
                                      "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx >&2; i=$((i+1)); done\n"
                                      "echo '> Authorization: Bearer ya29.secret-token' >&2\n"
                                      "echo \"reading $HOME/Videos/a.mov\" >&2\n"
                                      "echo '{\"refresh_token\": \"1//0gsecret\", \"scope\": \"yt\"}' >&2\n"
                                      "echo 'Traceback (most recent call last):' >&2\n"
                                      "echo 'RuntimeError: upload failed' >&2\n"
                                      "exit 1\n");
        const test::Collected result = runToEnd(*engine.runner(), u"helpers.youtube_upload"_s, {});
        const auto error = test::errorAs<EngineError>(result.error);
        QVERIFY(error);
        const auto *exit = error->as<EngineError::NonZeroExit>();
        QVERIFY(exit);
        QCOMPARE(exit->module, u"helpers.youtube_upload"_s);
        QCOMPARE(exit->code, 1);
        QVERIFY(!exit->foreignSignal);
        const QString tail = exit->stderrTail;
        QVERIFY(tail.toUtf8().size() <= 8192);
        QVERIFY2(QRegularExpression(u"^noise line \\d{5} x{34}\\n"_s).match(tail).hasMatch(),
                 qPrintable(tail.left(80)));
        QVERIFY(tail.contains(u"> Authorization: Bearer [REDACTED]\n"_s));
        QVERIFY(tail.contains(u"reading ~/Videos/a.mov\n"_s));
        QVERIFY(!tail.contains(home));
        QVERIFY(tail.contains(uR"({"refresh_token": "[REDACTED]", "scope": "yt"})"_s));
        QVERIFY(!tail.contains(u"secret"_s));
        QVERIFY(tail.endsWith(u"RuntimeError: upload failed"_s));
        QCOMPARE(error->reason(), u"RuntimeError: upload failed"_s);
    }

    void cancelInterruptsThenKillsTheGroup()
    {
        test::TempDir scratch;
        const QString pids = scratch.filePath(u"pids"_s);
        // Ignores the interrupt, and so does its grandchild.
        const test::FakeEngine engine("trap '' INT\n"
                                      "sleep 60 &\n"
                                      "echo \"$$ $!\" > '" +
                                      pids.toUtf8() +
                                      "'\n"
                                      "echo ready\n"
                                      "while :; do sleep 0.2; done\n");
        CancellationToken cancel;
        auto lifetime = std::make_shared<EngineProcessLifetime>();
        EngineRunRequest request;
        request.module = u"helpers.render"_s;
        request.lifetime = lifetime;
        request.cancellation = cancel;
        // A short grace: the order of interrupt, survival and kill is what counts, not its length.
        std::shared_ptr<EngineLineStream> stream = engine.runner(0.8)->run(request);
        QCOMPARE(test::await(stream->next()), std::optional<QString>(u"ready"_s));
        const QList<QByteArray> ids = test::readFile(pids).trimmed().split(' ');
        QCOMPARE(ids.size(), 2);
        const qint64 child = ids[0].toLongLong();
        const qint64 grandchild = ids[1].toLongLong();

        QElapsedTimer clock;
        clock.start();
        cancel.cancel();
        const test::Collected after = test::await(test::collectLines(stream));
        QVERIFY(test::errorAs<OperationCancelled>(after.error));
        // The interrupt alone stops neither of them; the kill comes after the grace.
        QVERIFY(lifetime->isRunning());
        QVERIFY(!test::processIsGone(child));
        QVERIFY(!test::processIsGone(grandchild));

        test::await(lifetime->awaitExit());
        QVERIFY2(clock.elapsed() >= 750, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(lifetime->exitCode(), 137);
        QTRY_VERIFY(test::processIsGone(grandchild));
    }

    void theLoginShellIsAskedOffTheCallingThread()
    {
        const test::FakeEngine engine("echo \"$PATH\"\n");
        auto askedOn = std::make_shared<std::atomic<QThread *>>(nullptr);
        const ProcessRunner runner(u"uv"_s, 3, 2, engine.resolver([askedOn] {
            askedOn->store(QThread::currentThread());
            return std::optional<QString>(u"/from/the/login/shell"_s);
        }));
        EngineRunRequest request;
        request.module = u"helpers.x"_s;
        const test::Collected result = test::await(test::collectLines(runner.run(request)));
        QVERIFY(!result.error);
        QCOMPARE(result.lines.size(), 1);
        QVERIFY(result.lines.first().split(u':').contains(u"/from/the/login/shell"_s));
        QVERIFY(askedOn->load());
        QVERIFY(askedOn->load() != QThread::currentThread());
    }

    void childThatStopsOnTheInterruptIsNotKilled()
    {
        const test::FakeEngine engine("trap 'exit 130' INT\necho ready\nwhile :; do sleep 0.1; done\n");
        CancellationToken cancel;
        auto lifetime = std::make_shared<EngineProcessLifetime>();
        EngineRunRequest request;
        request.module = u"helpers.render"_s;
        request.lifetime = lifetime;
        request.cancellation = cancel;
        std::shared_ptr<EngineLineStream> stream = engine.runner()->run(request);
        QCOMPARE(test::await(stream->next()), std::optional<QString>(u"ready"_s));
        cancel.cancel();
        test::await(lifetime->awaitExit());
        // Its own exit status, not the kill's 137.
        QCOMPARE(lifetime->exitCode(), 130);
    }

    void droppingTheStreamStopsTheChild()
    {
        const test::FakeEngine engine("trap 'exit 130' INT\necho ready\nwhile :; do sleep 0.1; done\n");
        auto lifetime = std::make_shared<EngineProcessLifetime>();
        EngineRunRequest request;
        request.module = u"helpers.render"_s;
        request.lifetime = lifetime;
        std::shared_ptr<EngineLineStream> stream = engine.runner()->run(request);
        QCOMPARE(test::await(stream->next()), std::optional<QString>(u"ready"_s));
        stream.reset();
        test::await(lifetime->awaitExit());
        QCOMPARE(lifetime->exitCode(), 130);
    }

    void signalFromOutsideIsAFailure_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("kill") << QByteArray("kill -KILL $$\n") << 137 << u"SIGKILL"_s;
        QTest::newRow("terminate") << QByteArray("kill -TERM $$\n") << 143 << u"SIGTERM"_s;
    }

    void signalFromOutsideIsAFailure()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, code);
        QFETCH(QString, name);
        const test::FakeEngine engine(script);
        const auto error = test::errorAs<EngineError>(runToEnd(*engine.runner(), u"helpers.x"_s, {}).error);
        QVERIFY(error);
        const auto *exit = error->as<EngineError::NonZeroExit>();
        QVERIFY(exit);
        QCOMPARE(exit->code, code);
        QCOMPARE(exit->foreignSignal, std::optional<qint32>(code - 128));
        QVERIFY(!error->isCancellation());
        QVERIFY(error->reason().contains(name));
        QVERIFY(error->description().contains(name));
    }

    void aStopStatusNobodyAskedForIsAFailure_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("130") << 130;
        QTest::newRow("137") << 137;
    }

    void aStopStatusNobodyAskedForIsAFailure()
    {
        QFETCH(int, code);
        const test::FakeEngine engine("exit " + QByteArray::number(code) + "\n");
        const auto error = test::errorAs<EngineError>(runToEnd(*engine.runner(), u"helpers.x"_s, {}).error);
        QVERIFY(error);
        const auto *exit = error->as<EngineError::NonZeroExit>();
        QVERIFY(exit);
        QCOMPARE(exit->code, code);
        QVERIFY(!exit->foreignSignal);
        QVERIFY(!error->isCancellation());
        QCOMPARE(error->reason(),
                 u"The step ended with status %1 although Lumvarde did not stop it."_s.arg(code));
        QVERIFY(error->description() != u"Canceled"_s);
        QVERIFY2(error->description().contains(QString::number(code)), qPrintable(error->description()));
    }

    void cleanExitDoesNotWaitForAGrandchild()
    {
        test::TempDir scratch;
        const QString pid = scratch.filePath(u"pid"_s);
        // The grandchild keeps standard error open, and lives in the group.
        // The grandchild outlives the suite's own time-out: a run that waited for it would fail.
        const test::FakeEngine engine("sleep 900 >/dev/null &\necho $! > '" + pid.toUtf8() +
                                      "'\necho done\n");
        const test::Collected result = runToEnd(*engine.runner(), u"helpers.x"_s, {});
        QVERIFY(!result.error);
        QCOMPARE(result.lines, QStringList{u"done"_s});
        // Whatever the step left behind in its group is stopped after it.
        QTRY_VERIFY_WITH_TIMEOUT(test::processIsGone(test::readFile(pid).trimmed().toLongLong()), 6000);
    }

    void failingExitWaitsForStandardErrorAtMostTheDrainGrace()
    {
        // The grandchild holds standard error open past the suite's own time-out.
        const test::FakeEngine engine("echo 'last words' >&2\nsleep 900 >/dev/null &\nexit 2\n");
        QElapsedTimer clock;
        clock.start();
        const test::Collected result = runToEnd(*engine.runner(3, 0.5), u"helpers.x"_s, {});
        QVERIFY2(clock.elapsed() >= 400, qPrintable(QString::number(clock.elapsed())));
        const auto error = test::errorAs<EngineError>(result.error);
        QVERIFY(error);
        QCOMPARE(error->as<EngineError::NonZeroExit>()->code, 2);
        QCOMPARE(error->as<EngineError::NonZeroExit>()->stderrTail, u"last words"_s);
    }

    void launchFailures()
    {
        const PathResolver noEngine([] { return std::optional<QString>(); }, u"/h"_s, u"/usr/bin:/bin"_s,
                                    &PathResolver::defaultFileIsExecutable, std::nullopt);
        CountingGrants grants;
        auto lifetime = std::make_shared<EngineProcessLifetime>();
        const ProcessRunner missing(u"/nonexistent/uv"_s, 3, 2, noEngine, grants.grants());
        const auto failed =
            test::errorAs<EngineError>(runToEnd(missing, u"helpers.x"_s, {u"/in.mov"_s}, {}, lifetime).error);
        QVERIFY(failed);
        const auto *launch = failed->as<EngineError::LaunchFailed>();
        QVERIFY(launch);
        QCOMPARE(launch->module, u"helpers.x"_s);
        QVERIFY(!launch->underlying.isEmpty());
        QCOMPARE(grants.released.value(u"/in.mov"_s), 1);
        QVERIFY(!lifetime->isRunning());

        // A launcher the lookup cannot find is a child that ran and said so.
        const ProcessRunner unknown(u"no-such-launcher-lumvarde"_s, 3, 2, noEngine);
        const auto exited = test::errorAs<EngineError>(runToEnd(unknown, u"helpers.x"_s, {}).error);
        QVERIFY(exited);
        const auto *exit = exited->as<EngineError::NonZeroExit>();
        QVERIFY(exit);
        QCOMPARE(exit->code, 127);
        QVERIFY(exit->stderrTail.contains(u"no-such-launcher-lumvarde"_s));
    }
};

LUMVARDE_TEST(ProcessRunnerTest)
#include "ProcessRunnerTest.moc"
