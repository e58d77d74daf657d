#include "FakeKeychain.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "app/AppLaunchConfiguration.h"
#include "execution/ProcessRunner.h"
#include "preferences/Settings.h"
#include "support/KeychainHelper.h"
#include "support/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;
using lumvarde::app::AppLaunchConfiguration;

using Fixture = AppLaunchConfiguration::UiFixture;

namespace {

// Runs the app's launch in a process of its own, as an ordinary launch would (no test host), and
// returns what it printed.
QMap<QString, QString> launch(const QStringList &arguments, int *exitCode,
                              const QProcessEnvironment &added = QProcessEnvironment())
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"LUMVARDE_TEST_HOST"_s);
    environment.insert(added);
    child.setProcessEnvironment(environment);
    // Standard input is the null device, so a child that tries to read gets end of file at once
    // instead of waiting for someone to type.
    child.setStandardInputFile(QProcess::nullDevice());
    child.start(QStringLiteral(APP_CHILD), arguments);
    child.waitForFinished(60000);
    *exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    QMap<QString, QString> facts;
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        // The first '=' splits the line, so a value may hold more of them: "suite=/tmp/a=b" gives
        // the key "suite" and the value "/tmp/a=b". Lines without '=', or with nothing before it,
        // are passed over, and a repeated key keeps its last value.
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            facts.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return facts;
}

} // namespace

class AppLaunchConfigurationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theFixtureOptionIsRead_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("fixture"); // -1: none
        QTest::addColumn<bool>("error");
        QTest::newRow("nothing") << QStringList{u"lumvarde"_s} << -1 << false;
        QTest::newRow("other arguments")
            << QStringList{u"lumvarde"_s, u"/v/Talk.mov"_s, u"--verbose"_s} << -1 << false;
        QTest::newRow("fresh") << QStringList{u"lumvarde"_s, u"--lumvarde-ui-fixture=fresh"_s}
                               << int(Fixture::fresh) << false;
        QTest::newRow("completed-empty")
            << QStringList{u"lumvarde"_s, u"--lumvarde-ui-fixture=completed-empty"_s}
            << int(Fixture::completedEmpty) << false;
        // A value that names no known fixture, an empty value and a repeated option are all errors
        // that leave no fixture chosen. Two valid values are refused as well, so neither the first
        // nor the last one wins.
        QTest::newRow("unknown") << QStringList{u"lumvarde"_s, u"--lumvarde-ui-fixture=full"_s} << -1 << true;
        QTest::newRow("empty") << QStringList{u"lumvarde"_s, u"--lumvarde-ui-fixture="_s} << -1 << true;
        QTest::newRow("twice") << QStringList{u"lumvarde"_s, u"--lumvarde-ui-fixture=fresh"_s,
                                              u"--lumvarde-ui-fixture=completed-empty"_s}
                               << -1 << true;
    }
    void theFixtureOptionIsRead()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, fixture);
        QFETCH(bool, error);
        const AppLaunchConfiguration configuration(QProcessEnvironment(), arguments);
        // The optional fixture is folded to -1 so that one integer column covers both cases. The
        // error is compared on its own, because "no fixture" is right both for a plain launch and
        // for a refused one.
        QCOMPARE(configuration.uiFixture() ? int(*configuration.uiFixture()) : -1, fixture);
        QCOMPARE(configuration.argumentError().has_value(), error);
    }

    void openRouterStandInOnlyForAFixtureOnThisComputer_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("base");
        const QString fixture = u"--lumvarde-ui-fixture=fresh"_s;
        QTest::newRow("loopback with a fixture")
            << QStringList{fixture, u"--lumvarde-openrouter-base=http://127.0.0.1:8123/api/v1"_s}
            << u"http://127.0.0.1:8123/api/v1"_s;
        QTest::newRow("without a fixture")
            << QStringList{u"--lumvarde-openrouter-base=http://127.0.0.1:8123/api/v1"_s} << QString();
        // The fixture is present in this row and the next, so the host alone is the reason for
        // refusing. Addresses in 192.0.2.x are reserved for documentation and belong to no real
        // machine.
        QTest::newRow("another machine")
            << QStringList{fixture, u"--lumvarde-openrouter-base=http://192.0.2.5/api/v1"_s} << QString();
        QTest::newRow("https elsewhere")
            << QStringList{fixture, u"--lumvarde-openrouter-base=https://example.com/api/v1"_s} << QString();
    }
    void openRouterStandInOnlyForAFixtureOnThisComputer()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, base);
        // The rows leave out the program name, which the configuration expects as the first
        // argument.
        arguments.prepend(u"lumvarde"_s);
        const AppLaunchConfiguration configuration(QProcessEnvironment(), arguments);
        QCOMPARE(configuration.openRouterBase().value_or(QString()), base);
        // Each row passes the base option, so an empty expected base means that it was refused,
        // and a refusal has to come with an error instead of being dropped in silence.
        QCOMPARE(configuration.argumentError().has_value(), base.isEmpty());
        // The last argument is the base option in each row. It has to be recognised as the app's
        // own even where its value is refused.
        QVERIFY(AppLaunchConfiguration::isOwnOption(arguments.last()));
    }

    void standInsOnlyForAFixtureOnThisComputer_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("assistant");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("error");
        const QString fixture = u"--lumvarde-ui-fixture=completed-empty"_s;
        const QString assistant = u"--lumvarde-assistant-base=http://127.0.0.1:8124/v1"_s;
        const QString image = u"--lumvarde-image-base=http://localhost:8125/v1"_s;
        QTest::newRow("both with a fixture")
            << QStringList{fixture, assistant, image} << u"http://127.0.0.1:8124/v1"_s
            << u"http://localhost:8125/v1"_s << QString();
        QTest::newRow("assistant without a fixture")
            << QStringList{assistant} << QString() << QString()
            << u"The option --lumvarde-assistant-base needs --lumvarde-ui-fixture."_s;
        QTest::newRow("image without a fixture")
            << QStringList{image} << QString() << QString()
            << u"The option --lumvarde-image-base needs --lumvarde-ui-fixture."_s;
        // One refused address drops the others too: a run never goes half to a stand-in.
        QTest::newRow("assistant on another machine")
            << QStringList{fixture, u"--lumvarde-assistant-base=http://192.0.2.5:1234/v1"_s, image}
            << QString() << QString()
            << u"The address \"http://192.0.2.5:1234/v1\" of --lumvarde-assistant-base must be an http "
               u"address on this computer."_s;
        QTest::newRow("image over https elsewhere")
            << QStringList{fixture, u"--lumvarde-image-base=https://openrouter.ai/api/v1"_s} << QString()
            << QString()
            << u"The address \"https://openrouter.ai/api/v1\" of --lumvarde-image-base must be an http "
               u"address on this computer."_s;
        QTest::newRow("a loopback-looking user name")
            << QStringList{fixture, u"--lumvarde-assistant-base=http://127.0.0.1@192.0.2.5/v1"_s} << QString()
            << QString()
            << u"The address \"http://127.0.0.1@192.0.2.5/v1\" of --lumvarde-assistant-base must be an "
               u"http address on this computer."_s;
    }
    void standInsOnlyForAFixtureOnThisComputer()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, assistant);
        QFETCH(QString, image);
        QFETCH(QString, error);
        arguments.prepend(u"lumvarde"_s);
        const AppLaunchConfiguration configuration(QProcessEnvironment(), arguments);
        // The whole message is compared, not only its presence, so the rows also fix which option
        // and which address the user is told about.
        QCOMPARE(configuration.argumentError().value_or(QString()), error);
        QCOMPARE(configuration.assistantBase().value_or(QString()), assistant);
        QCOMPARE(configuration.imageBase().value_or(QString()), image);
        QVERIFY(AppLaunchConfiguration::isOwnOption(arguments.last()));

        lumvarde::test::TempDir dir;
        lumvarde::preferences::Settings settings(
            lumvarde::support::UserDefaults::atPath(dir.filePath(u"suite.json"_s)), [] { return false; });
        settings.assistant()->setBrainProvider(u"claude"_s);
        const QString ownImage = settings.assistant()->imageGenBaseURL();
        configuration.applyStandIns(settings);
        QCOMPARE(settings.assistant()->brainProvider(), assistant.isEmpty() ? u"claude"_s : u"local"_s);
        if (!assistant.isEmpty())
            QCOMPARE(settings.assistant()->brainLocalBaseURL(), assistant);
        QCOMPARE(settings.assistant()->imageGenBaseURL(), image.isEmpty() ? ownImage : image);
    }

    void aFixtureKeepsEveryFolderAndSecretInItsOwnPlace()
    {
        const AppLaunchConfiguration configuration(QProcessEnvironment(),
                                                   {u"lumvarde"_s, u"--lumvarde-ui-fixture=fresh"_s});
        // The result holds the changes for a given root folder. All four XDG folders lie beneath
        // that root, and the suite name ends in the fixture's name, so the two fixtures do not
        // share one.
        const QProcessEnvironment changes = configuration.fixtureEnvironment(u"/tmp/lumvarde-fixture-1"_s);
        QCOMPARE(changes.value(u"XDG_CONFIG_HOME"_s), u"/tmp/lumvarde-fixture-1/config"_s);
        QCOMPARE(changes.value(u"XDG_DATA_HOME"_s), u"/tmp/lumvarde-fixture-1/data"_s);
        QCOMPARE(changes.value(u"XDG_CACHE_HOME"_s), u"/tmp/lumvarde-fixture-1/cache"_s);
        QCOMPARE(changes.value(u"XDG_STATE_HOME"_s), u"/tmp/lumvarde-fixture-1/state"_s);
        QCOMPARE(changes.value(u"LUMVARDE_UI_TESTING"_s), u"1"_s);
        QCOMPARE(changes.value(u"LUMVARDE_UI_TEST_SUITE"_s),
                 u"org.lumvarde.Lumvarde.uitests.fixture-fresh"_s);
    }

    void aBenchmarkMayNameTheFixturesCacheFolder_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("cache"); // empty: the arguments are refused
        QTest::newRow("none named") << u"fresh"_s << QString() << u"/tmp/f/cache"_s;
        QTest::newRow("empty") << u"fresh"_s << u""_s << u"/tmp/f/cache"_s;
        // The slash at the end is dropped: "/tmp/bench/cache/" comes out as "/tmp/bench/cache".
        QTest::newRow("absolute") << u"completed-empty"_s << u"/tmp/bench/cache/"_s << u"/tmp/bench/cache"_s;
        // A relative folder would depend on where the program was started, so it is refused.
        QTest::newRow("relative") << u"completed-empty"_s << u"bench/cache"_s << QString();
    }
    void aBenchmarkMayNameTheFixturesCacheFolder()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, named);
        QFETCH(QString, cache);
        QProcessEnvironment environment;
        // A null name leaves the variable unset, while an empty one sets it to an empty value.
        // Both rows expect the cache folder inside the run's own root.
        if (!named.isNull())
            environment.insert(AppLaunchConfiguration::kFixtureCacheVariable.toString(), named);
        const AppLaunchConfiguration configuration(environment,
                                                   {u"lumvarde"_s, u"--lumvarde-ui-fixture="_s + fixture});
        // A refused configuration is done once its message has been compared; the folder checks
        // below are for accepted names.
        if (cache.isEmpty()) {
            QCOMPARE(
                configuration.argumentError().value_or(QString()),
                u"The folder LUMVARDE_UI_FIXTURE_CACHE_HOME names must be a full path, starting with \"/\"."_s);
            return;
        }
        QVERIFY(!configuration.argumentError());
        const QProcessEnvironment changes = configuration.fixtureEnvironment(u"/tmp/f"_s);
        QCOMPARE(changes.value(u"XDG_CACHE_HOME"_s), cache);
        // Only the caches move: the user's data stays in the run's own folder.
        for (const QString &name : {u"XDG_CONFIG_HOME"_s, u"XDG_DATA_HOME"_s, u"XDG_STATE_HOME"_s})
            QVERIFY2(changes.value(name).startsWith(u"/tmp/f/"_s), qPrintable(name));
    }

    void withoutAFixtureANamedCacheFolderChangesNothing()
    {
        QProcessEnvironment environment;
        // The same relative folder is refused when a fixture is chosen. Without one the variable
        // is not judged at all, so a setting left over in the environment cannot stop an ordinary
        // launch.
        environment.insert(AppLaunchConfiguration::kFixtureCacheVariable.toString(), u"bench/cache"_s);
        const AppLaunchConfiguration configuration(environment, {u"lumvarde"_s});
        QVERIFY(!configuration.argumentError());
        QVERIFY(configuration.fixtureEnvironment(u"/tmp/f"_s).isEmpty());
    }

    void aNamedCacheFolderOutlivesTheFixtureRun()
    {
        lumvarde::test::TempDir dir;
        // The folder is only named here, not created, so finding it after the run shows that the
        // run made it.
        const QString cache = dir.filePath(u"cache"_s);
        QProcessEnvironment environment;
        environment.insert(AppLaunchConfiguration::kFixtureCacheVariable.toString(), cache);
        int exitCode = 0;
        const QMap<QString, QString> facts =
            launch({u"--lumvarde-ui-fixture=completed-empty"_s}, &exitCode, environment);
        QCOMPARE(exitCode, 0);
        const QString root = facts.value(u"root"_s);
        QVERIFY(root.contains(u"/lumvarde-fixture-"_s));
        // The slash is part of the comparison, so a sibling folder whose name merely begins the
        // same way does not count as being inside.
        QVERIFY2(facts.value(u"cache"_s).startsWith(cache + u'/'), qPrintable(facts.value(u"cache"_s)));
        for (const QString &key : {u"config"_s, u"data"_s, u"logs"_s, u"suite"_s, u"index"_s})
            QVERIFY2(facts.value(key).startsWith(root + u'/'), qPrintable(key + u": "_s + facts.value(key)));
        // The child has ended by now. Its root is gone with everything in it, while the named
        // cache folder remains for a later run to use.
        QVERIFY(!QFileInfo::exists(root));
        QVERIFY(QFileInfo(cache).isDir());
        // Masking with ReadOther and comparing with an empty set checks that one bit: other users
        // of the computer may not read the folder.
        QCOMPARE(QFileInfo(cache).permissions() & QFileDevice::ReadOther, QFileDevice::Permissions());
    }

    void anAutomationRunKeepsItsOwnSuite()
    {
        QProcessEnvironment environment;
        environment.insert(u"LUMVARDE_UI_TESTING"_s, u"1"_s);
        environment.insert(u"LUMVARDE_UI_TEST_SUITE"_s, u"org.lumvarde.Lumvarde.uitests.run42"_s);
        const AppLaunchConfiguration configuration(
            environment, {u"lumvarde"_s, u"--lumvarde-ui-fixture=completed-empty"_s});
        const QProcessEnvironment changes = configuration.fixtureEnvironment(u"/tmp/f"_s);
        // The change set leaves the suite out, so the value already in the environment stays in
        // force. The folders still move into the fixture's root.
        QVERIFY(!changes.contains(u"LUMVARDE_UI_TEST_SUITE"_s));
        QCOMPARE(changes.value(u"XDG_CONFIG_HOME"_s), u"/tmp/f/config"_s);
    }

    void aFixtureRunLivesInAFolderOfItsOwn_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("configured");
        QTest::newRow("fresh") << u"fresh"_s << u"no"_s;
        QTest::newRow("completed-empty") << u"completed-empty"_s << u"yes"_s;
    }
    void aFixtureRunLivesInAFolderOfItsOwn()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, configured);
        int exitCode = 0;
        // A process of its own is needed because the launch sets folders for the whole process,
        // and because the last check looks at what remains after it has ended.
        const QMap<QString, QString> facts = launch({u"--lumvarde-ui-fixture="_s + fixture}, &exitCode);
        QCOMPARE(exitCode, 0);
        const QString root = facts.value(u"root"_s);
        QVERIFY(root.contains(u"/lumvarde-fixture-"_s));
        for (const QString &key : {u"config"_s, u"data"_s, u"cache"_s, u"logs"_s, u"suite"_s, u"index"_s})
            QVERIFY2(facts.value(key).startsWith(root + u'/'), qPrintable(key + u": "_s + facts.value(key)));
        // The suite is a JSON file named after the fixture; "fresh" gives a path ending in
        // /org.lumvarde.Lumvarde.uitests.fixture-fresh.json.
        QVERIFY(facts.value(u"suite"_s)
                    .endsWith(u"/org.lumvarde.Lumvarde.uitests.fixture-"_s + fixture + u".json"_s));
        // This is where the two fixtures differ: "fresh" reports "no" and "completed-empty"
        // reports "yes", while the facts below are the same for both.
        QCOMPARE(facts.value(u"configured"_s), configured);
        QCOMPARE(facts.value(u"service"_s), u"org.lumvarde.Lumvarde.uitests"_s);
        QCOMPARE(facts.value(u"storeSettings"_s), u"shared"_s);
        QCOMPARE(facts.value(u"projects"_s), u"0"_s);
        // Gone with the run.
        QVERIFY(!QFileInfo::exists(root));
    }

    void anUnknownFixtureStopsTheLaunch()
    {
        int exitCode = 0;
        const QMap<QString, QString> facts = launch({u"--lumvarde-ui-fixture=everything"_s}, &exitCode);
        QCOMPARE(exitCode, 2);
        // The child reports its reason as an "error" line, so launch() returns it like any other
        // fact, even though the exit code is 2.
        QCOMPARE(facts.value(u"error"_s),
                 u"Unknown interface fixture \"everything\". Use fresh or completed-empty."_s);
    }

    void withoutAFixtureNothingChanges()
    {
        AppLaunchConfiguration configuration(QProcessEnvironment(), {u"lumvarde"_s});
        QVERIFY(configuration.fixtureEnvironment(u"/tmp/f"_s).isEmpty());
        QVERIFY(!configuration.prepareProcess());
        // The root is asked for after prepareProcess(), so this also shows that preparing an
        // ordinary launch sets up no fixture folder.
        QVERIFY(!configuration.fixtureRoot());
    }
    void theEngineClientFollowsTheSettings()
    {
        lumvarde::test::TempDir dir;
        lumvarde::preferences::Settings settings(
            lumvarde::support::UserDefaults::atPath(dir.filePath(u"suite.json"_s)), [] { return false; });
        settings.engine()->setEnginePath(u"/opt/uv"_s);
        settings.engine()->setRepoPath(u"/src/engine"_s);
        const lumvarde::execution::EngineClient client =
            AppLaunchConfiguration::engineClient(settings, lumvarde::execution::PathResolver::standard({}));
        QCOMPARE(client.workingDirectory(), u"/src/engine"_s);
        // The cast shows that the client really runs a ProcessRunner, and it gives access to the
        // launch path and the grace times. A different kind of runner would give null, which the
        // next line catches before the pointer is used.
        const auto *runner = dynamic_cast<const lumvarde::execution::ProcessRunner *>(client.runner().get());
        QVERIFY(runner);
        QCOMPARE(runner->launchPath(), u"/opt/uv"_s);
        // The test sets neither of these times, so a change to the values engineClient() ends up
        // with shows here.
        QCOMPARE(runner->graceSeconds(), 3.0);
        QCOMPARE(runner->postExitDrainGraceSeconds(), 2.0);
    }

    void whoRunsTheProcessIsReadFromTheEnvironment_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<bool>("hostsTests");
        QTest::addColumn<bool>("unattended");
        QTest::newRow("a person") << QStringList{} << false << false;
        // A test host also counts as unattended, whereas an automation run is unattended without
        // being a test host. The keyring check below depends on that difference.
        QTest::newRow("test host") << QStringList{u"LUMVARDE_TEST_HOST=1"_s} << true << true;
        QTest::newRow("automation")
            << QStringList{u"LUMVARDE_UI_TESTING=1"_s,
                           u"LUMVARDE_UI_TEST_SUITE=org.lumvarde.Lumvarde.uitests.x"_s}
            << false << true;
    }

    void whoRunsTheProcessIsReadFromTheEnvironment()
    {
        QFETCH(QStringList, variables);
        QFETCH(bool, hostsTests);
        QFETCH(bool, unattended);
        QProcessEnvironment environment;
        // Only the first '=' separates the name from the value: section 0 is the name, and
        // everything from section 1 on is the value, including further '=' signs.
        for (const QString &variable : std::as_const(variables))
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        const AppLaunchConfiguration configuration(environment, {u"lumvarde"_s});
        QCOMPARE(configuration.hostsTests(), hostsTests);
        QCOMPARE(configuration.runsUnattended(), unattended);
        // One keyring decision for the run: only a test host leaves it alone, since an
        // automation run has a keyring service of its own, where the settings store the token the
        // upload then reads.
        QCOMPARE(configuration.keyringLeftAlone(), hostsTests);

        auto keyring = std::make_shared<lumvarde::test::FakeKeychain>();
        lumvarde::support::KeychainHelper::setBackend(keyring);
        // The backend is shared by the whole process. The guard takes the fake one out again on
        // every way out, including a failed check, which returns early, so that later tests do not
        // meet it.
        const auto restore = qScopeGuard([] { lumvarde::support::KeychainHelper::setBackend(nullptr); });
        lumvarde::support::KeychainHelper::set(u"sk-stored"_s, u"settings.brainAPIKey"_s);
        // The count is taken after the value is stored, so whatever storing may have read is left
        // out of the difference.
        const int reads = keyring->reads;
        const std::optional<QString> read = configuration.keychainRead()(u"settings.brainAPIKey"_s);
        QCOMPARE(read.value_or(QString()), hostsTests ? QString() : u"sk-stored"_s);
        // The returned value alone would not show whether a test host asked the keyring and
        // ignored the answer. The difference does: 0 reads for a test host, 1 for the other two
        // rows.
        QCOMPARE(keyring->reads - reads, hostsTests ? 0 : 1);
    }

    void anUnattendedRunAsksNoLoginShell()
    {
        lumvarde::test::TempDir dir;
        const QString shell = dir.filePath(u"fake-shell"_s);
        // The fake shell leaves two traces if it is run: a file beside itself with ".ran" added to
        // its name, and "/x" as its output.
        QVERIFY(lumvarde::test::writeScript(shell, "#!/bin/sh\ntouch \"$0.ran\"\necho /x\n"));
        // SHELL points to the script while this object lives, which has to cover both the making
        // of the resolver and its use.
        const lumvarde::test::EnvironmentOverride override("SHELL", QFile::encodeName(shell));
        QProcessEnvironment environment;
        environment.insert(u"LUMVARDE_TEST_HOST"_s, u"1"_s);
        const AppLaunchConfiguration configuration(environment, {u"lumvarde"_s});
        const lumvarde::execution::PathResolver resolver = configuration.makePathResolver();
        // effectivePath() is called before the marker file is looked for, so a shell that was only
        // asked on first use would be noticed too. The marker also catches a shell that ran but
        // whose output was thrown away.
        QVERIFY(!resolver.effectivePath().split(u':').contains(u"/x"_s));
        QVERIFY(!QFile::exists(shell + u".ran"_s));
    }
};

// As in the other test, the .moc include that follows supplies the meta-object code for a Q_OBJECT
// class defined in a .cpp file.
LUMVARDE_TEST(AppLaunchConfigurationTest)
#include "AppLaunchConfigurationTest.moc"
