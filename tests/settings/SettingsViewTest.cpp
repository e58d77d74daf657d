/*
 * Runs the real SettingsView in a window, clicks its controls with the mouse and checks what
 * changes on screen, in the shared settings and at a loopback HTTP server. The first test walks
 * through the tabs, and the second takes a YouTube channel from sign-in to disconnect with a fake
 * engine and tokens held in memory. Both fill the view model's hooks, hand the model to a
 * ViewScene and then call shown(), which opens the requested tab. Whatever the hooks refer to is
 * declared before the view model, so it is still alive when the model goes. Loading, network and
 * engine work finish later, so their results are polled with the QTRY macros.
 */
#include "TestMain.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "ViewScene.h"

#include "../assistant/LoopbackHttpServer.h"
#include "../execution/FakeEngine.h"

#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "publish/YouTubeTokenStore.h"
#include "settings/AccountsSettings.h"
#include "settings/SettingsViewModel.h"
#include "support/ActiveJobRegistry.h"

#include <QQuickItem>
#include <QTest>

using namespace Qt::StringLiterals;
using lumvarde::execution::EngineClient;
using lumvarde::preferences::Settings;
using lumvarde::publish::YouTubeAccountModel;
using lumvarde::settings::SettingsViewModel;
using lumvarde::support::ActiveJobRegistry;
using lumvarde::test::LoopbackHttpServer;
using lumvarde::test::ViewScene;

namespace {

const QByteArray kViewImports =
    "import QtQuick\nimport QtQuick.Controls\nimport Lumvarde.Ui\nimport Lumvarde.Settings\n";

// Clicks the centre of the named item: one of 100 by 40 with its corner at (20, 10) in the scene
// is clicked at (70, 30). A missing item fails the test, but QVERIFY2 returns from this helper
// only, so the caller runs on to its next check.
void clickItem(ViewScene &scene, const QString &objectName)
{
    QQuickItem *item = scene.find(objectName);
    QVERIFY2(item, qPrintable(objectName));
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, centre.toPoint());
}

// Tokens kept in memory in place of the keyring.
class MemoryTokens final : public lumvarde::publish::YouTubeTokenKeychain
{
public:
    std::optional<QString> get(const QString &account) override
    {
        // An unknown account gives nullopt. Calling value() alone would give an empty string,
        // which looks like a stored token.
        return m_items.contains(account) ? std::optional<QString>(m_items.value(account)) : std::nullopt;
    }
    void set(const QString &token, const QString &account) override { m_items.insert(account, token); }

private:
    QHash<QString, QString> m_items;
};

// The sign-in step writes a token, the check step names the channel.
const QByteArray kSignInEngine =
    "case \"$*\" in\n"
    "*--authenticate*) printf '%s' '{\"token\":\"T1\"}' > \"$YOUTUBE_TOKEN_PATH\"\n"
    "  echo '{\"event\":\"done\",\"step\":\"youtube_connect\"}';;\n"
    "*--check*) echo '{\"event\":\"progress\",\"step\":\"youtube_check\",\"msg\":\"My Channel\"}'\n"
    "  echo '{\"event\":\"done\",\"step\":\"youtube_check\"}';;\n"
    "esac\n";

} // namespace

class SettingsViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Follows one window through Image gen, Engine, Accounts and back to Image gen, counting the
    // HTTP requests along the way. The counts build on each other, so the order of the clicks
    // matters.
    void theWindowShowsEachTabFromItsSidebar()
    {
        lumvarde::test::sharedSettings()->publishing()->setYoutubeClientSecretPath(std::nullopt);
        LoopbackHttpServer server;
        // The same reply serves both the automatic check and the refresh click.
        server.body =
            R"({"data":[{"id":"openai/gpt-5.4-image-2","pricing":{"image":"0","request":"0.039"}}]})";
        ActiveJobRegistry registry;
        QString request = u"imageGen"_s;
        SettingsViewModel::Hooks hooks;
        hooks.keyringLeftAlone = true;
        // Both request hooks work on the local string by reference, so the test can see the
        // request being used up.
        hooks.readRequest = [&request] { return request; };
        hooks.clearRequest = [&request] { request.clear(); };
        hooks.makeYouTubeAccountModel = [&registry](QObject *parent) {
            auto *model = new YouTubeAccountModel(
                EngineClient(nullptr, QString()), lumvarde::test::sharedSettings(), [](const QString &) {},
                &registry, std::make_shared<lumvarde::publish::RealYouTubeTokenKeychain>(true));
            model->setParent(parent);
            return model;
        };
        // Sends the model's price requests to the loopback server, where they can be counted.
        hooks.openRouterBase = QString::fromUtf8(server.url("/api/v1"));
        SettingsViewModel window(lumvarde::test::sharedSettings(), std::move(hooks));

        ViewScene scene(kViewImports, R"(SettingsView {
                width: 900; height: 620
                engineTab: Component { Text { objectName: "engineStub"; text: "Engine" } }
                generalTab: Component { Text { objectName: "generalStub"; text: "General" } }
            })",
                        {{u"model"_s, QVariant::fromValue(&window)}}, {.windowSize = {900, 620}});
        QVERIFY(scene.root());
        // Mouse clicks and screenshots need a window that is actually on screen.
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));

        // A pending request opens the window on its tab and is used up.
        window.shown();
        QCOMPARE(window.selectedTab(), u"imageGen"_s);
        QVERIFY(request.isEmpty());
        QTRY_VERIFY(scene.find(u"imageGenSettingsTab"_s));
        // Waiting for the first request before clicking keeps the counts apart: 1 is the automatic
        // check, 2 is the check plus the refresh.
        QTRY_COMPARE(server.requests().size(), 1); // the automatic slug check
        clickItem(scene, u"imageGen.refreshPrices"_s);
        QTRY_COMPARE(server.requests().size(), 2);
        // A request counted by the server does not mean that its reply has been handled, so the
        // label is polled until it drops the word "Baseline".
        QTRY_VERIFY(!scene.find(u"imageGen.asOf"_s)->property("text").toString().contains(u"Baseline"_s));
        lumvarde::test::saveScreenshot(scene.window(), u"settingsview-imagegen.png"_s);

        clickItem(scene, u"settingsTab.engine"_s);
        QTRY_VERIFY(scene.find(u"engineStub"_s));
        // find() also returns hidden items, so a null result means that the old tab has left the
        // scene and is not just invisible.
        QVERIFY(!scene.find(u"imageGenSettingsTab"_s));
        lumvarde::test::saveScreenshot(scene.window(), u"settingsview-engine.png"_s);

        clickItem(scene, u"settingsTab.accounts"_s);
        QTRY_VERIFY(scene.find(u"accountsSettingsTab"_s));
        QTRY_VERIFY(scene.find(u"accounts.connect"_s));
        // The button's state is read, not assumed. The rule under test is that the hint is visible
        // exactly when Connect is disabled.
        const bool enabled = scene.find(u"accounts.connect"_s)->isEnabled();
        QCOMPARE(scene.find(u"accounts.missingHint"_s)->isVisible(), !enabled);
        lumvarde::test::saveScreenshot(scene.window(), u"settingsview-youtube.png"_s);

        // Back on Image gen, the tab starts afresh and runs no second automatic check.
        clickItem(scene, u"settingsTab.imageGen"_s);
        QTRY_VERIFY(scene.find(u"imageGenSettingsTab"_s));
        // The refreshed state went away with the old tab item, so the label says "Baseline" again.
        // The count stays at 2, since reopening the tab sends nothing.
        QVERIFY(scene.find(u"imageGen.asOf"_s)->property("text").toString().contains(u"Baseline"_s));
        QCOMPARE(server.requests().size(), 2);
    }

    // As a new user would: choose a client secret, connect a channel, make another one the
    // default, disconnect.
    void aChannelIsConnectedMadeDefaultAndDisconnected()
    {
        auto *publishing = lumvarde::test::sharedSettings()->publishing();
        lumvarde::test::TempDir dir;
        // An account that is already there, but not selected as default, gives the later steps a
        // second row to switch to.
        const auto older = lumvarde::preferences::YouTubeAccountDescriptor{
            QUuid::createUuid(), u"Older Channel"_s, u"settings.youtubeToken.x"_s,
            QDateTime::currentDateTimeUtc().addDays(-5), false};
        publishing->setYoutubeAccounts({older});
        publishing->setSelectedYouTubeAccountId(std::nullopt);
        publishing->setYoutubeClientSecretPath(std::nullopt);
        // The settings object is shared with other tests, so it is emptied again even when a
        // failed check returns early. The guard is declared before the window and so runs after
        // the window is destroyed.
        const auto restore = qScopeGuard([publishing] {
            publishing->setYoutubeAccounts({});
            publishing->setSelectedYouTubeAccountId(std::nullopt);
            publishing->setYoutubeClientSecretPath(std::nullopt);
        });

        lumvarde::test::FakeEngine engine(kSignInEngine);
        ActiveJobRegistry registry;
        SettingsViewModel::Hooks hooks;
        hooks.keyringLeftAlone = true;
        // This request never goes away, because the clear hook does nothing. That is enough here,
        // as shown() is called once and only has to open Accounts.
        hooks.readRequest = [] { return u"accounts"_s; };
        hooks.clearRequest = [] {};
        hooks.makeYouTubeAccountModel = [&](QObject *parent) {
            // Unlike in the first test, the client has a runner, so Connect really runs the fake
            // engine's script. MemoryTokens takes the place of the system keyring.
            auto *model = new YouTubeAccountModel(
                EngineClient(engine.runner(), QString()), lumvarde::test::sharedSettings(),
                [](const QString &) {}, &registry, std::make_shared<MemoryTokens>());
            model->setParent(parent);
            return model;
        };
        // Keeps the stored client secret inside the temporary folder, under a data folder that the
        // test does not create itself.
        hooks.clientSecretDestination = dir.filePath(u"data/client_secret.json"_s);
        SettingsViewModel window(lumvarde::test::sharedSettings(), std::move(hooks));
        ViewScene scene(kViewImports, "SettingsView { width: 900; height: 620 }",
                        {{u"model"_s, QVariant::fromValue(&window)}}, {.windowSize = {900, 620}});
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        window.shown();
        QTRY_VERIFY(scene.find(u"accountsSettingsTab"_s));
        // Takes the model from the QML item, so the test works on the same object as the tab's own
        // buttons.
        auto *tab = scene.find(u"accountsSettingsTab"_s)
                        ->property("model")
                        .value<lumvarde::settings::AccountsSettingsModel *>();
        QVERIFY(tab);

        const QString picked = dir.filePath(u"downloads/client_secret_123.json"_s);
        lumvarde::test::writeFile(picked, R"({"installed":{"client_id":"x"}})");
        // Hands the file over directly, with no file dialog involved. An empty message afterwards
        // means the picker had nothing to complain about.
        tab->clientSecret()->use(QUrl::fromLocalFile(picked));
        QCOMPARE(tab->clientSecret()->message(), QString());
        QCOMPARE(scene.find(u"accounts.clientSecretLine"_s)->property("text").toString(),
                 u"client_secret.json found"_s);
        lumvarde::test::saveScreenshot(scene.window(), u"settingsview-youtube-secret.png"_s);

        clickItem(scene, u"accounts.connect"_s);
        // The row is named after the channel title that the script's check step reports. Sign-in
        // and check both go through the engine, so the wait is longer than QTRY's usual five
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(scene.find(u"accounts.row.My Channel"_s), 20000);
        // Waits until the model is idle before the saved accounts are read.
        QTRY_VERIFY(!tab->isBusy());
        QCOMPARE(publishing->youtubeAccounts().size(), 2);
        // The new account comes after the older one in the list, so last() is the one just
        // connected. It becomes the default without a click on "set default".
        const QUuid added = publishing->youtubeAccounts().last().id;
        QCOMPARE(publishing->selectedYouTubeAccountId(), std::optional<QUuid>(added));
        lumvarde::test::saveScreenshot(scene.window(), u"settingsview-youtube-connected.png"_s);

        QQuickItem *olderRow = scene.find(u"accounts.row.Older Channel"_s);
        // The button's name does not say which channel it belongs to, so the search stays inside
        // the older channel's row. clickItem() looks through the whole scene and could hit another
        // row, which is why the click is worked out by hand.
        QQuickItem *setDefault = ViewScene::findItem(olderRow, u"accounts.setDefault"_s);
        QVERIFY(setDefault && setDefault->isVisible());
        const QPointF at = setDefault->mapToScene(QPointF(setDefault->width() / 2, setDefault->height() / 2));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, at.toPoint());
        QTRY_COMPARE(publishing->selectedYouTubeAccountId(), std::optional<QUuid>(older.id));

        QQuickItem *newRow = scene.find(u"accounts.row.My Channel"_s);
        // Searches inside the new channel's row for the same reason.
        QQuickItem *disconnect = ViewScene::findItem(newRow, u"accounts.disconnect"_s);
        QVERIFY(disconnect);
        const QPointF d = disconnect->mapToScene(QPointF(disconnect->width() / 2, disconnect->height() / 2));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, d.toPoint());
        QTRY_COMPARE(publishing->youtubeAccounts().size(), 1);
        // The channel removed was not the default at this point, so the choice of the older one
        // has to survive.
        QCOMPARE(publishing->selectedYouTubeAccountId(), std::optional<QUuid>(older.id));
        lumvarde::test::saveScreenshot(scene.window(), u"settingsview-youtube-disconnected.png"_s);
    }
};

LUMVARDE_TEST(SettingsViewTest)
#include "SettingsViewTest.moc"
