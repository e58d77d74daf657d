#pragma once

#include "assistant/BrainCLISetup.h"
#include "execution/PreflightCheck.h"
#include "execution/Run.h"
#include "support/Cancellation.h"
#include "support/Property.h"

#include <QObject>
#include <QtQmlIntegration>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace lumvarde::settings {

// One row of the command-line tool setup: whether the tool is present, the command that installs
// it, Install and Verify while it is missing, and the outcome of the last action.
//
// At most one action runs per row; starting another cancels the one in flight, and so does the
// row's destruction (the tab drops its rows when another provider section is shown), which stops
// the tool and drops its result. GUI thread only.
class BrainCLIRowModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The assistant tab makes the tool rows")
    Q_PROPERTY(QString tool READ tool CONSTANT)
    // "Claude CLI", "Codex CLI", "Gemini CLI".
    LUMVARDE_CONSTANT(QString, displayName)
    Q_PROPERTY(QString installCommand READ installCommand CONSTANT)
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    LUMVARDE_COMPUTED(bool, isInstalled)
    // The check's summary, or "Optional: not checked yet".
    LUMVARDE_COMPUTED(QString, statusText)
    // The check's detail, shown only for an installed tool.
    LUMVARDE_COMPUTED(QString, checkDetail)
    Q_PROPERTY(bool showsResult READ showsResult NOTIFY changed)
    Q_PROPERTY(bool resultOK READ resultOK NOTIFY changed)
    Q_PROPERTY(QString resultDetail READ resultDetail NOTIFY changed)
    // The name and the status, read as one element.
    LUMVARDE_COMPUTED(QString, accessibilityLabel)

public:
    // Whether an action runs, and which.
    enum class Phase { Idle, Installing, Verifying };
    Q_ENUM(Phase)

    BrainCLIRowModel(assistant::BrainCLI cli, std::shared_ptr<const assistant::BrainCLISetup> setup,
                     QObject *parent = nullptr);
    ~BrainCLIRowModel() override;

    // The tool's check of the latest environment checks, none before the first.
    void setCheck(std::optional<execution::PreflightCheck> check);

    // Stops the action in flight and drops its result.
    void cancel();

    Q_INVOKABLE void runInstall();
    Q_INVOKABLE void runVerify();

    [[nodiscard]] QString tool() const { return assistant::BrainCLIs::rawValue(m_cli); }
    [[nodiscard]] QString installCommand() const { return m_setup->displayInstallCommand(m_cli); }
    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] bool showsResult() const { return m_lastResult && m_phase == Phase::Idle; }
    [[nodiscard]] bool resultOK() const { return m_lastResult && m_lastResult->ok; }
    [[nodiscard]] QString resultDetail() const { return m_lastResult ? m_lastResult->detail : QString(); }
    [[nodiscard]] const std::optional<assistant::BrainCLIResult> &lastResult() const { return m_lastResult; }

Q_SIGNALS:
    void changed();

private:
    void start(Phase phase);
    QCoro::Task<> run(Phase phase, execution::RunGuard guard);

    assistant::BrainCLI m_cli;
    std::shared_ptr<const assistant::BrainCLISetup> m_setup;
    std::optional<execution::PreflightCheck> m_check;
    Phase m_phase = Phase::Idle;
    std::optional<assistant::BrainCLIResult> m_lastResult;
    // The install or verify in flight; starting another cancels it.
    execution::Run *m_run = new execution::Run(this);
};

} // namespace lumvarde::settings
