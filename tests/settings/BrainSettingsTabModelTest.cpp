/*
 * Checks the assistant tab of the settings: which command line tools are found, which section and
 * probe follow the provider, what badge and sign-in help a verdict leads to, and when a connection
 * test may start. A test prepares stored settings, verdicts, gates or fake tools on a TabRig and
 * then makes the tab from it. Probes go to the rig, which records the provider asked for and
 * answers with the verdict prepared for it, held back while that provider's gate is closed. Work
 * that runs a tool or passes a gate can finish later, so its outcome is awaited with the QTRY
 * macros.
 */
#include "TabRig.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "settings/BrainSettingsTabModel.h"

#include <QSignalSpy>
#include <QTest>

// Declared as a metatype so that a verdict can be a column of the readinessGuidance table.
Q_DECLARE_METATYPE(lumvarde::assistant::BrainReadiness)

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace lumvarde::assistant;
using namespace lumvarde::settings;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

namespace {

// Reduces the checks to their results, in the tab's own order: claude, codex, gemini. The expected
// lists in the table below rely on that order.
QList<bool> presence(const BrainSettingsTabModel &tab)
{
    QList<bool> found;
    for (const PreflightCheck &check : tab.cliChecks())
        found.append(check.ok);
    return found;
}

} // namespace

class BrainSettingsTabModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toolPresenceFollowsPathAndResources_data()
    {
        QTest::addColumn<QStringList>("onPath");
        QTest::addColumn<QStringList>("inResources");
        QTest::addColumn<QList<bool>>("expected");
        QTest::newRow("none") << QStringList() << QStringList() << QList<bool>{false, false, false};
        QTest::newRow("codex on the PATH")
            << QStringList{u"codex"_s} << QStringList() << QList<bool>{false, true, false};
        // The tools folder inside the resources is a second place to look, so a tool missing from
        // the PATH is still found there.
        QTest::newRow("gemini only in engine/bin")
            << QStringList() << QStringList{u"gemini"_s} << QList<bool>{false, false, true};
    }
    void toolPresenceFollowsPathAndResources()
    {
        QFETCH(QStringList, onPath);
        QFETCH(QStringList, inResources);
        QFETCH(QList<bool>, expected);
        TabRig rig;
        for (const QString &name : onPath)
            rig.tool(name, "exit 0\n");
        // A file that is not executable does not count.
        QVERIFY(writeFile(rig.tools.filePath(u"bin/claude"_s), "#!/bin/sh\n"));
        for (const QString &name : inResources)
            QVERIFY(writeScript(rig.tools.filePath(u"res/engine/bin/"_s + name), "#!/bin/sh\nexit 0\n"));
        // The tools are all in place before the tab is made, and the resources folder is handed
        // over here. The search goes through its engine/bin folder.
        BrainSettingsTabModel &tab = rig.make(false, rig.tools.filePath(u"res"_s));
        // Called directly, without start(), and the checks can be read as soon as it returns.
        tab.probeBrainCLIs();
        QCOMPARE(presence(tab), expected);
        QCOMPARE(tab.cliChecks().at(0).name, u"claude"_s);
        QCOMPARE(tab.cliChecks().at(2).name, u"gemini"_s);
        // A missing tool is no failure of the setup as a whole: the check is optional.
        QVERIFY(!tab.cliChecks().at(1).required);
    }

    void sectionFollowsTheStoredProvider_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<BrainSectionKind>("section");
        QTest::addColumn<QString>("probed");
        QTest::addColumn<bool>("claudeIsAssistant");
        // This provider and the unknown id below both end in the local section, and the probe asks
        // for "local" instead of the stored id.
        QTest::newRow("openrouter") << u"openrouter"_s << BrainSectionKind::Local << u"local"_s << false;
        QTest::newRow("unknown id") << u"ollama"_s << BrainSectionKind::Local << u"local"_s << false;
        QTest::newRow("claude") << u"claude"_s << BrainSectionKind::Claude << u"claude"_s << true;
        QTest::newRow("gemini") << u"gemini"_s << BrainSectionKind::Gemini << u"gemini"_s << false;
    }
    void sectionFollowsTheStoredProvider()
    {
        QFETCH(QString, stored);
        QFETCH(BrainSectionKind, section);
        QFETCH(QString, probed);
        QFETCH(bool, claudeIsAssistant);
        TabRig rig;
        // Stored before the tab exists, so this is the provider that start() finds.
        rig.readiness.settings.assistant()->setBrainProvider(stored);
        BrainSettingsTabModel &tab = rig.make(false);
        tab.start();
        QCOMPARE(tab.sectionKind(), section);
        // Compares the whole list, so a second probe at the start would fail here as well.
        QCOMPARE(rig.asked, QStringList{probed});
        QCOMPARE(tab.claudeIsAssistant(), claudeIsAssistant);
    }

    void supersededProbeIsDropped()
    {
        TabRig rig;
        // Closed gates hold back the answers for codex and claude. The gate for local stays open,
        // so the probe made by start() is already over when isProbing() is read.
        rig.gates[u"codex"_s]->closed = true;
        rig.gates[u"claude"_s]->closed = true;
        rig.verdicts[u"codex"_s]->readiness = BrainReadiness::needsInstall(u"codex"_s);
        rig.verdicts[u"claude"_s]->readiness = BrainReadiness::ready();
        BrainSettingsTabModel &tab = rig.make(false);
        tab.start();
        QVERIFY(!tab.status()->isProbing());
        tab.setProvider(u"codex"_s);
        QVERIFY(tab.status()->isProbing());
        tab.setProvider(u"claude"_s);
        // The change to claude did not wait for the codex probe: both were asked, and both answers
        // are still due.
        QCOMPARE(rig.asked, (QStringList{u"local"_s, u"codex"_s, u"claude"_s}));

        // The answer for codex comes too late, as claude is now the provider. If it were taken,
        // the status would read as needing an install and the probing would end; instead it stays
        // unknown and goes on.
        rig.gates[u"codex"_s]->open();
        QVERIFY(tab.status()->isProbing());
        QCOMPARE(tab.status()->readiness(), BrainReadiness::unknown());
        QCOMPARE(tab.status()->readinessTone(), BrainStatusModel::Tone::Unknown);

        // Set up only after the late answer, so the one signal it counts belongs to the claude
        // probe.
        QSignalSpy finished(tab.status(), &BrainStatusModel::probeFinished);
        rig.gates[u"claude"_s]->open();
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!tab.status()->isProbing());
        QCOMPARE(tab.status()->readiness(), BrainReadiness::ready());
        QCOMPARE(tab.status()->badgeText(), u"Ready"_s);
        QCOMPARE(tab.status()->readinessTone(), BrainStatusModel::Tone::Ready);
    }

    void theBadgeFollowsTheNewestCheckOfTheAssistant()
    {
        TabRig rig;
        // A loopback endpoint counted as on the device, so the connection test below runs without
        // asking for consent.
        rig.readiness.brain->destination =
            AssistantDestination::endpoint(u"http://127.0.0.1:1234/v1"_s, u"local"_s);
        rig.readiness.brain->egress = BrainEgress::onDevice();
        rig.verdicts[u"local"_s]->readiness = BrainReadiness::unreachable();
        BrainSettingsTabModel &tab = rig.make();
        // Connected before start(), since a probe through an open gate may finish inside that
        // call.
        QSignalSpy finished(tab.status(), &BrainStatusModel::probeFinished);
        tab.start();
        QTRY_COMPARE(finished.count(), 1);
        // The readiness model takes a reading of its own besides the tab's probe. Waiting for it
        // keeps this first reading apart from the newer check that follows.
        QTRY_VERIFY(rig.readiness.model->assistantReading());
        QCOMPARE(tab.status()->badgeText(), u"Not reachable"_s);
        QCOMPARE(tab.status()->readinessTone(), BrainStatusModel::Tone::Attention);

        // The endpoint comes up and the connection test passes: the badge says so without
        // "Check status".
        rig.verdicts[u"local"_s]->readiness = BrainReadiness::ready();
        // The badge can only change if the test succeeds, so the verifier's result is set along
        // with the verdict.
        rig.readiness.verifyResult =
            assistant::AssistantVerifier::Result::of(assistant::AssistantVerifier::Result::Kind::verified);
        tab.connection()->testConnection();
        QTRY_COMPARE(tab.status()->badgeText(), u"Ready"_s);
        QVERIFY(!tab.status()->isProbing());
    }

    void sameProviderAssignedAgainDoesNotProbe()
    {
        TabRig rig;
        BrainSettingsTabModel &tab = rig.make(false);
        tab.start();
        // The provider is local from the start, so this changes nothing and the only probe remains
        // the one from start().
        tab.setProvider(u"local"_s);
        QCOMPARE(rig.asked, QStringList{u"local"_s});
    }

    void providerChangeDropsRunningInstall()
    {
        TabRig rig;
        const QString started = rig.tools.filePath(u"started"_s);
        // The fake npm leaves a marker and then sleeps, so the marker proves that the install is
        // really running. With exec the sleep replaces the shell, so stopping the process leaves
        // no child behind.
        rig.tool(u"npm"_s, "touch '" + started.toUtf8() + "'\nexec sleep 600\n");
        BrainSettingsTabModel &tab = rig.make(false);
        tab.start();
        // A guarded pointer: it becomes null once the row is deleted, which is how the test sees
        // the dropped row go.
        QPointer<BrainCLIRowModel> installing = tab.toolRows().at(1);
        installing->runInstall();
        QTRY_VERIFY(QFile::exists(started));
        tab.setProvider(u"codex"_s);
        // The old row leaves the list at once, while the object itself may be deleted a little
        // later.
        QVERIFY(!tab.toolRows().contains(installing.data()));
        QTRY_VERIFY(installing.isNull());
        QCOMPARE(tab.toolRows().size(), 3);
        // The rows now in the list are fresh ones: idle, and without any result from the dropped
        // install.
        for (const BrainCLIRowModel *row : tab.toolRows()) {
            QCOMPARE(row->phase(), BrainCLIRowModel::Phase::Idle);
            QVERIFY(!row->lastResult());
            QCOMPARE(row->statusText(), u"Optional: install if needed"_s);
        }
    }

    void readinessGuidance_data()
    {
        QTest::addColumn<BrainReadiness>("verdict");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("guidanceTool");
        QTest::addColumn<BrainStatusModel::LoginGuidance>("guidance");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("installHint");
        // For claude and codex the help consists of a command to run and a button. Gemini gets an
        // instruction for the terminal and an empty command.
        QTest::newRow("claude not signed in")
            << BrainReadiness::needsLogin(u"claude"_s) << u"Not signed in"_s << u"claude"_s
            << BrainStatusModel::LoginGuidance::Command << u"Command: claude auth login"_s
            << u"Sign in to Claude Code"_s << QString();
        QTest::newRow("codex not signed in")
            << BrainReadiness::needsLogin(u"codex"_s) << u"Not signed in"_s << u"codex"_s
            << BrainStatusModel::LoginGuidance::Command << u"Command: codex login"_s << u"Sign in to Codex"_s
            << QString();
        QTest::newRow("gemini: instruction only")
            << BrainReadiness::needsLogin(u"gemini"_s) << u"Not signed in"_s << u"gemini"_s
            << BrainStatusModel::LoginGuidance::Terminal << QString() << u"Sign in to Gemini CLI"_s
            << QString();
        // The badge still tells that a sign-in is missing, but for a tool the tab does not know
        // there is no help to offer.
        QTest::newRow("tool outside the three")
            << BrainReadiness::needsLogin(u"aider"_s) << u"Not signed in"_s << QString()
            << BrainStatusModel::LoginGuidance::None << QString() << QString() << QString();
        // A missing tool leads to the install hint in place of the sign-in help; the two do not
        // appear together in this table.
        QTest::newRow("codex missing")
            << BrainReadiness::needsInstall(u"codex"_s) << u"Not installed"_s << QString()
            << BrainStatusModel::LoginGuidance::None << QString() << QString()
            << u"codex CLI not found: install it in the “CLI installation” section below."_s;
    }
    void readinessGuidance()
    {
        QFETCH(BrainReadiness, verdict);
        QFETCH(QString, badge);
        QFETCH(QString, guidanceTool);
        QFETCH(BrainStatusModel::LoginGuidance, guidance);
        QFETCH(QString, command);
        QFETCH(QString, button);
        QFETCH(QString, installHint);
        TabRig rig;
        // The verdict is given to the local provider whatever tool it names: the badge and the
        // help follow the tool in the verdict, not the provider selected.
        rig.verdicts[u"local"_s]->readiness = verdict;
        BrainSettingsTabModel &tab = rig.make(false);
        tab.start();
        QCOMPARE(tab.status()->badgeText(), badge);
        QCOMPARE(tab.status()->loginGuidanceTool(), guidanceTool);
        QCOMPARE(tab.status()->loginGuidance(), guidance);
        QCOMPARE(tab.status()->loginCommandText(), command);
        QCOMPARE(tab.status()->installHint(), installHint);
        // The title is compared for the other rows only. The Gemini row is the one whose guidance
        // is Terminal.
        if (guidanceTool != u"gemini"_s)
            QCOMPARE(tab.status()->signInButtonTitle(), button);
    }

    void failedSignInShowsUntilProviderChanges()
    {
        TabRig rig;
        // Writes to both streams and fails. The result shown is built from the exit code and the
        // error stream, "exit 1: denied"; the line on standard output does not appear in it.
        rig.tool(u"claude"_s, "echo 'opening browser'\necho denied >&2\nexit 1\n");
        rig.readiness.settings.assistant()->setBrainProvider(u"claude"_s);
        rig.verdicts[u"claude"_s]->readiness = BrainReadiness::needsLogin(u"claude"_s);
        BrainSettingsTabModel &tab = rig.make(false);
        tab.start();
        // Counts the probe from start(), the base for the count after the sign-in.
        QCOMPARE(rig.askCount, 1);

        tab.status()->signIn(u"claude"_s);
        QVERIFY(tab.status()->isLoggingIn());
        tab.status()->signIn(u"claude"_s); // refused: one sign-in at a time
        QTRY_VERIFY(!tab.status()->isLoggingIn());
        QCOMPARE(tab.status()->loginResultText(), u"Sign-in failed: exit 1: denied"_s);
        QVERIFY(!tab.status()->loginResultOK());
        // The follow-up probe ran and kept the result.
        QCOMPARE(rig.askCount, 2);

        // A check asked for by hand clears the old result, unlike the probe that follows a
        // sign-in.
        tab.status()->checkStatus();
        QCOMPARE(tab.status()->loginResultText(), QString());
        // Fails a second time, so that there is a result again for the change of provider to
        // clear.
        tab.status()->signIn(u"claude"_s);
        QTRY_VERIFY(!tab.status()->isLoggingIn());
        QVERIFY(!tab.status()->loginResultText().isEmpty());
        tab.setProvider(u"codex"_s);
        QCOMPARE(tab.status()->loginResultText(), QString());
    }

    void cancelledSignInStopsTheToolAndProbesAgain()
    {
        TabRig rig;
        const QString marker = rig.tools.filePath(u"started"_s);
        // The marker shows that the tool is running before the test cancels it; otherwise the
        // cancelling could come before the tool had started.
        rig.tool(u"codex"_s, "touch '" + marker.toUtf8() + "'\nexec sleep 600\n");
        rig.readiness.settings.assistant()->setBrainProvider(u"codex"_s);
        rig.verdicts[u"codex"_s]->readiness = BrainReadiness::needsLogin(u"codex"_s);
        BrainSettingsTabModel &tab = rig.make(false);
        tab.start();
        tab.status()->signIn(u"codex"_s);
        QTRY_VERIFY(QFile::exists(marker));
        // Changed before cancelling, so a ready status afterwards can only come from a new probe,
        // as the first one said that a sign-in was needed.
        rig.verdicts[u"codex"_s]->readiness = BrainReadiness::ready();
        tab.status()->cancelSignIn();
        QTRY_VERIFY(!tab.status()->isLoggingIn());
        // A cancelled sign-in does not count as successful, even though the new probe finds the
        // tool ready.
        QVERIFY(!tab.status()->loginResultOK());
        QCOMPARE(tab.status()->readiness(), BrainReadiness::ready());
        QCOMPARE(rig.askCount, 2);
    }

    void connectionTestAsksForConsentFirst()
    {
        TabRig rig;
        rig.readiness.settings.assistant()->setBrainProvider(u"claude"_s);
        BrainSettingsTabModel &tab = rig.make();
        tab.connection()->testConnection();
        QCOMPARE(tab.connection()->testConsentProvider(), u"claude"_s);
        tab.connection()->cancelTestConsent();
        QVERIFY(!tab.connection()->testConsent());
        // Turning the question down stores no consent and starts no test, so the next attempt has
        // to ask again.
        QVERIFY(rig.readiness.settings.assistant()->copilotCloudConsent().isEmpty());
        QCOMPARE(rig.readiness.verifyGate.entered, 0);

        tab.connection()->testConnection();
        QVERIFY(tab.connection()->testConsent());
        // Allowing does two things: it stores the consent and then starts the test that was held
        // back, without another call to testConnection().
        tab.connection()->allowTestConsent();
        QVERIFY(!tab.connection()->testConsent());
        QVERIFY(rig.readiness.settings.assistant()->copilotCloudConsent().contains(u"v4|claude|claude"_s));
        QTRY_COMPARE(rig.readiness.verifyGate.entered, 1);
    }

    void loopbackEndpointTestsWithoutAlert()
    {
        TabRig rig;
        rig.readiness.brain->destination =
            AssistantDestination::endpoint(u"http://127.0.0.1:1234/v1"_s, u"local"_s);
        rig.readiness.brain->egress = BrainEgress::onDevice();
        BrainSettingsTabModel &tab = rig.make();
        tab.connection()->testConnection();
        // On-device traffic needs no consent, so the test goes ahead straight away.
        QVERIFY(!tab.connection()->testConsent());
        QTRY_COMPARE(rig.readiness.verifyGate.entered, 1);
    }

    void refusedConsentStartsNoTest()
    {
        TabRig rig;
        const QString address = u"http://192.0.2.5:1234/v1"_s;
        rig.readiness.settings.assistant()->setBrainLocalBaseURL(address);
        rig.readiness.brain->destination = AssistantDestination::endpoint(address, u"local"_s);
        // This endpoint counts as cloud although the provider is local: it is where the data goes
        // that decides whether to ask.
        rig.readiness.brain->egress = BrainEgress::cloud(u"local"_s);
        BrainSettingsTabModel &tab = rig.make();
        tab.connection()->testConnection();
        // The question names only scheme, host and port; the path of the address is dropped.
        QCOMPARE(tab.connection()->testConsentOrigin(), u"http://192.0.2.5:1234"_s);
        // The address moved while the alert was up: the asked destination is no longer current.
        rig.readiness.settings.assistant()->setBrainLocalBaseURL(u"http://192.0.2.6:1234/v1"_s);
        // The answer was given for the old address, so it must not count for the new one: the
        // question closes, no consent is stored and the verifier is not entered.
        tab.connection()->allowTestConsent();
        QVERIFY(!tab.connection()->testConsent());
        QVERIFY(rig.readiness.settings.assistant()->copilotCloudConsent().isEmpty());
        QCOMPARE(rig.readiness.verifyGate.entered, 0);
    }
};

LUMVARDE_TEST(BrainSettingsTabModelTest)
#include "BrainSettingsTabModelTest.moc"
