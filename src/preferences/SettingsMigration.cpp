/*
 * Moves older stores to the current form in stages. Before the preference groups exist, a stored
 * "openrouter" choice becomes "local" and is marked pending. During creation, a single YouTube
 * channel may become an account, and numbered steps reset assistant permissions. Later a coroutine
 * probes the candidates in turn, stores the first ready one and turns pending into completed,
 * which allows the notice to be claimed. Each probe races a timer through a shared result that
 * settles once.
 */
#include "preferences/SettingsMigration.h"

#include "preferences/AssistantPreferences.h"
#include "preferences/PublishingPreferences.h"
#include "preferences/Settings.h"
#include "support/UserDefaults.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <limits>

using namespace Qt::StringLiterals;

namespace lumvarde::preferences {

namespace settingsmigration {

namespace {

// The race between one readiness probe and its time-out. Whichever settles first wins; the
// loser's answer is dropped. Shared with the probe, which may outlive the wait.
struct ReadinessRace
{
    std::optional<assistant::BrainReadiness> answer;
    std::coroutine_handle<> waiter;

    // If nobody waits yet, the answer is kept for await_ready() to find.
    void settle(const assistant::BrainReadiness &value)
    {
        if (answer)
            return;
        answer = value;
        if (auto handle = std::exchange(waiter, {})) {
            // Resumed from the event loop, so the timer or probe that settled has returned first.
            if (auto *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app, [handle] { handle.resume(); }, Qt::QueuedConnection);
            else
                handle.resume();
        }
    }
};

struct ReadinessRaceAwaiter
{
    std::shared_ptr<ReadinessRace> race;

    // A probe can finish before the wait starts; suspending then would hang, because settle() has
    // already run without a waiter.
    bool await_ready() const noexcept { return race->answer.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { race->waiter = handle; }
    assistant::BrainReadiness await_resume() const { return *race->answer; }
};

// Arguments are taken by value so that they live in the coroutine's frame while the probe runs. An
// exception counts as an unknown answer; if it escaped, only the timer would end the wait.
QCoro::Task<> runProbe(std::shared_ptr<ReadinessRace> race, MigrationProbe probe, QString candidate)
{
    assistant::BrainReadiness answer = assistant::BrainReadiness::unknown();
    try {
        answer = co_await probe(candidate);
    } catch (...) {
        answer = assistant::BrainReadiness::unknown();
    }
    race->settle(answer);
}

} // namespace

QCoro::Task<assistant::BrainReadiness> boundedReadiness(QString candidate, double timeoutSeconds,
                                                        MigrationProbe probe)
{
    // The negated test also turns away NaN, along with zero and negative limits.
    if (!(timeoutSeconds > 0))
        co_return assistant::BrainReadiness::unknown();
    auto race = std::make_shared<ReadinessRace>();
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout,
                     [race] { race->settle(assistant::BrainReadiness::unknown()); });
    // Capped before the conversion, as a double beyond int's range cannot be converted: 2.5 s
    // gives 2500 ms, 0.0004 s truncates to 0 and is raised to 1, and 3,000,000 s stops at
    // 2147483647.
    const double ms = std::min(timeoutSeconds * 1000.0, double(std::numeric_limits<int>::max()));
    timeout.start(std::max(1, int(ms)));
    auto probing = runProbe(race, std::move(probe), std::move(candidate));
    const assistant::BrainReadiness answer = co_await ReadinessRaceAwaiter{race};
    timeout.stop();
    co_return answer;
}

void retireOpenRouterChoice(support::UserDefaults &store)
{
    if (store.integerValue(SettingsKey::schemaVersion) > currentSchemaVersion ||
        store.string(SettingsKey::brainProvider) != u"openrouter"_s)
        return;
    // A missing flag counts as not completed. A store whose replacement was already completed goes
    // back to "local" without a new round of probes.
    if (store.storedBool(SettingsKey::openRouterAssistantMigrationCompleted) != true)
        store.setBool(SettingsKey::openRouterAssistantMigrationPending, true);
    store.setString(SettingsKey::brainModel, QString());
    // Written last because this key is the test above: if the run stops earlier, the next start
    // still finds "openrouter" and repeats the work.
    store.setString(SettingsKey::brainProvider, u"local"_s);
}

void adoptLegacyYouTubeAccount(support::UserDefaults &store, PublishingPreferences &publishing,
                               const std::function<bool()> &legacyTokenExists)
{
    if (!publishing.youtubeAccounts().isEmpty())
        return;
    const QString channel = store.string(SettingsKey::youtubeConnectedChannel).value_or(QString());
    if (channel.isEmpty() || !legacyTokenExists())
        return;
    // The retired token stays where it is; the new account goes on using it.
    const YouTubeAccountDescriptor account{QUuid::createUuid(), channel,
                                           SettingsKey::legacyYouTubeTokenAccount.toString(), std::nullopt,
                                           std::nullopt};
    publishing.setYoutubeAccounts({account});
    publishing.setSelectedYouTubeAccountId(account.id);
}

void runSchemaSteps(AssistantPreferences &assistant, qint64 fromVersion)
{
    // Step n leads from version n to n + 1, so 3 runs steps 3 and 4, and 5 runs none. Step 4
    // belongs to each upgrade, which therefore ends with empty consent and frames off.
    for (qint64 version = fromVersion; version < currentSchemaVersion; ++version) {
        switch (version) {
        case 1:
            assistant.setCopilotSendsFrames(false);
            break;
        case 2:
            assistant.setCopilotSendsFrames(false);
            assistant.setCopilotCloudConsent({});
            break;
        case 3:
            assistant.setCopilotCloudConsent({});
            break;
        case 4:
            assistant.setCopilotCloudConsent({});
            assistant.setCopilotSendsFrames(false);
            break;
        default:
            break;
        }
    }
}

} // namespace settingsmigration

QCoro::Task<> Settings::finishOpenRouterAssistantMigration(double timeoutSeconds, MigrationProbe probe,
                                                           support::CancellationToken cancel)
{
    AssistantPreferences *const assistant = m_assistant;
    if (!assistant->openRouterAssistantMigrationPending() || m_openRouterMigrationRunning ||
        m_defaults->integerValue(SettingsKey::schemaVersion) > currentSchemaVersion)
        co_return;
    m_openRouterMigrationRunning = true;
    const quint64 generation = assistant->assistantSelectionGeneration();
    const QPointer<Settings> self(this);
    // The self test comes first because the assistant group is a child of the settings and is
    // destroyed with them.
    const auto stillWanted = [&] {
        return self && !cancel.isCancelled() && assistant->openRouterAssistantMigrationPending() &&
               assistant->assistantSelectionGeneration() == generation;
    };

    // "local" is never probed: it is what remains when no command-line assistant is ready.
    static const QStringList probedCandidates{u"claude"_s, u"codex"_s, u"gemini"_s};
    QString choice = u"local"_s;
    for (const QString &candidate : probedCandidates) {
        if (!stillWanted()) {
            if (self)
                m_openRouterMigrationRunning = false;
            co_return;
        }
        // Cancelling or a new choice is noticed only after this wait. With a limit of 2 s, three
        // hanging probes take about 6 s and leave "local".
        const assistant::BrainReadiness readiness =
            co_await settingsmigration::boundedReadiness(candidate, timeoutSeconds, probe);
        if (readiness.isReady()) {
            choice = candidate;
            break;
        }
    }
    if (!self)
        co_return;
    // Asked again because things may have changed during the last wait. Pending is cleared after
    // the provider is stored, so a run that stops in between can still be resumed.
    if (stillWanted()) {
        assistant->setBrainProvider(choice);
        assistant->setOpenRouterAssistantMigrationPending(false);
        assistant->setOpenRouterAssistantMigrationCompleted(true);
    }
    m_openRouterMigrationRunning = false;
}

bool Settings::claimOpenRouterMigrationNotice()
{
    if (!m_assistant->openRouterAssistantMigrationCompleted() ||
        m_assistant->openRouterAssistantMigrationNoticeShown() || m_openRouterNoticeClaimed)
        return false;
    // Claiming does not set the stored shown flag; until that is set, a released notice can be
    // claimed again.
    m_openRouterNoticeClaimed = true;
    return true;
}

} // namespace lumvarde::preferences
