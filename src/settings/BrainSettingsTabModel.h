#pragma once

#include "assistant/AssistantDestination.h"
#include "assistant/BrainCLISetup.h"
#include "assistant/BrainProvider.h"
#include "assistant/BrainProviderOption.h"
#include "assistant/BrainReadiness.h"
#include "execution/PathResolver.h"
#include "execution/PreflightCheck.h"
#include "settings/BrainCLIRowModel.h"
#include "settings/BrainClaudeSection.h"
#include "settings/ClaudeCodeConnectSection.h"
#include "support/Cancellation.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQmlIntegration>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {
namespace preferences {
class Settings;
}
} // namespace lumvarde

namespace lumvarde::readiness {
class ReadinessModel;
} // namespace lumvarde::readiness

namespace lumvarde::settings {

// What the Assistant settings tab shows and does: which provider section, the presence of the
// three assistant tools, the chosen provider's readiness with its sign-in, and the connection test
// with the consent it needs first. The view binds to it and calls its invokables; it holds view
// state only, and every choice the user makes is written to the settings.
//
// Call start() once when the tab comes on screen. Every change of the chosen provider probes the
// new one; each probe carries a generation, so the verdict of a superseded probe is dropped and
// "Checking status…" stays until the newest probe ends. A sign-in runs at most once at a time and
// can be cancelled, which stops the tool's process group and probes again. GUI thread only.
class BrainSettingsTabModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings window makes the tab model")
    Q_PROPERTY(QString provider READ provider WRITE setProvider NOTIFY providerChanged)
    Q_PROPERTY(QString sectionKind READ sectionKindName NOTIFY providerChanged)
    Q_PROPERTY(bool claudeIsAssistant READ claudeIsAssistant NOTIFY providerChanged)
    Q_PROPERTY(QVariantList cliChecks READ cliChecksVariant NOTIFY cliChecksChanged)
    Q_PROPERTY(QVariantList pickerRows READ pickerRows NOTIFY pickerChanged)
    Q_PROPERTY(QString pickerHeaderTitle READ pickerHeaderTitle NOTIFY pickerChanged)
    Q_PROPERTY(
        QString pickerHeaderAccessibilityLabel READ pickerHeaderAccessibilityLabel NOTIFY pickerChanged)
    Q_PROPERTY(QList<QObject *> toolRows READ toolRowObjects NOTIFY toolRowsChanged)
    Q_PROPERTY(bool isProbing READ isProbing NOTIFY readinessChanged)
    Q_PROPERTY(QString readinessKind READ readinessKindName NOTIFY readinessChanged)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY readinessChanged)
    Q_PROPERTY(QString loginGuidanceTool READ loginGuidanceTool NOTIFY readinessChanged)
    Q_PROPERTY(QString loginCommandText READ loginCommandText NOTIFY readinessChanged)
    Q_PROPERTY(QString signInButtonTitle READ signInButtonTitle NOTIFY readinessChanged)
    Q_PROPERTY(QString installHint READ installHint NOTIFY readinessChanged)
    Q_PROPERTY(bool isLoggingIn READ isLoggingIn NOTIFY loginChanged)
    Q_PROPERTY(QString loginResultText READ loginResultText NOTIFY loginChanged)
    Q_PROPERTY(bool loginResultOK READ loginResultOK NOTIFY loginChanged)
    Q_PROPERTY(bool hasReadinessModel READ hasReadinessModel CONSTANT)
    Q_PROPERTY(QString overviewLine READ overviewLine NOTIFY providerChanged)
    Q_PROPERTY(bool isZeroCloud READ isZeroCloud NOTIFY providerChanged)
    Q_PROPERTY(QString connectionLine READ connectionLine NOTIFY connectionChanged)
    Q_PROPERTY(bool connectionReady READ connectionReady NOTIFY connectionChanged)
    Q_PROPERTY(bool connectionTestBusy READ connectionTestBusy NOTIFY connectionChanged)
    Q_PROPERTY(QString testConsentProvider READ testConsentProvider NOTIFY testConsentChanged)
    Q_PROPERTY(QString testConsentOrigin READ testConsentOrigin NOTIFY testConsentChanged)
    Q_PROPERTY(QString testConsentTitle READ testConsentTitle NOTIFY testConsentChanged)
    Q_PROPERTY(QString testConsentMessage READ testConsentMessage NOTIFY testConsentChanged)
    // Local endpoint.
    Q_PROPERTY(QString localBaseURL READ localBaseURL NOTIFY localSettingsChanged)
    Q_PROPERTY(QString localBaseURLPlaceholder READ localBaseURLPlaceholder CONSTANT)
    Q_PROPERTY(QString localModel READ localModel NOTIFY localSettingsChanged)
    Q_PROPERTY(QString visionModel READ visionModel NOTIFY localSettingsChanged)
    Q_PROPERTY(QString localConnection READ localConnectionName NOTIFY localTestChanged)
    Q_PROPERTY(bool isTestingConnection READ isTestingConnection NOTIFY localTestChanged)
    Q_PROPERTY(QStringList availableModels READ availableModels NOTIFY localTestChanged)
    Q_PROPERTY(QString localModelsError READ localModelsErrorText NOTIFY localTestChanged)
    // Codex.
    Q_PROPERTY(QStringList codexModels READ codexModels CONSTANT)
    Q_PROPERTY(QStringList effortLevels READ effortLevels CONSTANT)
    Q_PROPERTY(QString codexModel READ codexModel NOTIFY codexSettingsChanged)
    Q_PROPERTY(int effortIndex READ effortIndex NOTIFY codexSettingsChanged)
    Q_PROPERTY(QString fallbackCallout READ fallbackCallout NOTIFY fallbackChanged)
    // The sections made for the tab.
    Q_PROPERTY(
        lumvarde::settings::BrainClaudeSection *claudeSection READ claudeSection NOTIFY claudeSectionChanged)
    Q_PROPERTY(lumvarde::settings::ClaudeCodeConnectSection *connectSection READ connectSection CONSTANT)
    // AI features and noise prompts.
    Q_PROPERTY(bool sendsFrames READ sendsFrames WRITE setSendsFrames NOTIFY permissionChanged)
    Q_PROPERTY(bool showsPermissionBlock READ showsPermissionBlock NOTIFY permissionChanged)
    Q_PROPERTY(bool permissionAllowed READ permissionAllowed NOTIFY permissionChanged)
    Q_PROPERTY(QString permissionStatus READ permissionStatus NOTIFY permissionChanged)
    Q_PROPERTY(QString permissionScope READ permissionScope NOTIFY permissionChanged)
    Q_PROPERTY(QString permissionProvider READ permissionProvider NOTIFY permissionChanged)
    Q_PROPERTY(QString permissionOrigin READ permissionOrigin NOTIFY permissionChanged)
    Q_PROPERTY(lumvarde::assistant::AssistantPermissions *permissions READ permissions CONSTANT)
    Q_PROPERTY(int intensityIndex READ intensityIndex WRITE setIntensityIndex NOTIFY intensityChanged)
    Q_PROPERTY(QStringList intensityLabels READ intensityLabels CONSTANT)

public:
    using ProviderFactory =
        std::function<std::shared_ptr<const assistant::BrainProvider>(const QString &provider)>;

    struct Dependencies
    {
        preferences::Settings *settings = nullptr;
        // Absent: no connection-test row, and opening the tab does not re-check the assistant.
        QPointer<readiness::ReadinessModel> readinessModel;
        execution::PathResolver resolver;
        // The back end of a catalogue id ("local", "openrouter", "claude", "codex", "gemini").
        ProviderFactory makeProvider;
        // Runs sign-ins; BrainCLISetup::standard(resolver) when null.
        std::shared_ptr<const assistant::BrainCLISetup> cliSetup;
        // The Claude Code connector over the application's home and executable; none shows no
        // connect section.
        std::optional<assistant::ClaudeCodeConnector> connector;
        // The login shell's PATH for the connect section's note, asked on a worker thread;
        // the resolver's when null.
        ClaudeCodeConnectSection::LoginPathProbe loginPath;
        // Whether the keyring is left alone, as the launch decided for this run. Required.
        std::optional<bool> keyringLeftAlone;
    };

    explicit BrainSettingsTabModel(Dependencies dependencies, QObject *parent = nullptr);
    ~BrainSettingsTabModel() override;

    // The tab came on screen: probes the tools, re-checks the assistant, probes readiness.
    Q_INVOKABLE void start();
    // Presence of claude, codex and gemini, in that order; starts no tool.
    Q_INVOKABLE void probeBrainCLIs();
    // A picker row was chosen: stores the id (again, when it is the current one).
    Q_INVOKABLE void selectProvider(const QString &provider);
    // "Check status".
    Q_INVOKABLE void checkStatus();
    // The sign-in of "claude" or "codex"; refused while one runs.
    Q_INVOKABLE void signIn(const QString &tool);
    Q_INVOKABLE void cancelSignIn();
    // "Test connection": asks for consent first when the destination is not allowed yet.
    Q_INVOKABLE void testConnection();
    Q_INVOKABLE void allowTestConsent();
    Q_INVOKABLE void cancelTestConsent();

    [[nodiscard]] QString provider() const;
    void setProvider(const QString &provider);
    [[nodiscard]] assistant::BrainSectionKind sectionKind() const;
    [[nodiscard]] QString sectionKindName() const;
    [[nodiscard]] bool claudeIsAssistant() const;
    [[nodiscard]] const QList<execution::PreflightCheck> &cliChecks() const { return m_cliChecks; }
    [[nodiscard]] QVariantList cliChecksVariant() const;
    [[nodiscard]] QVariantList pickerRows() const;
    [[nodiscard]] QString pickerHeaderTitle() const;
    [[nodiscard]] QString pickerHeaderAccessibilityLabel() const;
    // The tool setup rows of the section now shown; made anew, idle, whenever the provider changes.
    [[nodiscard]] const QList<BrainCLIRowModel *> &toolRows() const { return m_toolRows; }
    [[nodiscard]] QList<QObject *> toolRowObjects() const;
    [[nodiscard]] bool isProbing() const { return m_probing; }
    [[nodiscard]] const assistant::BrainReadiness &readiness() const { return m_readiness; }
    [[nodiscard]] QString readinessKindName() const;
    [[nodiscard]] QString badgeText() const { return m_readiness.badgeLabel(); }
    // "claude", "codex" or "gemini" when the verdict asks to sign in to one of them, else empty.
    [[nodiscard]] QString loginGuidanceTool() const;
    [[nodiscard]] QString loginCommandText() const;
    [[nodiscard]] QString signInButtonTitle() const;
    [[nodiscard]] QString installHint() const;
    [[nodiscard]] bool isLoggingIn() const { return m_loginCancel.has_value(); }
    [[nodiscard]] const std::optional<assistant::BrainCLIResult> &loginResult() const
    {
        return m_loginResult;
    }
    [[nodiscard]] QString loginResultText() const;
    [[nodiscard]] bool loginResultOK() const { return m_loginResult && m_loginResult->ok; }
    [[nodiscard]] bool hasReadinessModel() const { return !m_deps.readinessModel.isNull(); }
    [[nodiscard]] const std::optional<assistant::AssistantDestination> &testConsent() const
    {
        return m_testConsent;
    }
    [[nodiscard]] QString testConsentProvider() const
    {
        return m_testConsent ? m_testConsent->provider : QString();
    }
    [[nodiscard]] QString testConsentOrigin() const
    {
        return m_testConsent ? m_testConsent->origin : QString();
    }

    [[nodiscard]] static QString overviewLine(const QString &provider);
    [[nodiscard]] QString overviewLine() const { return overviewLine(provider()); }
    // Exactly "local": prompts stay on this computer.
    [[nodiscard]] bool isZeroCloud() const { return provider() == u"local"; }
    // The assistant line of the readiness model; empty without one or when the check does not apply.
    [[nodiscard]] QString connectionLine() const;
    [[nodiscard]] bool connectionReady() const;
    // A test or another assistant action of the readiness model runs.
    [[nodiscard]] bool connectionTestBusy() const;

    // "Allow requests to <destination>?"
    [[nodiscard]] QString testConsentTitle() const;
    // What the destination may receive, and that a test question goes there right after "Allow".
    [[nodiscard]] QString testConsentMessage() const;

    // The catalogue id the readiness probe asks: an id outside the catalogue becomes "local".
    [[nodiscard]] QString currentProviderId() const;

    // Local endpoint. The result of the last test: none before the first and while one runs.
    [[nodiscard]] QString localBaseURL() const;
    [[nodiscard]] static QString localBaseURLPlaceholder();
    // The Base URL field hands its text over when editing ends, so an address typed key by key
    // is stored (and its consent checked) once, as the user meant it.
    Q_INVOKABLE void commitLocalBaseURL(const QString &text);
    [[nodiscard]] QString localModel() const;
    Q_INVOKABLE void setLocalModel(const QString &model);
    [[nodiscard]] QString visionModel() const;
    Q_INVOKABLE void setVisionModel(const QString &model);
    // "Test connection" of the local endpoint; one at a time. localTestFinished() at its end.
    Q_INVOKABLE void testLocalEndpoint();
    [[nodiscard]] std::optional<bool> localConnectionOK() const { return m_localConnectionOK; }
    // "untested", "reachable" or "unreachable".
    [[nodiscard]] QString localConnectionName() const;
    [[nodiscard]] bool isTestingConnection() const { return m_isTestingConnection; }
    [[nodiscard]] QStringList availableModels() const { return m_availableModels; }
    [[nodiscard]] QString localModelsErrorText() const { return m_localModelsError.value_or(QString()); }

    // Codex.
    [[nodiscard]] static const QStringList &codexModels();
    [[nodiscard]] static const QStringList &effortLevels();
    Q_INVOKABLE static QString codexModelLabel(const QString &id);
    [[nodiscard]] QString codexModel() const;
    Q_INVOKABLE void setCodexModel(const QString &model);
    // The stored effort's row; -1 for a value outside the four levels.
    [[nodiscard]] int effortIndex() const;
    Q_INVOKABLE void chooseEffort(int index);
    [[nodiscard]] QString fallbackCallout() const;

    [[nodiscard]] BrainClaudeSection *claudeSection() const { return m_claudeSection; }
    [[nodiscard]] ClaudeCodeConnectSection *connectSection() const { return m_connectSection; }

    // AI features.
    [[nodiscard]] bool sendsFrames() const;
    void setSendsFrames(bool value);
    // Unless the assistant is the local one on this computer.
    [[nodiscard]] bool showsPermissionBlock() const;
    [[nodiscard]] assistant::AssistantDestination permissionDestination() const;
    [[nodiscard]] bool permissionAllowed() const;
    [[nodiscard]] QString permissionStatus() const;
    [[nodiscard]] QString permissionScope() const;
    [[nodiscard]] QString permissionProvider() const { return permissionDestination().provider; }
    [[nodiscard]] QString permissionOrigin() const { return permissionDestination().origin; }
    // "Allow" for the destination the block showed; nothing when the provider changed since.
    Q_INVOKABLE void allowPermission(const QString &provider, const QString &origin);
    // "Withdraw": every entry of the provider, whatever the origin.
    Q_INVOKABLE void withdrawPermission(const QString &provider);
    [[nodiscard]] assistant::AssistantPermissions *permissions() const { return m_permissions; }

    // Noise prompts: low, balanced, high.
    [[nodiscard]] int intensityIndex() const;
    void setIntensityIndex(int index);
    [[nodiscard]] static QStringList intensityLabels();

Q_SIGNALS:
    void providerChanged();
    void cliChecksChanged();
    void pickerChanged();
    void toolRowsChanged();
    void readinessChanged();
    void loginChanged();
    void testConsentChanged();
    void connectionChanged();
    // A probe's verdict was applied (the newest one).
    void probeFinished();
    void localSettingsChanged();
    void localTestChanged();
    void localTestFinished();
    void codexSettingsChanged();
    void fallbackChanged();
    void claudeSectionChanged();
    void permissionChanged();
    void intensityChanged();

private:
    QCoro::Task<> doProbe(bool keepLoginResult);
    QCoro::Task<> doSignIn(assistant::BrainCLI cli, support::CancellationToken cancel);
    QCoro::Task<> doVerify();
    void providerWasChanged();
    void rebuildToolRows();
    void rebuildClaudeSection();
    QCoro::Task<> doLocalTest();

    Dependencies m_deps;
    QList<execution::PreflightCheck> m_cliChecks;
    QList<BrainCLIRowModel *> m_toolRows;
    assistant::BrainReadiness m_readiness;
    quint64 m_probeGeneration = 0;
    bool m_probing = false;
    std::optional<support::CancellationToken> m_loginCancel;
    std::optional<assistant::BrainCLIResult> m_loginResult;
    std::optional<assistant::AssistantDestination> m_testConsent;
    QString m_lastProvider;
    std::optional<bool> m_localConnectionOK;
    bool m_isTestingConnection = false;
    QStringList m_availableModels;
    std::optional<QString> m_localModelsError;
    QPointer<BrainClaudeSection> m_claudeSection;
    ClaudeCodeConnectSection *m_connectSection = nullptr;
    assistant::AssistantPermissions *m_permissions = nullptr;
};

} // namespace lumvarde::settings
