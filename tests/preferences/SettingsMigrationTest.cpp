/*
 * Runs `Settings` over small hand-written JSON stores to pin down what happens to older data.
 * Construction applies the schema migration at once, including the switch from "openrouter" to
 * "local"; `finishOpenRouterAssistantMigration` then looks for a better provider by asking probes
 * one after another. `FakeProbes` stands in for those probes and can answer, hang, throw or call
 * back into the test. Tests keep hold of the store where they need to compare what was saved with
 * what the getters return. The last tests cover how onboarding completion is decided.
 */
#include "SettingsFixture.h"
#include "TestMain.h"

#include "preferences/Settings.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QCoroSignal>

#include <stdexcept>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::assistant;
using namespace Qt::StringLiterals;

namespace {

// Readiness probes of the three command-line assistants, as a test wants them to answer.
class FakeProbes : public QObject
{
    Q_OBJECT
public:
    QHash<QString, BrainReadiness> answers; // absent: unknown
    QSet<QString> hanging;                  // answer only after release()
    // Providers whose probe ends in an exception instead of an answer. A provider that is also in
    // `hanging` throws only after the release.
    QSet<QString> throwing;
    // Runs inside the probe before it can suspend, which lets a test act in the middle of a
    // running replacement.
    std::function<void(const QString &)> onAsk;
    // Filled before a probe hangs or throws, so it holds the exact order of questions, including
    // those that never got an answer.
    QStringList asked;

    preferences::Settings::MigrationProbe probe()
    {
        // The function keeps a plain pointer to this object, so the object must outlive every
        // probe started through it, abandoned ones included.
        return [this](QString provider) { return run(std::move(provider)); };
    }

Q_SIGNALS:
    // Wakes all probes waiting at that moment. An emission before a probe has started to wait is
    // lost to it.
    void release();

private:
    // Takes the name by value because the coroutine still needs it after a suspension, when a
    // reference to the caller's string could be dangling.
    QCoro::Task<BrainReadiness> run(QString provider)
    {
        asked.append(provider);
        if (onAsk)
            onAsk(provider);
        if (hanging.contains(provider))
            co_await qCoro(this, &FakeProbes::release);
        if (throwing.contains(provider))
            throw std::runtime_error("probe failed");
        co_return answers.value(provider, BrainReadiness::unknown());
    }
};

// Builds a store at schema version 4, one below the current 5, so that constructing `Settings` on
// it migrates. `extra` is inserted just before the closing brace and must therefore begin with a
// comma.
QByteArray openRouterStore(const char *extra = "")
{
    return QByteArray(R"({"settings.brainProvider": "openrouter", "settings.brainModel": "x/y",
                          "settings.schemaVersion": 4)") +
           extra + "}";
}

} // namespace

// Each test works in its own temporary folder, so none depends on what another has stored. Qt Test
// runs a slot once for each row of the slot with the same name plus `_data`.
class SettingsMigrationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storedOpenRouterBecomesLocalWithAPendingReplacement_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<bool>("pending");
        QTest::newRow("first time") << QByteArray() << true;
        // A replacement that was completed before is not opened a second time, although the
        // provider still has to leave "openrouter".
        QTest::newRow("already completed")
            << QByteArray(R"(, "settings.openRouterAssistantMigrationCompleted": true)") << false;
    }

    void storedOpenRouterBecomesLocalWithAPendingReplacement()
    {
        QFETCH(QByteArray, extra);
        QFETCH(bool, pending);
        test::TempDir dir;
        auto store = test::storeWith(dir, openRouterStore(extra.constData()));
        preferences::Settings settings(store, test::noLegacyToken);
        // No probe has been asked yet: "local" is what construction alone puts in place until a
        // replacement is found.
        QCOMPARE(settings.assistant()->brainProvider(), u"local"_s);
        QCOMPARE(settings.assistant()->brainModel(), QString());
        // Reads the store directly, since the getter alone would not show that the new provider
        // was saved.
        QCOMPARE(store->string(preferences::SettingsKey::brainProvider), std::optional<QString>(u"local"_s));
        QCOMPARE(settings.assistant()->openRouterAssistantMigrationPending(), pending);
    }

    void replacementTakesTheFirstReadyCandidate_data()
    {
        QTest::addColumn<QStringList>("ready");
        QTest::addColumn<QStringList>("throwing");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("asked");
        // Codex is ready too but must not be asked, because the search ends at the first ready
        // candidate.
        QTest::newRow("claude") << QStringList{u"claude"_s, u"codex"_s} << QStringList() << u"claude"_s
                                << QStringList{u"claude"_s};
        // Claude throws and codex needs a login, so both are passed over and gemini, the third
        // candidate, is chosen. An exception counts as not ready and does not end the search.
        QTest::newRow("gemini") << QStringList{u"gemini"_s} << QStringList{u"claude"_s} << u"gemini"_s
                                << QStringList{u"claude"_s, u"codex"_s, u"gemini"_s};
        // Claude and gemini answer unknown and codex throws, so every candidate is used up and the
        // interim "local" stays.
        QTest::newRow("none ready") << QStringList() << QStringList{u"codex"_s} << u"local"_s
                                    << QStringList{u"claude"_s, u"codex"_s, u"gemini"_s};
    }

    void replacementTakesTheFirstReadyCandidate()
    {
        QFETCH(QStringList, ready);
        QFETCH(QStringList, throwing);
        QFETCH(QString, choice);
        QFETCH(QStringList, asked);
        test::TempDir dir;
        auto store = test::storeWith(dir, openRouterStore());
        preferences::Settings settings(store, test::noLegacyToken);
        FakeProbes probes;
        for (const QString &provider : ready)
            probes.answers.insert(provider, BrainReadiness::ready());
        // Gives codex the answer "needs login" unless the row has already made it ready, so the
        // rows also cover a definite refusal beside the unknown answers.
        probes.answers.insert(u"codex"_s,
                              probes.answers.value(u"codex"_s, BrainReadiness::needsLogin(u"codex"_s)));
        probes.throwing = QSet<QString>(throwing.cbegin(), throwing.cend());

        test::await(settings.finishOpenRouterAssistantMigration(10, probes.probe()));
        QCOMPARE(probes.asked, asked);
        QCOMPARE(settings.assistant()->brainProvider(), choice);
        QCOMPARE(store->string(preferences::SettingsKey::brainProvider), std::optional<QString>(choice));
        // Holds for the "none ready" row as well: a search without a result still counts as done
        // and is not left pending.
        QVERIFY(!settings.assistant()->openRouterAssistantMigrationPending());
        QVERIFY(settings.assistant()->openRouterAssistantMigrationCompleted());
        // The notice can be claimed once per `Settings` object; the second call has to return
        // false.
        QVERIFY(settings.claimOpenRouterMigrationNotice());
        QVERIFY(!settings.claimOpenRouterMigrationNotice());
    }

    void hangingProbeIsCutOffByItsTimeOut()
    {
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir, openRouterStore()), test::noLegacyToken);
        FakeProbes probes;
        probes.hanging = {u"claude"_s};
        // Claude would be ready, but its answer is held back until `release()`. If the time-out
        // failed to work, the test would wait on it instead of reaching codex.
        probes.answers.insert(u"claude"_s, BrainReadiness::ready());
        probes.answers.insert(u"codex"_s, BrainReadiness::ready());

        test::await(settings.finishOpenRouterAssistantMigration(0.05, probes.probe()));
        QCOMPARE(probes.asked, QStringList({u"claude"_s, u"codex"_s}));
        QCOMPARE(settings.assistant()->brainProvider(), u"codex"_s);

        // The late answer of the abandoned probe changes nothing.
        Q_EMIT probes.release();
        // Lets anything the late answer has queued run first; otherwise the check could pass
        // merely because it came too early.
        QCoreApplication::processEvents();
        QCOMPARE(settings.assistant()->brainProvider(), u"codex"_s);
    }

    void choiceOfTheUserMeanwhileWins()
    {
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir, openRouterStore()), test::noLegacyToken);
        FakeProbes probes;
        probes.hanging = {u"claude"_s};
        probes.answers.insert(u"claude"_s, BrainReadiness::ready());
        probes.onAsk = [&](const QString &) {
            // `onAsk` runs before the probe starts waiting, so a release emitted right here would
            // be missed. The zero timer puts it off until the event loop runs, when the probe is
            // suspended. The provider is set before the release so that the choice is already
            // there when claude's answer arrives.
            QTimer::singleShot(0, &settings, [&] {
                settings.assistant()->setBrainProvider(u"codex"_s);
                Q_EMIT probes.release();
            });
        };

        test::await(settings.finishOpenRouterAssistantMigration(10, probes.probe()));
        // Claude did answer ready, yet the provider set in the meantime stays. The replacement is
        // closed all the same, and no further candidate is asked.
        QCOMPARE(settings.assistant()->brainProvider(), u"codex"_s);
        QVERIFY(settings.assistant()->openRouterAssistantMigrationCompleted());
        QVERIFY(!settings.assistant()->openRouterAssistantMigrationPending());
        QCOMPARE(probes.asked, QStringList{u"claude"_s});
    }

    void secondReplacementWhileOneRunsReturnsAtOnce()
    {
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir, openRouterStore()), test::noLegacyToken);
        FakeProbes probes;
        probes.hanging = {u"claude"_s};
        probes.answers.insert(u"claude"_s, BrainReadiness::ready());

        // The task runs as soon as it is called, up to the point where claude's probe hangs, so
        // the replacement is already under way when the next one is requested.
        auto first = settings.finishOpenRouterAssistantMigration(10, probes.probe());
        // Has to finish although nothing has been released yet. Claude appearing only once in
        // `asked` shows that the second call started no probe of its own.
        test::await(settings.finishOpenRouterAssistantMigration(10, probes.probe()));
        QCOMPARE(probes.asked, QStringList{u"claude"_s});
        QCOMPARE(settings.assistant()->brainProvider(), u"local"_s);

        Q_EMIT probes.release();
        // The task can't be copied, so it is moved into the wait. Only now may the provider change
        // from "local" to "claude".
        test::await(std::move(first));
        QCOMPARE(settings.assistant()->brainProvider(), u"claude"_s);
    }

    void cancelledReplacementChangesNothing()
    {
        test::TempDir dir;
        preferences::Settings settings(test::storeWith(dir, openRouterStore()), test::noLegacyToken);
        FakeProbes probes;
        CancellationToken cancel;
        // Cancels from within the first probe, which then answers ready straight away. That answer
        // must be dropped even though it arrived without delay.
        probes.onAsk = [&](const QString &) { cancel.cancel(); };
        probes.answers.insert(u"claude"_s, BrainReadiness::ready());

        test::await(settings.finishOpenRouterAssistantMigration(10, probes.probe(), cancel));
        QCOMPARE(settings.assistant()->brainProvider(), u"local"_s);
        // Pending stays set, so a cancelled replacement is not recorded as finished.
        QVERIFY(settings.assistant()->openRouterAssistantMigrationPending());
    }

    void noticeReturnsAfterARestartUntilDismissed()
    {
        test::TempDir dir;
        auto store = test::storeWith(dir, R"({"settings.openRouterAssistantMigrationCompleted": true,
                                               "settings.schemaVersion": 5})");
        {
            // The inner scope destroys this object before the next is created over the same store,
            // as a restart would.
            preferences::Settings settings(store, test::noLegacyToken);
            QVERIFY(settings.claimOpenRouterMigrationNotice());
        }
        preferences::Settings restarted(store, test::noLegacyToken);
        // The earlier claim was remembered only by the object that made it. What ends the notice
        // for later objects is the stored "notice shown" value set below.
        QVERIFY(restarted.claimOpenRouterMigrationNotice());
        restarted.assistant()->setOpenRouterAssistantMigrationNoticeShown(true);
        QVERIFY(!preferences::Settings(store, test::noLegacyToken).claimOpenRouterMigrationNotice());
    }

    void newerSchemaIsLeftAsItIs()
    {
        test::TempDir dir;
        auto store =
            test::storeWith(dir, R"({"settings.schemaVersion": 6, "settings.brainProvider": "openrouter",
                                               "settings.copilotSendsFrames": true,
                                               "settings.copilotCloudConsent": ["v4|claude|claude"]})");
        // Has to be registered before `Settings` is constructed, because the message is logged
        // during construction. Qt Test also fails the test if the message never appears, so this
        // checks the log line as well.
        QTest::ignoreMessage(QtInfoMsg,
                             "settingsSchemaVersion 6 is newer than supported 5 — skipping migration");
        preferences::Settings settings(store, test::noLegacyToken);
        // The version stays 6 and is not lowered to the 5 that this build supports.
        QCOMPARE(store->storedInteger(preferences::SettingsKey::schemaVersion), std::optional<qint64>(6));
        QVERIFY(settings.assistant()->copilotSendsFrames());
        QCOMPARE(settings.assistant()->copilotCloudConsent(), QStringList{u"v4|claude|claude"_s});
        // Even "openrouter" is kept, in contrast to a store at version 4, where it would have
        // become "local".
        QCOMPARE(settings.assistant()->brainProvider(), u"openrouter"_s);
        QVERIFY(!settings.assistant()->openRouterAssistantMigrationPending());

        FakeProbes probes;
        test::await(settings.finishOpenRouterAssistantMigration(10, probes.probe()));
        // With nothing pending, the call returns without asking any candidate.
        QVERIFY(probes.asked.isEmpty());
    }

    void olderSchemasLoseConsentAndFrames_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::newRow("absent") << QByteArray();
        QTest::newRow("zero") << QByteArray(R"(, "settings.schemaVersion": 0)");
        QTest::newRow("negative") << QByteArray(R"(, "settings.schemaVersion": -2)");
        // The version is the JSON string "5" and not a number. It is treated like a missing
        // version, so consent is reset here too.
        QTest::newRow("text") << QByteArray(R"(, "settings.schemaVersion": "5")");
        QTest::newRow("one") << QByteArray(R"(, "settings.schemaVersion": 1)");
        QTest::newRow("three") << QByteArray(R"(, "settings.schemaVersion": 3)");
        QTest::newRow("four") << QByteArray(R"(, "settings.schemaVersion": 4)");
    }

    void olderSchemasLoseConsentAndFrames()
    {
        QFETCH(QByteArray, version);
        test::TempDir dir;
        auto store = test::storeWith(dir, R"({"settings.copilotSendsFrames": true,
                                               "settings.copilotCloudConsent": ["v4|claude|claude"])" +
                                              version + "}");
        preferences::Settings settings(store, test::noLegacyToken);
        QVERIFY(!settings.assistant()->copilotSendsFrames());
        QVERIFY(settings.assistant()->copilotCloudConsent().isEmpty());
        // The reset is written out as an explicit false and an empty list; the keys are not simply
        // removed from the store.
        QCOMPARE(store->storedBool(preferences::SettingsKey::copilotSendsFrames), std::optional<bool>(false));
        QCOMPARE(store->stringList(preferences::SettingsKey::copilotCloudConsent),
                 std::optional<QStringList>(QStringList()));
        // Every row ends at version 5, whatever it started from, including the negative one.
        QCOMPARE(store->storedInteger(preferences::SettingsKey::schemaVersion), std::optional<qint64>(5));
    }

    void currentSchemaKeepsConsentAndFrames()
    {
        test::TempDir dir;
        auto store =
            test::storeWith(dir, R"({"settings.copilotSendsFrames": true, "settings.schemaVersion": 5,
                                               "settings.copilotCloudConsent": ["v4|claude|claude"]})");
        // The counterpart to the rows above: the same two values survive when the version is the
        // number 5.
        preferences::Settings settings(store, test::noLegacyToken);
        QVERIFY(settings.assistant()->copilotSendsFrames());
        QCOMPARE(settings.assistant()->copilotCloudConsent(), QStringList{u"v4|claude|claude"_s});
    }

    void onboardingCompletionOfOlderStores_data()
    {
        QTest::addColumn<QString>("repoPath");
        QTest::addColumn<bool>("configured");
        QTest::newRow("engine folder chosen") << u"/opt/engine"_s << true;
        QTest::newRow("no engine folder") << QString() << false;
    }

    void onboardingCompletionOfOlderStores()
    {
        QFETCH(QString, repoPath);
        QFETCH(bool, configured);
        test::TempDir dir;
        auto store = test::storeWith(dir, R"({"settings.schemaVersion": 5})");
        // Set before `Settings` is constructed, so that the folder is already stored when the
        // object is created.
        store->setString(preferences::SettingsKey::repoPath, repoPath);
        preferences::Settings settings(store, test::noLegacyToken);
        // Construction leaves the key absent. That absence is what marks the question as still
        // open for the next call.
        QVERIFY(!store->contains(preferences::SettingsKey::onboardingCompleted));

        // Derives the answer from the engine folder: "/opt/engine" gives true, an empty path gives
        // false.
        settings.engine()->resolveOnboardingCompletionMigration();
        QCOMPARE(store->storedBool(preferences::SettingsKey::onboardingCompleted),
                 std::optional<bool>(configured));
        QCOMPARE(settings.engine()->isConfigured(), configured);

        // Answered once: a later change of the folder does not re-decide it.
        settings.engine()->setOnboardingCompleted(!configured);
        // The stored answer is now the opposite of what the folder suggests, for example false
        // with "/opt/engine" set. Deciding again would turn it back and fail the check.
        settings.engine()->resolveOnboardingCompletionMigration();
        QCOMPARE(settings.engine()->onboardingCompleted(), !configured);
    }

    void completingOnboardingNeedsAnEngineFolder()
    {
        test::TempDir dir;
        auto store = test::storeWith(dir);
        preferences::Settings settings(store, test::noLegacyToken);
        // Connected before the first attempt, so the count of 1 further down also shows that the
        // refused call with an empty folder emitted nothing.
        QSignalSpy configured(settings.engine(), &preferences::EnginePreferences::isConfiguredChanged);
        settings.engine()->completeOnboarding(QString());
        QVERIFY(!settings.engine()->isConfigured());
        // The refused attempt must not write false either, since any stored value would count as
        // an answer.
        QVERIFY(!store->contains(preferences::SettingsKey::onboardingCompleted));

        settings.engine()->completeOnboarding(u"/opt/engine"_s);
        QVERIFY(settings.engine()->isConfigured());
        // Folder and completion are both stored by this one call, yet listeners are told only
        // once.
        QCOMPARE(configured.count(), 1);
        QCOMPARE(store->string(preferences::SettingsKey::repoPath), std::optional<QString>(u"/opt/engine"_s));
        QCOMPARE(store->storedBool(preferences::SettingsKey::onboardingCompleted), std::optional<bool>(true));
        // Running the migration after a regular completion must leave the stored true alone.
        settings.engine()->resolveOnboardingCompletionMigration();
        QVERIFY(settings.engine()->onboardingCompleted());
    }
};

LUMVARDE_TEST(SettingsMigrationTest)
#include "SettingsMigrationTest.moc"
