#include "FakeEngine.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/ChildEnvironment.h"
#include "execution/PathResolver.h"
#include "execution/ProcessRunner.h"
#include "execution/Subprocess.h"
#include "execution/ToolProber.h"
#include "support/ProcessEnvironment.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <vector>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

namespace {

// Every way the application starts a child with an environment it builds.
enum class Road {
    engineStep,    // an engine step, handed the image key by name
    assistantTool, // an assistant's command-line tool, handed its provider's keys by name
    toolProbe,     // the preflight's probe of a tool
    loginShell,    // the login shell asked for the search path
};

// The keys each road is handed by name, and their values.
QMap<QString, QString> handedKeys(Road road)
{
    switch (road) {
    case Road::engineStep:
        return {{u"OPENROUTER_API_KEY"_s, u"sk-or-given"_s}};
    case Road::assistantTool:
        return {{u"OPENAI_API_KEY"_s, u"sk-inherited-openai"_s}};
    case Road::toolProbe:
    case Road::loginShell:
        break;
    }
    return {};
}

// The names a child's environment holds, as `env` printed them.
QMap<QString, QString> recordedEnvironment(const QString &path)
{
    static const QRegularExpression assignment(u"^([A-Za-z_][A-Za-z0-9_]*)=(.*)$"_s);
    QMap<QString, QString> found;
    for (const QByteArray &line : test::readFile(path).split('\n')) {
        const QRegularExpressionMatch match = assignment.match(QString::fromUtf8(line));
        if (match.hasMatch())
            found.insert(match.captured(1), match.captured(2));
    }
    return found;
}

} // namespace

class ChildEnvironmentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Keys the application was started with under names no list of bad names foresees reach no
    // child: each child sees only the listed names and the keys its own step is handed.
    void aChildSeesOnlyListedNamesAndItsOwnKeys_data()
    {
        QTest::addColumn<Road>("road");
        QTest::newRow("engine step") << Road::engineStep;
        QTest::newRow("assistant tool") << Road::assistantTool;
        QTest::newRow("tool probe") << Road::toolProbe;
        QTest::newRow("login shell") << Road::loginShell;
    }
    void aChildSeesOnlyListedNamesAndItsOwnKeys()
    {
        QFETCH(Road, road);
        const test::EnvironmentOverride openai("OPENAI_API_KEY", "sk-inherited-openai");
        const test::EnvironmentOverride backup("OPENAI_API_KEY_BACKUP", "sk-inherited-backup");
        const test::EnvironmentOverride github("GH_PAT", "ghp_inheritedpat");
        const test::EnvironmentOverride database("DATABASE_URL", "postgres://app:inherited-password@db/app");
        const test::EnvironmentOverride sentry("SENTRY_DSN", "https://inherited@sentry.example/1");
        const test::EnvironmentOverride google("GOOGLE_APPLICATION_CREDENTIALS", "/home/u/inherited.json");
        const test::EnvironmentOverride plain("LUMVARDE_TEST_PLAIN", "kept");

        test::TempDir dir;
        const QString record = dir.filePath(u"environment"_s);
        const QByteArray recorder = "env > '" + QFile::encodeName(record) + "'\n";
        switch (road) {
        case Road::engineStep: {
            const test::FakeEngine engine(recorder);
            EngineRunRequest request;
            request.module = u"helpers.thumbnail"_s;
            for (const auto &[name, value] : handedKeys(road).asKeyValueRange())
                request.environment.insert(name, value);
            const test::Collected ran = test::await(test::collectLines(engine.runner()->run(request)));
            QVERIFY(!ran.error);
            break;
        }
        case Road::assistantTool: {
            const QString tool = dir.filePath(u"bin/codex"_s);
            QVERIFY(test::writeScript(tool, "#!/bin/sh\n" + recorder));
            const PathResolver resolver([] { return std::optional<QString>(); }, u"/h"_s, u"/usr/bin:/bin"_s,
                                        &PathResolver::defaultFileIsExecutable, std::nullopt);
            SubprocessRequest request;
            request.executablePath = tool;
            request.environment = resolver.toolEnvironment(handedKeys(road).keys());
            QCOMPARE(test::await(runSubprocess(std::move(request))).exitCode, 0);
            break;
        }
        case Road::toolProbe: {
            const QString bin = dir.filePath(u"bin"_s);
            QVERIFY(test::writeScript(bin + u"/faketool"_s, "#!/bin/sh\n" + recorder));
            const ProcessToolProber prober(PathResolver([bin] { return std::optional<QString>(bin); },
                                                        u"/h"_s, &PathResolver::defaultFileIsExecutable,
                                                        std::nullopt),
                                           60);
            QVERIFY(test::await(prober.probeOutcome(u"faketool"_s, {}, std::nullopt)).ok);
            break;
        }
        case Road::loginShell: {
            const QString shell = dir.filePath(u"fake-shell"_s);
            QVERIFY(test::writeScript(shell, "#!/bin/sh\n" + recorder + "printf /usr/bin\n"));
            const test::EnvironmentOverride override("SHELL", QFile::encodeName(shell));
            QCOMPARE(PathResolver::loginShellProbe(30), std::optional<QString>(u"/usr/bin"_s));
            break;
        }
        }

        const QMap<QString, QString> seen = recordedEnvironment(record);
        QVERIFY2(!seen.isEmpty(), "the child recorded nothing");
        // What the recording shell sets itself.
        const QStringList shellOwn{u"PWD"_s, u"OLDPWD"_s, u"SHLVL"_s, u"_"_s};
        const QMap<QString, QString> keys = handedKeys(road);
        for (const auto &[name, value] : seen.asKeyValueRange()) {
            if (keys.contains(name))
                QCOMPARE(value, keys.value(name));
            else
                QVERIFY2(support::environment::isListed(name) || shellOwn.contains(name), qPrintable(name));
        }
        for (const QString &name : keys.keys())
            QVERIFY2(seen.contains(name), qPrintable(name));
        QCOMPARE(seen.value(u"LUMVARDE_TEST_PLAIN"_s), u"kept"_s);
    }

    // Once main() has sealed the process, the keys are gone from its own environment (and so from
    // every child that inherits it), and the application still reads them and hands them on by name.
    void aSealedProcessKeepsItsKeysForThoseHandedThem()
    {
        const test::EnvironmentOverride pat("GH_PAT", "ghp_inheritedpat");
        const test::EnvironmentOverride plain("LUMVARDE_TEST_PLAIN", "kept");
        support::environment::seal();
        QVERIFY(!qEnvironmentVariableIsSet("GH_PAT"));
        QCOMPARE(qgetenv("LUMVARDE_TEST_PLAIN"), QByteArray("kept"));
        QCOMPARE(support::environment::value(u"GH_PAT"_s), u"ghp_inheritedpat"_s);
        QCOMPARE(childenv::inherited({u"GH_PAT"_s}).value(u"GH_PAT"_s), u"ghp_inheritedpat"_s);
        QVERIFY(!childenv::inherited().contains(u"GH_PAT"_s));
        // What the application sets for itself later (a fixture's folders) is read as it is now.
        const test::EnvironmentOverride later("XDG_CACHE_HOME", "/later");
        QCOMPARE(support::environment::value(u"XDG_CACHE_HOME"_s), u"/later"_s);
    }

    // Which names a child may get without being handed them.
    void listedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("listed");
        for (const char *name :
             {"PATH", "HOME", "LANG", "LC_ALL", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
              "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS", "PYTHONPATH", "LUMVARDE_PROGRESS",
              "GST_PLUGIN_SCANNER", "QT_QPA_PLATFORM", "BROWSER"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        for (const char *name :
             {"OPENAI_API_KEY", "OPENAI_API_KEY_BACKUP", "GH_PAT", "DATABASE_URL", "SENTRY_DSN",
              "GOOGLE_APPLICATION_CREDENTIALS", "SSH_AUTH_SOCK", "AWS_PROFILE", "LUMVARDE_OPENROUTER_KEY",
              "XDG_SESSION_TOKEN", "KEYBOARD_LAYOUT"})
            QTest::newRow(name) << QString::fromLatin1(name) << false;
    }
    void listedNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, listed);
        QCOMPARE(support::environment::isListed(name), listed);
    }
};

LUMVARDE_TEST(ChildEnvironmentTest)
#include "ChildEnvironmentTest.moc"
