/*
 * Draws the onboarding views offscreen and uses them as a person would, by clicking items found
 * through their names. The gate tests put a model from GateRig behind the view, and the YouTube
 * tests use YouTubeStepRig, which combines a scripted engine with a keyring the test can hold or
 * make fail. Clicks go to scene coordinates and reach the model through the QML, after which both
 * the model and the drawn items are checked. Items that fade or wait for a process are awaited
 * with QTRY. The YouTube tests share the settings object and the keyring backend, so their rig has
 * to restore both.
 */
#include "FakeKeychain.h"
#include "GateFixture.h"
#include "TestMain.h"
#include "TestSettings.h"
#include "ViewScene.h"

#include "onboarding/OnboardingYouTubeStep.h"
#include "preferences/PublishingPreferences.h"
#include "support/KeychainHelper.h"

#include <QLocale>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// These QML modules are linked in statically. Without the import macros their plugins would not be
// registered, and the import lines in the scenes would fail.
Q_IMPORT_QML_PLUGIN(Lumvarde_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_UiPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_ReadinessPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_TourPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_AssistantPlugin)

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::publish;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
using onboarding::OnboardingGateModel;

namespace {

const QByteArray kImports = "import QtQuick\nimport Lumvarde.Onboarding\n";

// Opacity is not passed down to an item's own value, so each ancestor has to be asked: a button at
// 1.0 inside a pane at 0 is not shown. Null gives false. Scrolling and clipping are not
// considered, so an item outside the visible part still counts as shown.
bool isShown(QQuickItem *item)
{
    for (QQuickItem *i = item; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() <= 0)
            return false;
    return item != nullptr;
}

// Takes scene coordinates and rounds them to whole pixels.
void clickAt(QQuickWindow *window, QPointF point)
{
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, point.toPoint());
}

// Scrolls the set-up card to its end, where the actions are.
void scrollToEnd(ViewScene &scene)
{
    QQuickItem *scroll = scene.find(u"setupScroll"_s);
    // Content of 1000 in a view of 800 scrolls to 200. Content shorter than the view would give a
    // negative end, which the lower bound of 0 prevents.
    const qreal end = scroll->property("contentHeight").toReal() - scroll->height();
    scroll->setProperty("contentY", std::max<qreal>(0, end));
}

// Clicks the item's centre, mapped to the scene: a 100 by 40 button at (300, 200) is hit at (350,
// 220). The click goes to whatever lies there, so the item has to be scrolled into view and
// uncovered first.
void click(QQuickItem *item)
{
    clickAt(item->window(), item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
}

// A null item gives a marker text, so a comparison fails with a readable message instead of
// crashing.
QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : u"<missing>"_s;
}

// The card's YouTube step over an account model whose engine signs in once the browser has agreed
// (signIn()) and names the channel "Studio", and a keyring the test holds or makes refuse.
struct YouTubeStepRig
{
    // Declared before the engine, whose script is built from a path in this directory.
    TempDir dir;
    // The script picks its branch from the arguments joined together. Authenticating polls every
    // 20 ms until the file "agreed" exists, then writes the token file and reports done. Checking
    // reports a message with the name "Studio", which ends up as the channel's name.
    FakeEngine engine{
        "case \"$*\" in\n"
        "*--authenticate*) while [ ! -f '" +
        dir.filePath(u"agreed"_s).toUtf8() +
        "' ]; do sleep 0.02; done\n"
        "  printf '%s' '{\"token\":\"T1\"}' > \"$YOUTUBE_TOKEN_PATH\"\n"
        "  echo '{\"event\":\"done\",\"step\":\"youtube_connect\"}';;\n"
        "*--check*) echo '{\"event\":\"progress\",\"step\":\"youtube_check\",\"msg\":\"Studio\"}'\n"
        "  echo '{\"event\":\"done\",\"step\":\"youtube_check\"}';;\n"
        "esac\n"};
    // The test keeps its own handle, so it can still hold, release or fail calls after the helper
    // has been given the backend.
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
    ActiveJobRegistry registry;
    std::unique_ptr<YouTubeAccountModel> youtube;
    std::unique_ptr<onboarding::OnboardingYouTubeStep> step;

    YouTubeStepRig()
    {
        // The backend and the settings are shared by the whole process. The fake goes in and the
        // accounts are emptied before the models are built, so nothing from an earlier test shows
        // as connected.
        KeychainHelper::setBackend(keychain);
        test::sharedSettings()->publishing()->setYoutubeAccounts({});
        youtube = std::make_unique<YouTubeAccountModel>(
            EngineClient(engine.runner(), QString()), test::sharedSettings(), [](const QString &) {},
            &registry, std::make_shared<RealYouTubeTokenKeychain>(false));
        // The client secret is reported as present and connecting as possible, so the button works
        // without a real file. The empty last member means that nothing is called when the step
        // finishes.
        step = std::make_unique<onboarding::OnboardingYouTubeStep>(
            onboarding::OnboardingYouTubeStep::Dependencies{
                test::sharedSettings(),
                youtube.get(),
                UserDefaults::atPath(dir.filePath(u"gate.json"_s)),
                u"onboarding.youtubeStepSkipped"_s,
                [] { return true; },
                [] { return YouTubeAccountModel::canConnect(true, std::optional<QString>(u"/cs.json"_s)); },
                {}});
    }
    // The file's existence is the signal and its content is not read. It may be created before
    // connecting, and then the script does not wait at all. A failed QVERIFY here leaves only this
    // function, not the calling test.
    void signIn() const { QVERIFY(writeFile(dir.filePath(u"agreed"_s), "")); }

    ~YouTubeStepRig()
    {
        // A held call is let go first, or the wait for the keyring's thread below might not end.
        // The step is destroyed before the account model because it has only a plain pointer to
        // it.
        keychain->release();
        youtube->cancel();
        step.reset();
        youtube.reset();
        // A keyring call the cancelled run started ends on the keyring's thread.
        KeychainHelper::runLater([] {}).waitForFinished();
        // Only now, with the keyring's thread drained, can no call still be using the fake.
        KeychainHelper::setBackend(nullptr);
        test::sharedSettings()->publishing()->setYoutubeAccounts({});
        // The writes go to a file in the temporary directory, which is removed right after this
        // body, so they have to be finished by then.
        UserDefaults::waitForPendingWrites();
    }
};

} // namespace

// The first-run gate drawn offscreen: welcome, self-test, checklist and failure.
class OnboardingViewsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void newUserSeesTheWelcomeThenTheCheckedGate()
    {
        GateRig rig;
        rig.bundledRoot = rig.inApp();
        rig.readiness.setCached(true);
        // Declared before the gate because the account model made below keeps a pointer to it and
        // lives as long as the gate.
        ActiveJobRegistry registry;
        // The rig calls this to give the gate an account model. Setting the parent hands over
        // ownership, so nothing here deletes it.
        std::unique_ptr<OnboardingGateModel> gate = rig.make([&rig, &registry](QObject *parent) {
            auto *model = new YouTubeAccountModel(
                EngineClient(rig.readiness.engine.runner(), QString()), test::sharedSettings(),
                [](const QString &) {}, &registry, std::make_shared<RealYouTubeTokenKeychain>(true));
            model->setParent(parent);
            return model;
        });
        ViewScene scene(kImports, "OnboardingGateView { width: 1100; height: 800 }",
                        {{u"gate"_s, QVariant::fromValue(gate.get())}}, SceneLayout{{1100, 800}, {0, 0}});
        QVERIFY(scene.root());
        QVERIFY(gate->showWelcome());
        QQuickItem *start = scene.find(u"onboarding.welcome.start"_s);
        QVERIFY(isShown(start));
        // The rail and the card have come in.
        QTRY_COMPARE(scene.find(u"setupPane"_s)->opacity(), 1.0);
        QCOMPARE(textOf(start), u"Let’s go"_s);
        scene.save(u"onboarding-welcome.png"_s);

        // The dim layer keeps the overlay; only the button dismisses it.
        clickAt(scene.window(), QPointF(20, 20));
        QVERIFY(gate->showWelcome());
        click(start);
        QVERIFY(!gate->showWelcome());
        QCOMPARE(rig.readiness.defaults->storedBool(OnboardingGateModel::welcomeKey),
                 std::optional<bool>(true));
        // The model changes at once, but the overlay may still be fading out and would take clicks
        // meant for the card, hence the wait.
        QTRY_VERIFY(!scene.find(u"welcomeOverlay"_s)->isVisible());

        QTRY_VERIFY(gate->canProceed());
        QCOMPARE(textOf(scene.find(u"readySummary"_s)), u"All 6 tools ready"_s);
        QVERIFY(isShown(scene.find(u"readySummary"_s)));
        QVERIFY(isShown(scene.find(u"checkAgain"_s)));
        // The details start collapsed.
        QVERIFY(!isShown(scene.find(u"detailRows"_s)));
        QVERIFY(isShown(scene.find(u"readinessChecklist"_s)));
        QVERIFY(scene.find(u"onboarding.readiness.speechModel"_s));
        QVERIFY(scene.find(u"onboarding.readiness.disk"_s));
        QVERIFY(scene.find(u"onboarding.readiness.assistant"_s));
        // find() gives null for a row that was not created. The engine has no row in the
        // checklist, and YouTube appears as a step of its own instead.
        QVERIFY(!scene.find(u"onboarding.readiness.engine"_s));
        QVERIFY(!scene.find(u"onboarding.readiness.youTube"_s));
        QVERIFY(isShown(scene.find(u"onboarding.youtube.step"_s)));
        QTRY_VERIFY(isShown(scene.find(u"onboarding.gate.primary"_s)));
        scene.save(u"onboarding-gate.png"_s);

        click(scene.find(u"onboarding.preflightDetails"_s));
        QTRY_VERIFY(isShown(scene.find(u"detailRows"_s)));
        // Checked after opening the details, where each tool has its own row.
        QVERIFY(scene.find(u"ffprobe"_s));
    }

    void aFailedSelfTestShowsItsBannerAndContinueAnyway()
    {
        GateRig rig;
        // Marks the welcome as already dismissed before the gate is made; otherwise its overlay
        // would lie over the banner and take the clicks.
        rig.readiness.defaults->setBool(OnboardingGateModel::welcomeKey, true);
        // No engine inside the application is set, so the gate checks the stored folder. The
        // failure shows only because that folder is the rig's own directory, under which the
        // result is filed.
        const QString folder = rig.readiness.dir.path();
        rig.results.insert(folder, PreflightResult{{{u"engine-repo"_s, false,
                                                     u"Engine repo path in Settings is invalid"_s, true},
                                                    {u"uv"_s, true, {}, true},
                                                    {u"python"_s, true, {}, true}}});
        std::unique_ptr<OnboardingGateModel> gate = rig.make();
        ViewScene scene(kImports, "OnboardingGateView { width: 1100; height: 800 }",
                        {{u"gate"_s, QVariant::fromValue(gate.get())}}, SceneLayout{{1100, 800}, {0, 0}});
        QVERIFY(scene.root());
        QTRY_VERIFY(gate->showSkip());
        QVERIFY(!isShown(scene.find(u"welcomeOverlay"_s)));
        QCOMPARE(textOf(scene.find(u"bannerTitle"_s)), u"These tools are missing: Cut engine"_s);
        QVERIFY(!isShown(scene.find(u"readinessChecklist"_s)));
        QQuickItem *anyway = scene.find(u"onboarding.gate.continueAnyway"_s);
        QTRY_VERIFY(isShown(anyway));
        // The click below aims at a place in the window, so the button has to be scrolled there;
        // being shown is not enough.
        scrollToEnd(scene);
        QCOMPARE(textOf(anyway), u"Continue anyway"_s);
        QVERIFY(!scene.find(u"onboarding.gate.primary"_s)->isEnabled());
        scene.save(u"onboarding-gate-failed.png"_s);
        click(anyway);
        QVERIFY(rig.readiness.settings.engine()->isConfigured());
    }

    // The keyring asks before it keeps the channel's sign-in: the step says "Connected" only once
    // the keyring has answered and the channel is recorded.
    void theStepSaysConnectedOnlyOnceTheKeyringHasAnswered()
    {
        YouTubeStepRig rig;
        ViewScene scene(kImports, "OnboardingYouTubeStepView { width: 480 }",
                        {{u"step"_s, QVariant::fromValue(rig.step.get())}}, SceneLayout{{520, 300}, {0, 0}});
        QVERIFY(scene.root());
        // Starts a real process, which is why the waits in this test allow many seconds.
        click(scene.find(u"onboarding.youtube.connect"_s));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(scene.find(u"youtubeStatus"_s)),
                                  u"Waiting for browser confirmation…"_s, 20000);
        // The browser agrees; the keyring's prompt is open and not yet answered.
        rig.keychain->hold();
        rig.signIn();
        // A waiting call proves that the sign-in got as far as the keyring, so the missing
        // "Connected" is not just a matter of being early.
        QTRY_VERIFY_WITH_TIMEOUT(rig.keychain->waiting() > 0, 20000);
        QVERIFY(!isShown(scene.find(u"youtubeConnected"_s)));
        QVERIFY(isShown(scene.find(u"youtubeStatus"_s)));
        QCOMPARE(textOf(scene.find(u"youtubeStatus"_s)),
                 u"Waiting for the desktop keyring; answer its prompt if it shows one…"_s);
        QVERIFY(test::sharedSettings()->publishing()->youtubeAccounts().isEmpty());
        scene.save(u"onboarding-youtube-keyring-prompt.png"_s);

        rig.keychain->release();
        QTRY_VERIFY_WITH_TIMEOUT(isShown(scene.find(u"youtubeConnected"_s)), 30000);
        QCOMPARE(rig.step->connectedText(), u"Connected: Studio"_s);
    }

    // A dismissed keyring prompt: the step says why and what to do, to the end.
    void aDismissedKeyringPromptIsExplainedWhole()
    {
        YouTubeStepRig rig;
        ViewScene scene(kImports, "OnboardingYouTubeStepView { width: 420 }",
                        {{u"step"_s, QVariant::fromValue(rig.step.get())}}, SceneLayout{{460, 360}, {0, 0}});
        QVERIFY(scene.root());
        // The refusal and the browser's consent are both prepared before the click, so the run
        // goes straight through to the failure with no step in between to wait for.
        rig.keychain->failNextWrite = KeychainStatus::userCanceled;
        rig.signIn();
        click(scene.find(u"onboarding.youtube.connect"_s));
        QQuickItem *failure = scene.find(u"youtubeFailure"_s);
        QTRY_VERIFY_WITH_TIMEOUT(isShown(failure), 30000);
        const QString said = textOf(failure);
        QVERIFY2(said.contains(u"The desktop keyring's prompt was dismissed. Try again and allow access"_s),
                 qPrintable(said));
        QVERIFY2(said.endsWith(u"Then connect the channel again."_s), qPrintable(said));
        // Text sets this when it had to cut its content. The narrow width makes a long message
        // wrap, and all of it has to fit.
        QVERIFY(!failure->property("truncated").toBool());
        QVERIFY(test::sharedSettings()->publishing()->youtubeAccounts().isEmpty());
        scene.save(u"onboarding-youtube-keyring-dismissed.png"_s);
    }

    // The second row is the counter-example: with "codex" chosen, no card may show the Claude
    // model.
    void theClaudeModelShowsOnlyUnderTheChosenClaudeCard_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::newRow("claude") << u"claude"_s;
        QTest::newRow("codex") << u"codex"_s;
    }
    void theClaudeModelShowsOnlyUnderTheChosenClaudeCard()
    {
        QFETCH(QString, provider);
        TempDir dir;
        // A settings object of its own on a temporary file, so the provider chosen here does not
        // reach the shared settings.
        preferences::Settings settings(UserDefaults::atPath(dir.filePath(u"settings.json"_s)),
                                       [] { return false; });
        // Starts from a provider that neither row uses, so the click has to make a real change.
        settings.assistant()->setBrainProvider(u"local"_s);
        ViewScene scene(kImports, "OnboardingAssistantStep { width: 520 }",
                        {{u"settings"_s, QVariant::fromValue(&settings)}}, SceneLayout{{560, 700}, {0, 0}});
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        click(scene.find(u"onboarding.assistant."_s + provider));
        QCOMPARE(settings.assistant()->brainProvider(), provider);
        for (const QString &card : {u"claude"_s, u"codex"_s, u"gemini"_s, u"local"_s}) {
            QQuickItem *button = scene.find(u"onboarding.assistant."_s + card);
            QVERIFY2(button, qPrintable(card));
            // Each card contains an item of this name, so the search starts at the button's parent
            // to find the one in that card. All of them must exist; only visibility differs.
            QQuickItem *models =
                ViewScene::findItem(button->parentItem(), u"onboarding.assistant.claudeModel"_s);
            QVERIFY2(models, qPrintable(card));
            QTRY_COMPARE(isShown(models), card == provider && provider == u"claude"_s);
        }
    }
};

LUMVARDE_TEST(OnboardingViewsTest)
#include "OnboardingViewsTest.moc"
