#pragma once

#include "assistant/AssistantDestination.h"
#include "assistant/BrainProvider.h"
#include "assistant/BrainProviderOption.h"
#include "assistant/BrainReadiness.h"
#include "assistantsettings/BrainCLISetup.h"
#include "assistanttab/BrainCLIRowModel.h"
#include "execution/PathResolver.h"
#include "execution/PreflightCheck.h"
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

class ReadinessModel;
class Settings;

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

public:
    using ProviderFactory = std::function<std::shared_ptr<const BrainProvider>(const QString &provider)>;

    struct Dependencies
    {
        Settings *settings = nullptr;
        // Absent: no connection-test row, and opening the tab does not re-check the assistant.
        QPointer<ReadinessModel> readinessModel;
        PathResolver resolver;
        // The back end of a catalogue id ("local", "openrouter", "claude", "codex", "gemini").
        ProviderFactory makeProvider;
        // Runs sign-ins; BrainCLISetup::standard(resolver) when null.
        std::shared_ptr<const BrainCLISetup> cliSetup;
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
    [[nodiscard]] BrainSectionKind sectionKind() const;
    [[nodiscard]] QString sectionKindName() const;
    [[nodiscard]] bool claudeIsAssistant() const;
    [[nodiscard]] const QList<PreflightCheck> &cliChecks() const { return m_cliChecks; }
    [[nodiscard]] QVariantList cliChecksVariant() const;
    [[nodiscard]] QVariantList pickerRows() const;
    [[nodiscard]] QString pickerHeaderTitle() const;
    [[nodiscard]] QString pickerHeaderAccessibilityLabel() const;
    // The tool setup rows of the section now shown; made anew, idle, whenever the provider changes.
    [[nodiscard]] const QList<BrainCLIRowModel *> &toolRows() const { return m_toolRows; }
    [[nodiscard]] QList<QObject *> toolRowObjects() const;
    [[nodiscard]] bool isProbing() const { return m_probing; }
    [[nodiscard]] const BrainReadiness &readiness() const { return m_readiness; }
    [[nodiscard]] QString readinessKindName() const;
    [[nodiscard]] QString badgeText() const { return m_readiness.badgeLabel(); }
    // "claude", "codex" or "gemini" when the verdict asks to sign in to one of them, else empty.
    [[nodiscard]] QString loginGuidanceTool() const;
    [[nodiscard]] QString loginCommandText() const;
    [[nodiscard]] QString signInButtonTitle() const;
    [[nodiscard]] QString installHint() const;
    [[nodiscard]] bool isLoggingIn() const { return m_loginCancel.has_value(); }
    [[nodiscard]] const std::optional<BrainCLIResult> &loginResult() const { return m_loginResult; }
    [[nodiscard]] QString loginResultText() const;
    [[nodiscard]] bool loginResultOK() const { return m_loginResult && m_loginResult->ok; }
    [[nodiscard]] bool hasReadinessModel() const { return !m_deps.readinessModel.isNull(); }
    [[nodiscard]] const std::optional<AssistantDestination> &testConsent() const { return m_testConsent; }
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

private:
    QCoro::Task<> doProbe(bool keepLoginResult);
    QCoro::Task<> doSignIn(BrainCLI cli, CancellationToken cancel);
    QCoro::Task<> doVerify();
    void providerWasChanged();
    void rebuildToolRows();

    Dependencies m_deps;
    QList<PreflightCheck> m_cliChecks;
    QList<BrainCLIRowModel *> m_toolRows;
    BrainReadiness m_readiness;
    quint64 m_probeGeneration = 0;
    bool m_probing = false;
    std::optional<CancellationToken> m_loginCancel;
    std::optional<BrainCLIResult> m_loginResult;
    std::optional<AssistantDestination> m_testConsent;
    QString m_lastProvider;
};

} // namespace lumvarde
