#pragma once

#include "assistant/AssistantDestination.h"
#include "assistant/AssistantVerifier.h"
#include "assistant/BrainCLISetup.h"
#include "assistant/BrainProvider.h"
#include "execution/EngineClient.h"
#include "execution/Job.h"
#include "execution/PathResolver.h"
#include "execution/PreflightCheck.h"
#include "execution/Run.h"
#include "preferences/PreferenceChoices.h"
#include "preferences/YouTubeAccounts.h"
#include "readiness/AssistantRowVerdict.h"
#include "readiness/AssistantSignIn.h"
#include "readiness/ReadinessSource.h"
#include "readiness/ReadinessTypes.h"
#include "support/Cancellation.h"
#include "support/UserDefaults.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {
namespace assistant {
class AssistantPermissions;
}
namespace preferences {
class Settings;
}
} // namespace lumvarde

namespace lumvarde::readiness {

// The one application-wide answer to "can this computer cut, and if not, what next": verdicts on
// the engine, the speech model, the free space, the chosen assistant and YouTube, each with one
// fix action for a problem. Made once at launch; the root view's start-up awaits refresh(launch).
//
// Every refresh and every noteEngine() advances a generation; work that started under an older
// one writes nothing (the assistant check keeps its own generation). A connection test and a
// sign-in exclude each other through assistantActivity. statusChanged() fires only on a real
// change of a check's verdict. GUI thread only.
class ReadinessModel : public ReadinessSource
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the readiness model")
    Q_PROPERTY(QString assistantActivity READ assistantActivityText NOTIFY assistantActivityChanged)

public:
    enum class Trigger { launch, retry };

    // Free space on the home volume, and the volume's name (empty when it reports none).
    struct DiskSpace
    {
        qint64 availableBytes = 0;
        QString volumeName;
    };

    // The connection test, by default the assistant core's verifier.
    struct AssistantTester
    {
        std::function<QCoro::Task<assistant::AssistantVerifier::Result>(
            std::shared_ptr<const assistant::BrainProvider>, QString model, support::CancellationToken)>
            verify;
        std::function<QCoro::Task<std::optional<QString>>(std::shared_ptr<const assistant::BrainProvider>,
                                                          double timeoutSeconds)>
            cliVersion;
    };

    struct Dependencies
    {
        preferences::Settings *settings = nullptr;
        // Where the two "readiness." keys live.
        std::shared_ptr<support::UserDefaults> defaults;
        // The environment self-test for an engine folder and the uv launcher.
        std::function<QCoro::Task<execution::PreflightResult>(QString repoPath, QString uvLaunchPath)>
            preflight;
        // The engine client for the speech-model steps, working in the given folder.
        std::function<execution::EngineClient(QString workingDirectory)> makeEngine;
        // The back end of the assistant the settings choose now; may be null.
        std::function<std::shared_ptr<const assistant::BrainProvider>()> brainProvider;
        // Whether the application carries its own engine.
        std::function<bool()> isBundledEngine;
        // Free space of the home volume; none when it cannot be read.
        std::function<std::optional<DiskSpace>()> measureDisk;
        AssistantTester tester;
        // The browser sign-in; without one a sign-in only checks again.
        std::shared_ptr<AssistantSignIn> signIn;
        // The build the remembered engine fingerprint names.
        QString version;
        QString buildNumber;
        double speechProbeTimeoutSeconds = 10;
        // A browser sign-in with a password or a second factor takes minutes: the tools' own limit.
        double signInTimeoutSeconds = assistant::BrainCLISetup::kLoginTimeoutSeconds;
        double downloadPollSeconds = 0.5;

        // The application's defaults over `settings`: the real preflight (60 s per probe), engine
        // runner (3 s grace, 2 s drain), disk, verifier and this build's version. The caller still
        // sets `brainProvider` and, once there is one, `signIn`.
        [[nodiscard]] static Dependencies standard(preferences::Settings *settings,
                                                   std::shared_ptr<support::UserDefaults> defaults,
                                                   const execution::PathResolver &resolver,
                                                   QPointer<assistant::AssistantPermissions> permissions);
    };

    explicit ReadinessModel(Dependencies dependencies, QObject *parent = nullptr);
    ~ReadinessModel() override;

    // --- Verdicts -----------------------------------------------------------------------
    [[nodiscard]] ReadinessStatus status(ReadinessCheck check) const override;
    [[nodiscard]] QHash<ReadinessCheck, ReadinessStatus> items() const;
    // For views: the check of that raw value as "title", "kind" ("ready", "needsAction",
    // "working", "checking", "notApplicable"), "line" (absent for none), "fix" and "fixLabel"
    // (absent without a fix). Empty for an unknown check. Read again on changed().
    Q_INVOKABLE QVariantMap item(const QString &check) const;
    struct Blocker
    {
        ReadinessCheck check;
        ReadinessStatus status;
        friend bool operator==(const Blocker &, const Blocker &) = default;
    };
    // The first of engine, speech model and disk that needs action or is working; none while an
    // earlier one is still checking, and none when all three pass.
    [[nodiscard]] std::optional<Blocker> cutBlocker() const;
    [[nodiscard]] static NextStep nextStep(const QHash<ReadinessCheck, ReadinessStatus> &items);
    // The next step of the first-run gate: the engine and YouTube left out.
    [[nodiscard]] NextStep onboardingStep() const;

    // --- Engine -------------------------------------------------------------------------
    // Checks everything again. At launch a remembered fingerprint of this build and engine folder
    // spares the preflight; `retry` always runs it.
    QCoro::Task<> refresh(Trigger trigger);
    // For views and fix buttons: refresh(retry) without waiting.
    Q_INVOKABLE void retry();
    // Takes over a preflight that the first-run gate ran for `repoPath` and checks the rest.
    void noteEngine(const execution::PreflightResult &result, const QString &repoPath);
    [[nodiscard]] static QString engineFingerprint(const QString &version, const QString &buildNumber,
                                                   const QString &repoPath);

    // --- Speech model and disk ------------------------------------------------------------
    Q_INVOKABLE void checkDisk();
    // Starts the speech-model download (one at a time) and records the user's consent to it.
    Q_INVOKABLE void ensureSpeechModel();
    [[nodiscard]] static ReadinessStatus speechModelStatus(std::optional<bool> cached, bool probeSucceeded);
    // The job's final state, or none when `timeoutSeconds` passed first; the job is then stopped.
    [[nodiscard]] static QCoro::Task<std::optional<execution::Job::State>>
    awaitTerminal(std::shared_ptr<execution::Job> job, double timeoutSeconds);

    // --- Assistant and YouTube ------------------------------------------------------------
    [[nodiscard]] const std::optional<AssistantVerification> &assistantVerification() const
    {
        return m_assistantVerification;
    }
    [[nodiscard]] const std::optional<QString> &assistantActivity() const { return m_assistantActivity; }
    [[nodiscard]] QString assistantActivityText() const { return m_assistantActivity.value_or(QString()); }
    // The connection test; returns at once while a test or sign-in runs.
    QCoro::Task<> verifyAssistant();
    // The browser sign-in of "claude" or "codex"; "gemini" only checks again.
    QCoro::Task<> signIn(QString cli);
    // Ends a running test or sign-in (the tool's process group with it); the row is checked again.
    Q_INVOKABLE void cancelAssistantActivity();
    // Switches to a model that answered a test in place of the configured one.
    Q_INVOKABLE void useModel(const QString &model);
    // Checks the assistant again in the background.
    Q_INVOKABLE void recheckAssistant();
    // The endpoint's own list of models (read by the local endpoint's test) lacks `model`: when it
    // is the model the assistant is set to, a test passed before no longer holds, and the row says
    // the model is not served until the configuration changes or a test passes again.
    void noteModelNotServed(const QString &model);
    // The destination that still waits for the user's permission, or none.
    [[nodiscard]] std::optional<assistant::AssistantDestination> assistantConsentPending() const;
    // What the chosen assistant's back end said of itself at the newest check, with the id of the
    // assistant it was asked of; none before the first check ends. Every view that shows the
    // back end's own verdict shows this one, so no two places disagree.
    struct AssistantReading
    {
        QString provider;
        assistant::BrainReadiness verdict;
    };
    [[nodiscard]] const std::optional<AssistantReading> &assistantReading() const
    {
        return m_assistantReading;
    }

    // Whether the assistant row lets the assistant work: ready, or ready with only the test for the
    // account outstanding (Settings › Assistant shows both as "Ready"). Whatever else speaks of the
    // assistant being ready or not asks this, so no notice contradicts Settings.
    [[nodiscard]] static bool assistantIsUsable(const ReadinessStatus &assistant)
    {
        return AssistantRowVerdict::isUsable(assistant);
    }
    [[nodiscard]] static ReadinessStatus youTubeStatus(preferences::PublishPhaseMode mode,
                                                       const preferences::YouTubeAccounts &accounts);

Q_SIGNALS:
    // After any statusChanged(), once per change.
    void changed();
    void assistantActivityChanged();
    void assistantVerificationChanged();
    // A check of the assistant read its back end again (assistantReading()).
    void assistantReadingChanged();

private:
    QCoro::Task<> checkRest(execution::RunGuard check);
    void applyEngine(const execution::PreflightResult &result, const QString &repoPath);
    QCoro::Task<> checkSpeechModel(execution::RunGuard check);
    QCoro::Task<> followDownload(std::shared_ptr<execution::Job> job);
    QCoro::Task<> checkAssistant();
    [[nodiscard]] QString repoPath() const;
    [[nodiscard]] ReadinessStatus stored(ReadinessCheck check) const;
    void setStored(ReadinessCheck check, const ReadinessStatus &status);
    void setActivity(std::optional<QString> activity);
    // The assistant row after a sign-in that ran out of time: a row that still needs action says
    // why first.
    [[nodiscard]] ReadinessStatus signInOutcome(const ReadinessStatus &assistant) const;
    // Starts an activity of the assistant row (a test, a sign-in): the last test failure goes, the
    // row shows `activity`, and the guard returned goes stale when cancelAssistantActivity()
    // cancels it; its token is the one to pass down.
    [[nodiscard]] execution::RunGuard beginActivity(const QString &activity);
    Q_SLOT void publishChanges();

    Dependencies m_deps;
    QPointer<preferences::Settings> m_settings;
    QHash<ReadinessCheck, ReadinessStatus> m_stored;
    std::optional<AssistantVerification> m_assistantVerification;
    std::optional<AssistantTestFailure> m_assistantTestFailure;
    std::optional<AssistantReading> m_assistantReading;
    std::optional<QString> m_claudeCLIVersion;
    std::optional<QString> m_assistantActivity;
    // The running test or sign-in.
    execution::Run *m_activity = new execution::Run(this);
    // The last sign-in ran out of time; the assistant row says so until the next test or sign-in.
    bool m_signInTimedOut = false;
    std::optional<QString> m_engineRepoPath;
    // The engine check and the checks that follow it; a newer one makes the older stale.
    execution::Run *m_check = new execution::Run(this);
    // The assistant row's check; a newer one makes the older stale.
    execution::Run *m_assistantCheck = new execution::Run(this);
    // The verdicts as last announced, to signal real changes only.
    QHash<ReadinessCheck, ReadinessStatus> m_announced;
};

} // namespace lumvarde::readiness
