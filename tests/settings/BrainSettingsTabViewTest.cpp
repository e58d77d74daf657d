#include "../assistant/ConnectorFixture.h"
#include "../assistant/LoopbackHttpServer.h"
#include "TabRig.h"
#include "TestMain.h"
#include "ViewScene.h"

#include "settings/BrainClaudeSection.h"

#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

using namespace lumvarde;
using namespace lumvarde::assistant;
using namespace lumvarde::settings;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

namespace {

const QByteArray kBrainImports = "import QtQuick\nimport Lumvarde.Ui\nimport Lumvarde.Settings\n";

void clickShown(ViewScene &scene, QQuickItem *item)
{
    QVERIFY(item);
    QVERIFY(item->isVisible());
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, centre.toPoint());
}

// Also in the window's overlay, where dialogs live.
QQuickItem *anywhere(ViewScene &scene, const QString &name)
{
    return ViewScene::findItem(scene.window()->contentItem(), name);
}

// The texts shown under `item`, in the order of the item tree.
QStringList visibleTexts(QQuickItem *item)
{
    QStringList texts;
    if (!item || !item->isVisible())
        return texts;
    if (const QVariant text = item->property("text");
        text.canConvert<QString>() && !text.toString().isEmpty())
        texts << text.toString();
    for (QQuickItem *child : item->childItems())
        texts << visibleTexts(child);
    return texts;
}

QString text(const ViewScene &scene, const QString &name)
{
    QQuickItem *item = scene.find(name);
    return item ? item->property("text").toString() : u"<missing %1>"_s.arg(name);
}

} // namespace

class BrainSettingsTabViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choosingCodexShowsItsToolRowsAndSignIn()
    {
        TabRig rig;
        rig.verdicts[u"codex"_s]->readiness = BrainReadiness::needsLogin(u"codex"_s);
        BrainSettingsTabModel &model = rig.make();
        ViewScene scene(kBrainImports, "BrainSettingsTab { width: 620; height: 1100 }",
                        {{u"model"_s, QVariant::fromValue(&model)}}, {.windowSize = {640, 1120}});
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QTRY_VERIFY(!model.status()->isProbing());
        QVERIFY(text(scene, u"overviewLine"_s).startsWith(u"Local assistant:"_s));
        QVERIFY(!scene.find(u"toolRow.codex"_s)->isVisible());

        clickShown(scene, scene.find(u"pickerHeader"_s));
        QTRY_VERIFY(scene.find(u"pickerRow.codex"_s));
        clickShown(scene, scene.find(u"pickerRow.codex"_s));
        QCOMPARE(rig.readiness.settings.assistant()->brainProvider(), u"codex"_s);
        QTRY_VERIFY(!scene.find(u"pickerRow.codex"_s));
        QTRY_COMPARE(text(scene, u"badgeText"_s), u"Not signed in"_s);
        QCOMPARE(text(scene, u"loginCommand"_s), u"Command: codex login"_s);
        QCOMPARE(text(scene, u"signInButton"_s), u"Sign in to Codex"_s);
        QVERIFY(scene.find(u"signInButton"_s)->isVisible());
        QCOMPARE(text(scene, u"zeroCloudLine"_s), u"Cloud provider: prompts leave your computer."_s);

        // Installed by hand after the tab looked for it.
        rig.tool(u"codex"_s, "echo codex-cli 0.9.0\n");
        QTRY_VERIFY(scene.find(u"toolRow.codex"_s));
        QQuickItem *codexRow = scene.find(u"toolRow.codex"_s);
        clickShown(scene, ViewScene::findItem(codexRow, u"verifyButton"_s));
        QTRY_VERIFY(!ViewScene::findItem(codexRow, u"verifyButton"_s)->isVisible());
        QCOMPARE(ViewScene::findItem(codexRow, u"resultLine"_s)->property("text").toString(),
                 rig.tools.filePath(u"bin/codex"_s) + u": codex-cli 0.9.0"_s);
        scene.save(u"assistant-tab-codex.png"_s);
    }

    void pickerWorksFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("return") << int(Qt::Key_Return);
    }

    void pickerWorksFromTheKeyboard()
    {
        QFETCH(int, key);
        TabRig rig;
        BrainSettingsTabModel &model = rig.make();
        ViewScene scene(kBrainImports, "BrainSettingsTab { width: 620; height: 1100 }",
                        {{u"model"_s, QVariant::fromValue(&model)}}, {.windowSize = {640, 1120}});
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QQuickItem *header = scene.find(u"pickerHeader"_s);
        QVERIFY(header);
        header->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(scene.window(), Qt::Key(key));
        QTRY_VERIFY(scene.find(u"pickerRow.codex"_s));

        // The rows are reached with Tab after the header; the codex row is one of them.
        QQuickItem *row = scene.find(u"pickerRow.codex"_s);
        QVERIFY(row->activeFocusOnTab());
        row->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(scene.window(), Qt::Key(key));
        QCOMPARE(rig.readiness.settings.assistant()->brainProvider(), u"codex"_s);
        QTRY_VERIFY(!scene.find(u"pickerRow.codex"_s));
        // The keyboard is not left on a row that has gone.
        QVERIFY(header->hasActiveFocus());
    }

    void testConnectionAsksBeforeSending()
    {
        TabRig rig;
        rig.readiness.settings.assistant()->setBrainProvider(u"claude"_s);
        rig.verdicts[u"claude"_s]->readiness = BrainReadiness::ready();
        BrainSettingsTabModel &model = rig.make();
        ViewScene scene(kBrainImports, "BrainSettingsTab { width: 620; height: 900 }",
                        {{u"model"_s, QVariant::fromValue(&model)}}, {.windowSize = {640, 920}});
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        clickShown(scene, scene.find(u"settings.assistant.testConnection"_s));
        QTRY_VERIFY(anywhere(scene, u"consentAllow"_s) && anywhere(scene, u"consentAllow"_s)->isVisible());
        QCOMPARE(model.connection()->testConsentTitle(),
                 u"Allow requests to %1?"_s.arg(model.connection()->testConsent()->displayLabel()));
        scene.save(u"assistant-tab-consent.png"_s);
        clickShown(scene, anywhere(scene, u"consentAllow"_s));
        QTRY_COMPARE(rig.readiness.verifyGate.entered, 1);
        QVERIFY(rig.readiness.settings.assistant()->copilotCloudConsent().contains(u"v4|claude|claude"_s));
    }

    void localSectionShowsTheEndpointsModels()
    {
        TabRig rig;
        LoopbackHttpServer server;
        server.body = R"({"data":[{"id":"qwen3-vl"},{"id":"gemma-4"},{"id":"Mistral"}]})";
        preferences::AssistantPreferences *assistant = rig.readiness.settings.assistant();
        assistant->setBrainLocalBaseURL(QString::fromLatin1(server.url("/v1")));
        assistant->setBrainLocalModel(u"llama-custom"_s);
        BrainSettingsTabModel &model = rig.make();
        ViewScene scene(kBrainImports, "BrainSettingsTab { width: 620; height: 1700 }",
                        {{u"model"_s, QVariant::fromValue(&model)}}, {.windowSize = {640, 1720}});
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QVERIFY(scene.find(u"brainLocalSection"_s)->isVisible());
        // Nothing is sent before the user allows it, and a loopback endpoint needs no permission.
        QVERIFY(!scene.find(u"permissionBlock"_s)->isVisible());
        clickShown(scene, scene.find(u"localTestButton"_s));
        QTRY_COMPARE(text(scene, u"localConnectionResult"_s), u"Reachable"_s);
        QTRY_VERIFY(!model.local()->isTestingConnection());
        QQuickItem *field = scene.find(u"localModelField"_s);
        QVERIFY(ViewScene::findItem(field, u"modelPicker"_s)->isVisible());
        QVERIFY(ViewScene::findItem(field, u"modelText"_s)->isVisible());
        QQuickItem *vision = scene.find(u"visionModelField"_s);
        QVERIFY(!ViewScene::findItem(vision, u"modelText"_s)->isVisible());
        scene.save(u"assistant-tab-local.png"_s);
    }

    // A model verified earlier that the endpoint's own list no longer holds: the connection row
    // stops saying it was verified beside the note that the endpoint does not serve it.
    void aModelTheEndpointNoLongerServesIsNoLongerVerified()
    {
        TabRig rig;
        LoopbackHttpServer server;
        server.body = R"({"data":[{"id":"road-fake"}]})";
        preferences::AssistantPreferences *assistant = rig.readiness.settings.assistant();
        assistant->setBrainProvider(u"local"_s);
        assistant->setBrainLocalBaseURL(QString::fromLatin1(server.url("/v1")));
        assistant->setBrainLocalModel(u"gemma-4"_s);
        rig.readiness.brain->destination = assistant->assistantDestination(u"local"_s);
        rig.readiness.brain->egress = BrainEgress::onDevice();
        rig.verdicts[u"local"_s]->readiness = BrainReadiness::ready();
        rig.readiness.verifyResult = AssistantVerifier::Result::of(AssistantVerifier::Result::Kind::verified);
        rig.readiness.verifyResult.model = u"gemma-4"_s;
        rig.readiness.verifyResult.at = QDateTime(QDate(2026, 12, 1), QTime(9, 30), Qt::UTC);
        BrainSettingsTabModel &model = rig.make();
        ViewScene scene(kBrainImports, "BrainSettingsTab { width: 620; height: 1700 }",
                        {{u"model"_s, QVariant::fromValue(&model)}}, {.windowSize = {640, 1720}});
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        const auto connectionRow = [&scene] {
            return visibleTexts(scene.find(u"connectionTestRow"_s)).join(u' ');
        };
        clickShown(scene, scene.find(u"settings.assistant.testConnection"_s));
        QTRY_VERIFY2(connectionRow().contains(u"Verified for your account: gemma-4"_s),
                     qPrintable(connectionRow()));

        clickShown(scene, scene.find(u"localTestButton"_s));
        QTRY_VERIFY(!model.local()->isTestingConnection());
        QTRY_COMPARE(text(scene, u"localModelNote"_s),
                     u"This endpoint does not serve gemma-4. It serves: road-fake."_s);
        QTRY_VERIFY2(!connectionRow().contains(u"Verified"_s), qPrintable(connectionRow()));
        QVERIFY2(connectionRow().contains(u"The endpoint does not serve gemma-4."_s),
                 qPrintable(connectionRow()));
        scene.save(u"assistant-tab-local-model-not-served.png"_s);

        // Another model, one the endpoint serves, is untested again rather than refused.
        assistant->setBrainLocalModel(u"road-fake"_s);
        QTRY_VERIFY2(!connectionRow().contains(u"does not serve"_s), qPrintable(connectionRow()));
    }

    void claudeSectionWithKeyAndConnectSection()
    {
        ConnectorFixture fixture;
        TabRig rig;
        rig.connector = fixture.connector;
        rig.loginPath = [] { return std::optional<QString>(u"/usr/bin:/bin"_s); };
        preferences::AssistantPreferences *assistant = rig.readiness.settings.assistant();
        assistant->setBrainProvider(u"claude"_s);
        assistant->setBrainClaudeModel(u"haiku"_s);
        assistant->setBrainClaudeUseAPIKey(true);
        BrainSettingsTabModel &model = rig.make();
        ViewScene scene(kBrainImports, "BrainSettingsTab { width: 620; height: 2000 }",
                        {{u"model"_s, QVariant::fromValue(&model)}}, {.windowSize = {640, 2020}});
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QTRY_VERIFY(scene.find(u"brainClaudeSection"_s));
        QQuickItem *picker = scene.find(u"claudeModelPicker"_s);
        QCOMPARE(picker->property("displayText").toString(), u"haiku: legacy alias"_s);
        // Choosing a current model takes the alias out of the list; the picker shows the choice.
        QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 2));
        QCOMPARE(assistant->brainClaudeModel(), u"claude-fable-5-1"_s);
        QTRY_COMPARE(picker->property("count").toInt(), 4);
        QCOMPARE(picker->property("currentIndex").toInt(), 1);
        QCOMPARE(picker->property("displayText").toString(),
                 BrainClaudeSection::modelLabel(u"claude-fable-5-1"_s));
        QVERIFY(scene.find(u"claudeAPIKeyBlock"_s)->isVisible());
        QVERIFY(!scene.find(u"claudeKeyRemove"_s)->isVisible());
        model.claudeSection()->setAPIKey(u"sk-ant-typed"_s);
        QTRY_VERIFY(scene.find(u"claudeKeyRemove"_s)->isVisible());

        QVERIFY(scene.find(u"connectAccentLine"_s)->isVisible());
        QCOMPARE(text(scene, u"connectStatus"_s), u"Not connected"_s);
        QVERIFY(!scene.find(u"connectDisconnect"_s)->isVisible());
        clickShown(scene, scene.find(u"connectButton"_s));
        QTRY_COMPARE(text(scene, u"connectStatus"_s), u"Connected"_s);
        QVERIFY(scene.find(u"connectDisconnect"_s)->isVisible());
        QVERIFY(!scene.find(u"connectButton"_s)->isVisible());
        QTRY_VERIFY(scene.find(u"connectPathNote"_s)->isVisible());

        QCOMPARE(text(scene, u"permissionStatus"_s), u"Not allowed yet. Nothing is sent to this service."_s);
        clickShown(scene, scene.find(u"permissionAllow"_s));
        QTRY_COMPARE(text(scene, u"permissionStatus"_s), u"This service is allowed."_s);
        QVERIFY(scene.find(u"permissionWithdraw"_s)->isVisible());
        QTRY_VERIFY(scene.find(u"allowedDestinationsSection"_s)->isVisible());
        clickShown(scene, scene.find(u"intensity.2"_s));
        QCOMPARE(assistant->interviewIntensity(), preferences::InterviewIntensity::high);
        scene.save(u"assistant-tab-claude.png"_s);
    }
};

LUMVARDE_TEST(BrainSettingsTabViewTest)
#include "BrainSettingsTabViewTest.moc"
