#include "TestMain.h"

#include "app/AppLaunchConfiguration.h"

#include <QTest>

using namespace Qt::StringLiterals;
using lumvarde::app::AppLaunchConfiguration;

using Fixture = AppLaunchConfiguration::UiFixture;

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
        QTest::newRow("other arguments") << QStringList{u"lumvarde"_s, u"/v/Talk.mov"_s, u"--verbose"_s} << -1
                                         << false;
        QTest::newRow("fresh") << QStringList{u"lumvarde"_s, u"--lumvarde-ui-fixture=fresh"_s} << int(Fixture::fresh)
                               << false;
        QTest::newRow("completed-empty") << QStringList{u"lumvarde"_s, u"--lumvarde-ui-fixture=completed-empty"_s}
                                         << int(Fixture::completedEmpty) << false;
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
        QCOMPARE(configuration.uiFixture() ? int(*configuration.uiFixture()) : -1, fixture);
        QCOMPARE(configuration.argumentError().has_value(), error);
    }

    void aFixtureKeepsEveryFolderAndSecretInItsOwnPlace()
    {
        const AppLaunchConfiguration configuration(QProcessEnvironment(),
                                                   {u"lumvarde"_s, u"--lumvarde-ui-fixture=fresh"_s});
        const QProcessEnvironment changes = configuration.fixtureEnvironment(u"/tmp/lumvarde-fixture-1"_s);
        QCOMPARE(changes.value(u"XDG_CONFIG_HOME"_s), u"/tmp/lumvarde-fixture-1/config"_s);
        QCOMPARE(changes.value(u"XDG_DATA_HOME"_s), u"/tmp/lumvarde-fixture-1/data"_s);
        QCOMPARE(changes.value(u"XDG_CACHE_HOME"_s), u"/tmp/lumvarde-fixture-1/cache"_s);
        QCOMPARE(changes.value(u"XDG_STATE_HOME"_s), u"/tmp/lumvarde-fixture-1/state"_s);
        QCOMPARE(changes.value(u"LUMVARDE_UI_TESTING"_s), u"1"_s);
        QCOMPARE(changes.value(u"LUMVARDE_UI_TEST_SUITE"_s), u"org.lumvarde.Lumvarde.uitests.fixture-fresh"_s);
    }

    void anAutomationRunKeepsItsOwnSuite()
    {
        QProcessEnvironment environment;
        environment.insert(u"LUMVARDE_UI_TESTING"_s, u"1"_s);
        environment.insert(u"LUMVARDE_UI_TEST_SUITE"_s, u"org.lumvarde.Lumvarde.uitests.run42"_s);
        const AppLaunchConfiguration configuration(environment,
                                                   {u"lumvarde"_s, u"--lumvarde-ui-fixture=completed-empty"_s});
        const QProcessEnvironment changes = configuration.fixtureEnvironment(u"/tmp/f"_s);
        QVERIFY(!changes.contains(u"LUMVARDE_UI_TEST_SUITE"_s));
        QCOMPARE(changes.value(u"XDG_CONFIG_HOME"_s), u"/tmp/f/config"_s);
    }

    void withoutAFixtureNothingChanges()
    {
        AppLaunchConfiguration configuration(QProcessEnvironment(), {u"lumvarde"_s});
        QVERIFY(configuration.fixtureEnvironment(u"/tmp/f"_s).isEmpty());
        QVERIFY(!configuration.prepareProcess());
        QVERIFY(!configuration.fixtureRoot());
    }
};

LUMVARDE_TEST(AppLaunchConfigurationTest)
#include "AppLaunchConfigurationTest.moc"
