#include "TestMain.h"
#include "TestSupport.h"
#include "ViewScene.h"

#include "../assistant/LoopbackHttpServer.h"

#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "settings/SettingsViewModel.h"
#include "support/ActiveJobRegistry.h"

#include <QQuickItem>
#include <QTest>

using namespace Qt::StringLiterals;
using lumvarde::ActiveJobRegistry;
using lumvarde::EngineClient;
using lumvarde::Settings;
using lumvarde::YouTubeAccountModel;
using lumvarde::settings::SettingsViewModel;
using lumvarde::test::LoopbackHttpServer;
using lumvarde::test::ViewScene;

namespace {

const QByteArray kImports =
    "import QtQuick\nimport QtQuick.Controls\nimport Lumvarde.Ui\nimport Lumvarde.Settings\n";

void click(ViewScene &scene, const QString &objectName)
{
    QQuickItem *item = scene.find(objectName);
    QVERIFY2(item, qPrintable(objectName));
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, centre.toPoint());
}

} // namespace

class SettingsViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theWindowShowsEachTabFromItsSidebar()
    {
        Settings::shared()->publishing()->setYoutubeClientSecretPath(std::nullopt);
        LoopbackHttpServer server;
        server.body =
            R"({"data":[{"id":"openai/gpt-5.4-image-2","pricing":{"image":"0","request":"0.039"}}]})";
        ActiveJobRegistry registry;
        QString request = u"imageGen"_s;
        SettingsViewModel::Hooks hooks;
        hooks.readRequest = [&request] { return request; };
        hooks.clearRequest = [&request] { request.clear(); };
        hooks.makeYouTubeAccountModel = [&registry](QObject *parent) {
            auto *model = new YouTubeAccountModel(
                EngineClient(nullptr, QString()), [](const QString &) {}, &registry);
            model->setParent(parent);
            return model;
        };
        hooks.openRouterBase = QString::fromUtf8(server.url("/api/v1"));
        SettingsViewModel window(Settings::shared(), std::move(hooks));

        ViewScene scene(kImports, R"(SettingsView {
                width: 900; height: 620
                engineTab: Component { Text { objectName: "engineStub"; text: "Engine" } }
                generalTab: Component { Text { objectName: "generalStub"; text: "General" } }
            })",
                        {{u"model"_s, QVariant::fromValue(&window)}}, {.windowSize = {900, 620}});
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));

        // A pending request opens the window on its tab and is used up.
        window.shown();
        QCOMPARE(window.selectedTab(), u"imageGen"_s);
        QVERIFY(request.isEmpty());
        QTRY_VERIFY(scene.find(u"imageGenSettingsTab"_s));
        QTRY_COMPARE(server.requests().size(), 1); // the automatic slug check
        click(scene, u"imageGen.refreshPrices"_s);
        QTRY_COMPARE(server.requests().size(), 2);
        QTRY_VERIFY(!scene.find(u"imageGen.asOf"_s)->property("text").toString().contains(u"Baseline"_s));
        lumvarde::test::saveScreenshot(scene.window(), u"settings-imagegen.png"_s);

        click(scene, u"settingsTab.engine"_s);
        QTRY_VERIFY(scene.find(u"engineStub"_s));
        QVERIFY(!scene.find(u"imageGenSettingsTab"_s));
        lumvarde::test::saveScreenshot(scene.window(), u"settings-engine.png"_s);

        click(scene, u"settingsTab.accounts"_s);
        QTRY_VERIFY(scene.find(u"accountsSettingsTab"_s));
        QTRY_VERIFY(scene.find(u"accounts.connect"_s));
        const bool enabled = scene.find(u"accounts.connect"_s)->isEnabled();
        QCOMPARE(scene.find(u"accounts.missingHint"_s)->isVisible(), !enabled);
        lumvarde::test::saveScreenshot(scene.window(), u"settings-youtube.png"_s);

        // Back on Image gen, the tab starts afresh and runs no second automatic check.
        click(scene, u"settingsTab.imageGen"_s);
        QTRY_VERIFY(scene.find(u"imageGenSettingsTab"_s));
        QVERIFY(scene.find(u"imageGen.asOf"_s)->property("text").toString().contains(u"Baseline"_s));
        QCOMPARE(server.requests().size(), 2);
    }
};

LUMVARDE_TEST(SettingsViewTest)
#include "SettingsViewTest.moc"
