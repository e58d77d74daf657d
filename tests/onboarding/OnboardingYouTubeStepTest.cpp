/*
 * Tests the YouTube step's model without a view, over an account model whose engine is a script
 * that never completes a sign-in. StepRig supplies the step's dependencies, and a test changes the
 * rig's flag or the shared settings and then reads what the step reports. The step's answers are
 * compared directly, except after connecting, where a process has to start first. As the settings
 * are shared by the process, the rig empties the account list both before and after each test.
 */
#include "../execution/FakeEngine.h"
#include "TestMain.h"
#include "TestSettings.h"
#include "TestSupport.h"

#include "onboarding/OnboardingYouTubeStep.h"
#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "publish/YouTubeAccountModel.h"
#include "support/UserDefaults.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::publish;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
using onboarding::OnboardingYouTubeStep;

namespace {

// The sign-in step waits for the browser until it is cancelled.
const QByteArray kWaitingEngine = "case \"$*\" in *--authenticate*) sleep 30;; esac\n";
// The step gets its key from outside, so the test can read back the same entry.
const QString kSkipKey = u"onboarding.youtubeStepSkipped"_s;

preferences::YouTubeAccountDescriptor account(const QString &name)
{
    // A fresh id makes accounts distinct even when their names are equal, and the keychain name is
    // derived from that same id.
    const QUuid id = QUuid::createUuid();
    return {id, name, YouTubeAccountModel::keychainAccountName(id), std::nullopt, false};
}

struct StepRig
{
    // The engine and the registry come before the account model, which is built from both and
    // therefore has to be destroyed first.
    FakeEngine engine{kWaitingEngine};
    ActiveJobRegistry registry;
    YouTubeAccountModel youtube{EngineClient(engine.runner(), QString()), test::sharedSettings(),
                                [](const QString &) {}, &registry,
                                std::make_shared<RealYouTubeTokenKeychain>(true)};
    TempDir dir;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::atPath(dir.filePath(u"gate.json"_s));
    // Read anew on each call by the functions passed to the step, so a test can change it after
    // make().
    bool clientSecret = false;
    int finished = 0;

    StepRig() { test::sharedSettings()->publishing()->setYoutubeAccounts({}); }
    ~StepRig()
    {
        // Ends a sign-in that would otherwise keep its process asleep for up to 30 seconds.
        youtube.cancel();
        test::sharedSettings()->publishing()->setYoutubeAccounts({});
        UserDefaults::waitForPendingWrites();
    }

    // An application with its engine inside: connecting needs the client secret.
    std::unique_ptr<OnboardingYouTubeStep> make()
    {
        // The functions capture the rig's address, so the rig has to outlive the step; the tests
        // declare it first.
        OnboardingYouTubeStep::Dependencies d{
            test::sharedSettings(),
            &youtube,
            defaults,
            kSkipKey,
            [this] { return clientSecret; },
            [this] {
                // With an engine inside the application, connecting is possible only when there is
                // a path: the flag decides between a path and nullopt.
                return YouTubeAccountModel::canConnect(
                    true, clientSecret ? std::optional<QString>(u"/cs.json"_s) : std::nullopt);
            },
            [this] { ++finished; }};
        return std::make_unique<OnboardingYouTubeStep>(std::move(d));
    }
};

} // namespace

class OnboardingYouTubeStepTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void connectWaitsForTheClientSecretFile()
    {
        StepRig rig;
        auto step = rig.make();
        QVERIFY(!step->hasClientSecret());
        QVERIFY(!step->connectEnabled());
        // Called although the button is disabled: the step itself must refuse and start nothing.
        step->connectYouTube();
        QVERIFY(!step->busy());

        rig.clientSecret = true;
        step->clientSecretPicked(u"Copy failed: disk full"_s);
        QCOMPARE(step->clientSecretError(), u"Copy failed: disk full"_s);
        // A later successful pick (or a cancelled panel) clears the text.
        step->clientSecretPicked(QString());
        QVERIFY(step->clientSecretError().isEmpty());
        QVERIFY(step->hasClientSecret());
        QVERIFY(step->connectEnabled());
    }

    // The client file chosen in Settings › YouTube while the card is shown: the card follows.
    void aClientFileChosenInTheSettingsIsFollowed()
    {
        StepRig rig;
        auto step = rig.make();
        QVERIFY(!step->hasClientSecret());
        // The flag changes first because setting the path is what makes the step look again; in
        // the opposite order it would see the old answer.
        rig.clientSecret = true;
        test::sharedSettings()->publishing()->setYoutubeClientSecretPath(u"/cs.json"_s);
        QVERIFY(step->hasClientSecret());
        QVERIFY(step->connectEnabled());
        rig.clientSecret = false;
        test::sharedSettings()->publishing()->setYoutubeClientSecretPath(std::nullopt);
        QVERIFY(!step->hasClientSecret());
    }

    void whileConnectingCancelStandsInForNotNow()
    {
        StepRig rig;
        rig.clientSecret = true;
        auto step = rig.make();
        step->connectYouTube();
        // The sign-in is awaited until it really runs, so that cancel() has something to end.
        QTRY_VERIFY(step->busy());
        QTRY_COMPARE(step->statusText(), u"Waiting for browser confirmation…"_s);
        QVERIFY(!step->connectEnabled());

        step->cancel();
        QVERIFY(!step->busy());
        QVERIFY(step->statusText().isEmpty());
        QVERIFY(step->connectEnabled());
        // Cancelling ends only the sign-in. The step stays open and can connect again, unlike
        // skip(), which finishes it.
        QCOMPARE(rig.finished, 0);
    }

    void notNowIsKeptAndFinishes()
    {
        StepRig rig;
        auto step = rig.make();
        step->skip();
        // Both effects are there when skip() returns: the stored choice and exactly one call to
        // the finishing function.
        QCOMPARE(rig.defaults->storedBool(kSkipKey), std::optional<bool>(true));
        QCOMPARE(rig.finished, 1);
    }

    void connectedChannelsAreNamed()
    {
        StepRig rig;
        auto step = rig.make();
        QVERIFY(!step->connected());
        test::sharedSettings()->publishing()->setYoutubeAccounts({account(u"Studio"_s)});
        QVERIFY(step->connected());
        QCOMPARE(step->connectedText(), u"Connected: Studio"_s);
        test::sharedSettings()->publishing()->setYoutubeAccounts(
            {account(u"Studio"_s), account(u"Two"_s), account(u"Three"_s)});
        // The first name is shown and the rest are counted: three accounts give 3 - 1 = 2 more,
        // while a single one gets no suffix.
        QCOMPARE(step->connectedText(), u"Connected: Studio +2 more"_s);
    }
};

LUMVARDE_TEST(OnboardingYouTubeStepTest)
#include "OnboardingYouTubeStepTest.moc"
