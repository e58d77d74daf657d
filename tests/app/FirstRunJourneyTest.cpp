#include "AppTestSupport.h"
#include "TestMain.h"

#include "assistant/BrainReadiness.h"
#include "preferences/PublishingPreferences.h"
#include "preferences/YouTubeAccounts.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QUuid>

using namespace Qt::StringLiterals;
using lumvarde::test::awaitSettingsWindow;
using lumvarde::test::click;
using lumvarde::test::findItem;
using lumvarde::test::isShown;
using lumvarde::test::preflightResult;
using lumvarde::test::reveal;
using lumvarde::test::saveScreenshot;
using lumvarde::test::scrollGateToEnd;
using lumvarde::test::TestApp;

namespace {

// A new user's first start, past the welcome: the options, and the first-run card once shown.
TestApp::Options firstStart()
{
    TestApp::Options options;
    options.preflight = preflightResult(true);
    return options;
}
QQuickItem *showFirstRunCard(TestApp &app)
{
    app.settings()->defaults()->setBool(u"onboarding.hasSeenWelcome"_s, true);
    QQuickWindow *window = app.showMainWindow();
    return window ? findItem(window, u"onboardingGate"_s) : nullptr;
}

QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}

// Settings of a user of an older version whose assistant was OpenRouter.
void writeOpenRouterSettings(const QString &home)
{
    QVERIFY(lumvarde::test::writeFile(
        QDir(home).filePath(u"settings.json"_s),
        R"({"settings.brainProvider": "openrouter", "settings.schemaVersion": 4})"));
}

// Codex answers as ready, the other command-line assistants as signed out.
QCoro::Task<lumvarde::assistant::BrainReadiness> codexReady(QString provider)
{
    co_return provider == u"codex"_s ? lumvarde::assistant::BrainReadiness::ready()
                                     : lumvarde::assistant::BrainReadiness::needsLogin(provider);
}

} // namespace

// A new user's first start, and the first start after an update, as the user meets them.
class FirstRunJourneyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Ticking an assistant's card and then declining AI leaves no assistant chosen: the Assistant
    // settings show the local one, not the card that was ticked. "Continue without AI" stays in
    // view while the ticked assistant's sign-in runs, and ends the sign-in.
    void decliningAIAfterTickingACardLeavesNoAssistant_data()
    {
        QTest::addColumn<bool>("signingIn");
        QTest::newRow("not installed") << false;
        QTest::newRow("during its sign-in") << true;
    }
    void decliningAIAfterTickingACardLeavesNoAssistant()
    {
        QFETCH(bool, signingIn);
        // A Claude Code that is signed out and whose browser sign-in never ends by itself.
        lumvarde::test::TempDir tools;
        const QByteArray path = qgetenv("PATH");
        const auto restorePath = qScopeGuard([path] { qputenv("PATH", path); });
        if (signingIn) {
            QVERIFY(lumvarde::test::writeScript(tools.filePath(u"claude"_s), R"SH(#!/bin/sh
case "$1 $2" in
  "--version "*) echo "2.1.0 (Claude Code)";;
  "auth status") echo '{"loggedIn": false}';;
  "auth login") exec sleep 600;;
esac
)SH"));
            qputenv("PATH", QFile::encodeName(tools.path()) + ':' + path);
        }
        TestApp app(firstStart());
        QQuickItem *gate = showFirstRunCard(app);
        QVERIFY(gate);
        QQuickWindow *window = gate->window();

        QQuickItem *claudeCard = nullptr;
        QTRY_VERIFY((claudeCard = findItem(gate, u"onboarding.assistant.claude"_s)) && isShown(claudeCard));
        reveal(claudeCard);
        click(claudeCard);
        // The ticked card shows its model choice (the cards are made anew on a choice).
        QTRY_VERIFY(isShown(findItem(gate, u"onboarding.assistant.claudeModel"_s)));
        QQuickItem *without = findItem(gate, u"onboarding.gate.setUpLater"_s);
        QTRY_VERIFY(isShown(without) && textOf(without) == u"Continue without AI"_s);
        scrollGateToEnd(gate);
        saveScreenshot(window, u"first-run-claude-ticked.png"_s);

        if (signingIn) {
            QQuickItem *primary = findItem(gate, u"onboarding.gate.primary"_s);
            QTRY_COMPARE(textOf(primary), u"Sign in to Claude Code"_s);
            click(primary);
            QTRY_VERIFY(isShown(findItem(gate, u"cancelAssistantActivity"_s)));
            QTRY_COMPARE(textOf(primary), u"Checking…"_s);
            // Still offered, and still in the card's view.
            QQuickItem *scroll = findItem(gate, u"setupScroll"_s);
            const auto inView = [&] {
                const QRectF seen = scroll->mapRectToScene(QRectF(0, 0, scroll->width(), scroll->height()));
                return isShown(without) && seen.contains(without->mapRectToScene(
                                               QRectF(0, 0, without->width(), without->height())));
            };
            QTRY_VERIFY(inView());
            QCOMPARE(textOf(without), u"Continue without AI"_s);
            saveScreenshot(window, u"first-run-signing-in.png"_s);
        }
        click(without);
        QTRY_VERIFY(isShown(findItem(window, u"mainShell"_s)));

        auto *settings = awaitSettingsWindow(window);
        QVERIFY(settings);
        QMetaObject::invokeMethod(settings, "showTab", Q_ARG(QVariant, QVariant(u"brain"_s)));
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QQuickItem *chosen = nullptr;
        QTRY_VERIFY((chosen = findItem(settings, u"pickerHeaderTitle"_s)) && isShown(chosen));
        QCOMPARE(textOf(chosen), u"Local · Gemma 4"_s);
        QCOMPARE(textOf(findItem(settings, u"zeroCloudLine"_s)),
                 u"Zero-cloud: everything stays on your computer."_s);
        saveScreenshot(settings, u"first-run-declined-assistant.png"_s);
        settings->close();
    }

    // After an update that retired the OpenRouter assistant, the first start names the assistant
    // that took its place, once: "Image gen" opens its settings and keeps the notice, "OK" closes
    // it, and the next start shows it no more.
    void aRetiredOpenRouterAssistantIsAnnouncedOnce()
    {
        lumvarde::test::TempDir home;
        writeOpenRouterSettings(home.path());
        {
            TestApp::Options options = TestApp::configured();
            options.home = home.path();
            options.migrateAssistantChoice = true;
            options.assistantMigrationProbe = codexReady;
            TestApp app(options);
            QQuickWindow *window = app.showMainWindow();
            QVERIFY(window);
            QQuickItem *notice = findItem(window, u"migrationNotice"_s);
            QTRY_VERIFY(isShown(notice));
            QCOMPARE(textOf(findItem(notice, u"migrationNoticeText"_s)),
                     u"Your assistant is now Codex · GPT Astra. OpenRouter is no longer offered as an "
                     u"assistant in this version."_s);
            saveScreenshot(window, u"openrouter-notice.png"_s);

            auto *settings = awaitSettingsWindow(window);
            QVERIFY(settings);
            click(findItem(notice, u"migrationNoticeImageGen"_s));
            QTRY_VERIFY(settings->isVisible());
            QTRY_VERIFY(isShown(findItem(settings, u"imageGenSettingsTab"_s)));
            QVERIFY(isShown(notice));
            settings->close();

            click(findItem(notice, u"migrationNoticeOK"_s));
            QTRY_VERIFY(!isShown(notice));
        }
        lumvarde::support::UserDefaults::waitForPendingWrites();

        TestApp::Options options = TestApp::configured();
        options.home = home.path();
        options.migrateAssistantChoice = true;
        options.assistantMigrationProbe = codexReady;
        TestApp restarted(options);
        QCOMPARE(restarted.settings()->assistant()->brainProvider(), u"codex"_s);
        QQuickWindow *window = restarted.showMainWindow();
        QVERIFY(window);
        QTRY_VERIFY(isShown(findItem(window, u"mainShell"_s)));
        QVERIFY(!isShown(findItem(window, u"migrationNotice"_s)));
    }

    // Help › Show Quick Tour on the first-run card walks through that card, not through a main
    // window that is not there yet.
    void theQuickTourOnTheFirstRunCardWalksThroughTheCard()
    {
        TestApp app(firstStart());
        QQuickItem *card = showFirstRunCard(app);
        QVERIFY(card);
        QObject *item = lumvarde::test::findObject(card->window(), u"showQuickTour"_s);
        QVERIFY(item);
        QMetaObject::invokeMethod(item, "triggered");
        auto *tour = app.app->tour();
        QTRY_VERIFY(tour->isActive());
        QCOMPARE(tour->currentStepMap().value(u"title"_s).toString(), u"Welcome to Lumvarde"_s);
        QCOMPARE(tour->stepCount(), 5);
        QTRY_VERIFY(isShown(findItem(card->window(), u"tourOverlay"_s)));
        tour->end();
    }

    // A YouTube channel connected in the settings while the first-run card is open takes the
    // card's YouTube step away, and removing it there brings the step back, knowing the
    // client-secret file installed there meanwhile.
    void connectingYouTubeInTheSettingsWithTheCardOpen()
    {
        TestApp app(firstStart());
        QQuickItem *gate = showFirstRunCard(app);
        QVERIFY(gate);
        QQuickWindow *window = gate->window();
        QTRY_VERIFY(isShown(findItem(gate, u"onboarding.youtube.step"_s)));
        QVERIFY(isShown(findItem(gate, u"youtubeClientSecretRow"_s)));

        // What Settings › YouTube stores: the client-secret file, then the connected channel.
        const QString secret = lumvarde::preferences::youtubeClientSecretDefaultURL().value();
        QVERIFY(lumvarde::test::writeFile(secret, R"({"installed": {"client_id": "id"}})"));
        const auto removeSecret = qScopeGuard([secret] { QFile::remove(secret); });
        const lumvarde::preferences::YouTubeAccountDescriptor account{QUuid::createUuid(), u"My channel"_s,
                                                                      u"token"_s, std::nullopt, std::nullopt};
        app.settings()->publishing()->setYoutubeAccounts({account});
        QTRY_VERIFY(!isShown(findItem(gate, u"onboarding.youtube.step"_s)));
        QVERIFY(isShown(findItem(gate, u"onboarding.gate.primary"_s)));

        // The channel removed there again.
        app.settings()->publishing()->setYoutubeAccounts({});
        QTRY_VERIFY(isShown(findItem(gate, u"onboarding.youtube.step"_s)));
        QVERIFY(!isShown(findItem(gate, u"youtubeClientSecretRow"_s)));
        saveScreenshot(window, u"first-run-youtube-step-again.png"_s);
    }
};

LUMVARDE_TEST(FirstRunJourneyTest)
#include "FirstRunJourneyTest.moc"
