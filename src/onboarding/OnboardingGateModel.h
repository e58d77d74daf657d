#pragma once

#include "assistant/ConsentViewModels.h"
#include "execution/PreflightCheck.h"
#include "execution/Run.h"
#include "onboarding/OnboardingYouTubeStep.h"
#include "preferences/Settings.h"
#include "publish/YouTubeAccountModel.h"
#include "readiness/ReadinessModel.h"
#include "readiness/ReadinessTypes.h"
#include "support/Cancellation.h"
#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {
namespace support {
class UserDefaults;
}
namespace tour {
class TourController;
}
} // namespace lumvarde

namespace lumvarde::onboarding {

// The first-run gate that stands in place of the main shell until set-up is done: it picks the
// engine folder (the one inside the application, else a checkout the user chooses), runs the
// engine self-test and hands every finished one to the readiness model, then walks the user
// through the readiness model's next onboarding step with one primary button, and finishes by
// completing onboarding in the settings, which the root view follows by showing the main shell.
//
// appear() starts it (the view calls it when shown) and disappear() cancels a running self-test.
// A newer self-test cancels the older one, whose result is dropped. The chosen folder reaches
// the settings only on finish(). GUI thread only; the settings, readiness model and tour must
// outlive the gate or be held by QPointer (they are).
class OnboardingGateModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the onboarding gate.")
    LUMVARDE_CONSTANT(bool, isBundledMode)
    Q_PROPERTY(QString pendingRepoPath READ pendingRepoPath NOTIFY changed)
    LUMVARDE_COMPUTED(QString, repoPathDisplay)
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    LUMVARDE_COMPUTED(bool, passed)
    // The checks the gate shows, each {name, ok, detail, required}.
    Q_PROPERTY(QVariantList gateChecks READ gateChecksVariant NOTIFY changed)
    LUMVARDE_COMPUTED(QString, readySummary)
    LUMVARDE_COMPUTED(QString, failureTitle)
    LUMVARDE_COMPUTED(QString, failureDetail)
    // An engine folder is chosen and the last self-test passed every required check.
    LUMVARDE_COMPUTED(bool, canProceed)
    // An engine folder is chosen and the last self-test failed a required check.
    LUMVARDE_COMPUTED(bool, showSkip)
    Q_PROPERTY(bool showChecklist READ canProceed NOTIFY changed)
    LUMVARDE_COMPUTED(bool, showYouTubeStep)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
    LUMVARDE_COMPUTED(bool, primaryEnabled)
    LUMVARDE_COMPUTED(bool, showsTestNote)
    // "Continue anyway", "Continue without AI", "Set up later" or empty for none.
    Q_PROPERTY(QString secondaryLabel READ secondaryLabel NOTIFY changed)
    LUMVARDE_COMPUTED(QString, secondaryIdentifier)
    Q_PROPERTY(bool showWelcome READ showWelcome NOTIFY changed)
    LUMVARDE_COMPUTED(bool, assistantIsLocal)
    Q_PROPERTY(lumvarde::onboarding::OnboardingYouTubeStep *youtubeStep READ youtubeStep NOTIFY changed)
    Q_PROPERTY(lumvarde::assistant::DestinationConsentAlertModel *consentAlert READ consentAlert CONSTANT)
    Q_PROPERTY(lumvarde::readiness::ReadinessModel *readiness READ readiness CONSTANT)
    Q_PROPERTY(lumvarde::preferences::Settings *settings READ settings CONSTANT)

public:
    // The self-test: not run (or cancelled before its first result), running, or done.
    enum class Phase { Idle, Running, Done };
    Q_ENUM(Phase)

    using PreflightRun = std::function<QCoro::Task<execution::PreflightResult>(
        QString repoPath, QString uvLaunchPath, support::CancellationToken)>;

    struct Dependencies
    {
        preferences::Settings *settings = nullptr;
        readiness::ReadinessModel *readiness = nullptr;
        PreflightRun preflight;
        // The engine folder inside the application, none when the build carries no engine.
        std::function<std::optional<QString>()> bundledEngineRoot;
        // The launch configuration's database: the welcome and YouTube-skip flags.
        std::shared_ptr<support::UserDefaults> defaults;
        // Made on the first appearance, owned by the gate.
        std::function<publish::YouTubeAccountModel *(QObject *parent)> makeYouTubeModel;
        // The YouTube step's client-secret and connect tests; the account model's own when unset.
        std::function<bool()> clientSecretPresent;
        std::function<bool()> canConnect;
        // Asks for a settings tab ("brain", "accounts") and brings the settings window forward.
        std::function<void(const QString &tab)> openSettingsTab;
        tour::TourController *tour = nullptr;
        // Opens the import once set-up is done; "Let’s go" on the tour's closing card leads there.
        std::function<void()> openImport;
        // The consent alert of the allow step; made by the application with its permissions.
        assistant::DestinationConsentAlertModel *consentAlert = nullptr;
    };

    explicit OnboardingGateModel(Dependencies dependencies, QObject *parent = nullptr);
    ~OnboardingGateModel() override;

    static constexpr auto welcomeKey = u"onboarding.hasSeenWelcome";
    static constexpr auto youtubeSkippedKey = u"onboarding.youtubeStepSkipped";

    [[nodiscard]] QString pendingRepoPath() const { return m_pendingRepoPath; }
    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] const std::optional<execution::PreflightResult> &result() const { return m_result; }
    [[nodiscard]] QVariantList gateChecksVariant() const;

    // The readiness model's onboarding step once the self-test passed, else done.
    [[nodiscard]] readiness::NextStep step() const;
    [[nodiscard]] static QString primaryLabel(const readiness::NextStep &step);
    [[nodiscard]] QString primaryLabel() const { return primaryLabel(step()); }
    [[nodiscard]] QString secondaryLabel() const { return secondaryLabel(showSkip(), canProceed(), step()); }
    [[nodiscard]] static QString secondaryLabel(bool showSkip, bool canProceed,
                                                const readiness::NextStep &step);
    [[nodiscard]] bool showWelcome() const { return m_showWelcome; }
    [[nodiscard]] publish::YouTubeAccountModel *youtubeModel() const { return m_youtubeModel; }
    [[nodiscard]] OnboardingYouTubeStep *youtubeStep() const { return m_youtubeStep; }
    [[nodiscard]] assistant::DestinationConsentAlertModel *consentAlert() const { return m_consentAlert; }
    [[nodiscard]] readiness::ReadinessModel *readiness() const { return m_readiness; }
    [[nodiscard]] preferences::Settings *settings() const { return m_settings; }

    // The gate was shown: seeds the engine folder, starts the self-test when one is known, makes
    // the YouTube model once and seeds the welcome.
    Q_INVOKABLE void appear();
    // The gate went away: a running self-test is cancelled and its result dropped.
    Q_INVOKABLE void disappear();
    // A new self-test of the pending folder; the one in progress is dropped.
    Q_INVOKABLE void runPreflight();
    // The folder the user picked ("Use this folder"); it is checked, not yet stored.
    Q_INVOKABLE void chooseRepo(const QUrl &folder);
    // What the primary button does for the current step.
    Q_INVOKABLE void performPrimary();
    void performPrimary(const readiness::NextStep &step);
    // Completes onboarding with the pending folder (else the in-app engine); nothing without one.
    Q_INVOKABLE void finish();
    // The secondary button: finishes; "Continue without AI" first ends a running sign-in or test
    // and leaves no assistant chosen.
    Q_INVOKABLE void performSecondary();
    Q_INVOKABLE void dismissWelcome();
    // "Quick tour": the onboarding steps of this build's mode. Its closing card announces the
    // import, so finishing it finishes set-up when the card could, and opens the import.
    Q_INVOKABLE void startTour();

Q_SIGNALS:
    void changed();

private:
    void tourFinished();
    QCoro::Task<> check(execution::RunGuard guard, QString repo, QString uv);
    [[nodiscard]] bool engineChosen() const;

    Dependencies m_deps;
    QPointer<preferences::Settings> m_settings;
    QPointer<readiness::ReadinessModel> m_readiness;
    QPointer<tour::TourController> m_tour;
    QPointer<assistant::DestinationConsentAlertModel> m_consentAlert;
    QPointer<publish::YouTubeAccountModel> m_youtubeModel;
    QPointer<OnboardingYouTubeStep> m_youtubeStep;
    QString m_pendingRepoPath;
    Phase m_phase = Phase::Idle;
    std::optional<execution::PreflightResult> m_result;
    // The tool check; a new check or leaving the screen cancels the one before.
    execution::Run *const m_preflight;
    bool m_showWelcome = false;
};

} // namespace lumvarde::onboarding
