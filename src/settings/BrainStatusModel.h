#pragma once

#include "assistant/BrainCLISetup.h"
#include "assistant/BrainProvider.h"
#include "assistant/BrainReadiness.h"
#include "support/Cancellation.h"
#include "support/Property.h"

#include <QObject>
#include <QtQmlIntegration>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::execution {
class Run;
} // namespace lumvarde::execution

namespace lumvarde::settings {

// The chosen provider's readiness on the Assistant tab, as the provider itself reports it, and the
// sign-in of the tool it asks for. Each probe starts a new generation, so the verdict of a
// superseded probe is dropped and "Checking status…" stays until the newest probe ends. A sign-in
// runs at most once at a time and can be cancelled, which stops the tool's process group and probes
// again; one still running when this goes is cancelled with it. GUI thread only.
class BrainStatusModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Assistant tab makes its status")
    LUMVARDE_COMPUTED_ON(bool, isProbing, readinessChanged)
    Q_PROPERTY(Tone readinessTone READ readinessTone NOTIFY readinessChanged)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY readinessChanged)
    // "claude", "codex" or "gemini" when the verdict asks to sign in to one of them, else empty.
    LUMVARDE_COMPUTED_ON(QString, loginGuidanceTool, readinessChanged)
    Q_PROPERTY(LoginGuidance loginGuidance READ loginGuidance NOTIFY readinessChanged)
    LUMVARDE_COMPUTED_ON(QString, loginCommandText, readinessChanged)
    LUMVARDE_COMPUTED_ON(QString, signInButtonTitle, readinessChanged)
    LUMVARDE_COMPUTED_ON(QString, installHint, readinessChanged)
    Q_PROPERTY(bool isLoggingIn READ isLoggingIn NOTIFY loginChanged)
    LUMVARDE_COMPUTED_ON(QString, loginResultText, loginChanged)
    Q_PROPERTY(bool loginResultOK READ loginResultOK NOTIFY loginChanged)

public:
    // How the verdict shows: ready, not known (yet), or asking for something.
    enum class Tone { Ready, Unknown, Attention };
    Q_ENUM(Tone)
    // How the user signs in to the tool the verdict names: not at all, by starting it once in a
    // terminal (Gemini CLI has no login command), or through its login command run from here.
    enum class LoginGuidance { None, Terminal, Command };
    Q_ENUM(LoginGuidance)

    // The back end of the provider chosen now; null probes to "unknown".
    using BackEnd = std::function<std::shared_ptr<const assistant::BrainProvider>()>;

    BrainStatusModel(BackEnd backEnd, std::shared_ptr<const assistant::BrainCLISetup> cliSetup,
                     QObject *parent = nullptr);
    ~BrainStatusModel() override;

    // Asks the chosen provider again; a sign-in result stays only when `keepLoginResult`.
    void probe(bool keepLoginResult = false);
    // "Check status": nothing while a probe runs.
    Q_INVOKABLE void checkStatus();
    // A verdict the provider gave another asker just now: it is the newest word, so it replaces
    // the shown one and a probe still running is dropped.
    void adopt(const assistant::BrainReadiness &verdict);
    // The sign-in of "claude" or "codex"; refused while one runs.
    Q_INVOKABLE void signIn(const QString &tool);
    Q_INVOKABLE void cancelSignIn();

    [[nodiscard]] const assistant::BrainReadiness &readiness() const { return m_readiness; }
    [[nodiscard]] Tone readinessTone() const;
    [[nodiscard]] LoginGuidance loginGuidance() const;
    [[nodiscard]] QString badgeText() const { return m_readiness.badgeLabel(); }
    [[nodiscard]] bool isLoggingIn() const { return m_loginCancel.has_value(); }
    [[nodiscard]] const std::optional<assistant::BrainCLIResult> &loginResult() const
    {
        return m_loginResult;
    }
    [[nodiscard]] bool loginResultOK() const { return m_loginResult && m_loginResult->ok; }

Q_SIGNALS:
    void readinessChanged();
    void loginChanged();
    // A probe's verdict was applied (the newest one).
    void probeFinished();

private:
    QCoro::Task<> doProbe(bool keepLoginResult);
    QCoro::Task<> doSignIn(assistant::BrainCLI cli, support::CancellationToken cancel);

    BackEnd m_backEnd;
    std::shared_ptr<const assistant::BrainCLISetup> m_cliSetup;
    assistant::BrainReadiness m_readiness;
    execution::Run *m_probe;
    std::optional<support::CancellationToken> m_loginCancel;
    std::optional<assistant::BrainCLIResult> m_loginResult;
};

} // namespace lumvarde::settings
