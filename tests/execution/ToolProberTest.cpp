/*
 * Runs ProcessToolProber against small shell scripts written into a temporary folder and checks
 * the outcome it reports: success, a one-line detail and whether the check was inconclusive. The
 * scripts go into the "bin" folder that proberFor puts on the search path, so the prober finds
 * them by bare name. Two further tests look at the environment: one that keys stay out of started
 * processes, one that a bundled engine's folders are put in front.
 */
#include "SpawnRecorder.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/ToolProber.h"
#include "support/Paths.h"

#include <QFile>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

namespace {

// A prober whose search path starts with the test's own tool folder.
ProcessToolProber proberFor(const test::TempDir &tools, double timeoutSeconds = 60)
{
    // The lambda holds its own copy of the string, so the resolver can still call it after this
    // function has returned.
    const QString bin = tools.filePath(u"bin"_s);
    return ProcessToolProber(PathResolver([bin] { return std::optional<QString>(bin); }, u"/h"_s,
                                          &PathResolver::defaultFileIsExecutable, std::nullopt),
                             timeoutSeconds);
}

} // namespace

class ToolProberTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("detail");

        // The detail is a single line: "second" is dropped.
        QTest::newRow("version on stdout")
            << QByteArray("echo 'tool 1.0'\necho second") << true << u"tool 1.0"_s;
        // Standard error supplies the detail when standard output is empty.
        QTest::newRow("version on stderr only") << QByteArray("echo 'tool 2.0' >&2") << true << u"tool 2.0"_s;
        // Two empty lines are skipped, then the tabs and spaces around "v3" are trimmed; "v4" is
        // never reached.
        QTest::newRow("blank lines first")
            << QByteArray("printf '\\n\\n  \\tv3\\t \\nv4\\n'") << true << u"v3"_s;
        // Exit code 0 is enough for success, so blank or absent output gives an empty detail, not
        // a failure.
        QTest::newRow("blank line only") << QByteArray("printf '   \\n'") << true << QString();
        QTest::newRow("nothing") << QByteArray("true") << true << QString();
        QTest::newRow("failure with output")
            << QByteArray("echo one\necho two\nexit 1") << false << u"exit 1: one"_s;
        // The prefix keeps its colon and trailing space even with nothing to follow it.
        QTest::newRow("failure without output") << QByteArray("exit 4") << false << u"exit 4: "_s;
    }

    void outcomes()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, ok);
        QFETCH(QString, detail);
        test::TempDir tools;
        QVERIFY(test::writeScript(tools.filePath(u"bin/faketool"_s), "#!/bin/sh\n" + script + "\n"));
        const ProbeOutcome outcome =
            test::await(proberFor(tools).probeOutcome(u"faketool"_s, {u"--version"_s}, std::nullopt));
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(outcome, (ProbeOutcome{ok, detail, false}));
    }

    void missingTool()
    {
        test::TempDir tools;
        const ProbeOutcome outcome = test::await(
            proberFor(tools).probeOutcome(u"lumvarde-no-such-tool"_s, {u"--version"_s}, std::nullopt));
        // A tool that is not found is a definite answer, so the last flag stays false, unlike
        // after a time-out.
        QCOMPARE(outcome, (ProbeOutcome{false, u"lumvarde-no-such-tool not found"_s, false}));
    }

    void slowToolIsInconclusive()
    {
        test::TempDir tools;
        QVERIFY(test::writeScript(tools.filePath(u"bin/slowtool"_s), "#!/bin/sh\nsleep 30\n"));
        // The limit of 1 s ends the check long before the script's 30 s sleep does, and the same 1
        // shows up in the message.
        const ProbeOutcome outcome =
            test::await(proberFor(tools, 1).probeOutcome(u"slowtool"_s, {}, std::nullopt));
        QCOMPARE(outcome,
                 (ProbeOutcome{false, u"Not verifiable: check canceled after 1 s (timeout)"_s, true}));
    }

    // Keys the application was started with reach neither a tool's probe nor the login shell that
    // is asked for PATH: each says what it got, and so does the place that starts them.
    void aProbeAndTheLoginShellGetNoKey()
    {
        const test::SpawnRecorder recorder;
        test::TempDir tools;
        // A leaked key would be printed ahead of the version, and as the first line it would
        // replace "claude 1.0" in the detail.
        const QByteArray tells = "#!/bin/sh\nenv | grep canary- | head -n 1\n";
        QVERIFY(test::writeScript(tools.filePath(u"bin/claude"_s), tells + "echo 'claude 1.0'\n"));
        const ProbeOutcome outcome =
            test::await(proberFor(tools).probeOutcome(u"claude"_s, {u"--version"_s}, std::nullopt));
        QCOMPARE(outcome, (ProbeOutcome{true, u"claude 1.0"_s, false}));

        const QString shell = tools.filePath(u"fake-shell"_s);
        // This shell fails as soon as it sees a key, so getting "/x" back shows that it saw none.
        QVERIFY(test::writeScript(shell, "#!/bin/sh\nenv | grep -q canary- && exit 1\nprintf /x\n"));
        const test::EnvironmentOverride override("SHELL", QFile::encodeName(shell));
        QCOMPARE(PathResolver::loginShellProbe(5), std::optional<QString>(u"/x"_s));
        // One start for the probe and one for the shell; without this count, an empty list of
        // leaks could also mean that nothing was recorded.
        QCOMPARE(recorder.children().size(), 2);
        QCOMPARE(recorder.leaks(), QStringList());
    }

    void probesSeeTheEngineEnvironment()
    {
        test::TempDir resources;
        QVERIFY(test::writeScript(resources.filePath(u"engine/python/bin/python3"_s), "#!/bin/sh\n"));
        QVERIFY(QDir().mkpath(resources.filePath(u"engine/bin"_s)));
        const ProcessToolProber prober(
            PathResolver([] { return std::optional<QString>(u"/shell/bin"_s); }, u"/h"_s, u"/usr/bin"_s,
                         &PathResolver::defaultFileIsExecutable, resources.path()));
        // Each value set here meets a different rule: PATH is replaced, PYTHONPATH is kept behind
        // the engine's entry, and the "0" is overwritten with "1".
        QProcessEnvironment base;
        base.insert(u"PATH"_s, u"/ignored"_s);
        base.insert(u"PYTHONPATH"_s, u"/x"_s);
        base.insert(u"PYTHONDONTWRITEBYTECODE"_s, u"0"_s);
        const QProcessEnvironment environment = prober.probeEnvironment(base);
        // The order decides which tool wins: the engine first, then the shell's path, the
        // inherited one and the fixed fallbacks, with "/h" as the home folder.
        QCOMPARE(environment.value(u"PATH"_s), resources.filePath(u"engine/bin"_s) +
                                                   u":/shell/bin:/usr/bin:/h/.local/bin:/usr/local/bin"_s);
        // The site-packages folder was not created above, so its entry does not depend on the
        // folder being there.
        QCOMPARE(environment.value(u"PYTHONPATH"_s),
                 resources.filePath(u"engine/site-packages"_s) + u":/x"_s);
        QCOMPARE(environment.value(u"PYTHONDONTWRITEBYTECODE"_s), u"1"_s);
        QCOMPARE(environment.value(u"NUMBA_CACHE_DIR"_s), paths::cacheDir() + u"/numba"_s);

        // Without an engine in the resources PYTHONPATH is left as it was.
        const ProcessToolProber plain(PathResolver([] { return std::optional<QString>(); }, u"/h"_s,
                                                   QString(), &PathResolver::defaultFileIsExecutable,
                                                   std::nullopt));
        QCOMPARE(plain.probeEnvironment(base).value(u"PYTHONPATH"_s), u"/x"_s);
    }
};

LUMVARDE_TEST(ToolProberTest)
#include "ToolProberTest.moc"
