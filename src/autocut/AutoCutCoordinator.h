#pragma once

#include "autocut/AutoCutStep.h"
#include "autocut/VisionJudge.h"
#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "execution/EngineNotice.h"
#include "execution/Run.h"
#include "execution/requests/CutDecisionRequest.h"
#include "project/EDL.h"
#include "project/EDLWriteGate.h"
#include "support/ActiveJobRegistry.h"
#include "support/EditFolder.h"
#include "support/TextTable.h"

#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {
class ExportModel;
namespace support {
class SerialWorker;
}
namespace execution {
class Job;
class SequentialRun;
} // namespace execution
namespace pipeline {
class JobManager;
}
namespace cut {
class ApproveModel;
}
} // namespace lumvarde

namespace lumvarde::autocut {

// Carries one project of the automatic cut queue from a cut that already lies in its edit folder
// to one of three ends: the cut waits for the user's approval (with the warnings that keep a
// person in the loop), the cut was approved automatically and exported, or a step failed. On the
// way it may run the cut decision again at the run's cut level, lets the pause judge look at the
// ambiguous pauses (a judge failure only leaves a warning), applies the keep-ratio guard, approves
// and renders. Each of these is a step of its own (autocut/steps/), done one after another as one
// SequentialRun; the state and message follow the step at work, and the end is the sequence's:
// ended early at the guard (landed), done to the last step (rendered), or failed at a step.
//
// start() returns when the run has ended, or as soon as it finds it was cancelled or superseded;
// its outcome is state(), and run() follows it. cancel() returns at once: the re-run of the cut
// decision was given the run's cancel handle and stops with it, though its engine child may still
// be shutting down, and hasRunningJob() stays true until it has exited. A cancelled or superseded
// run never writes state, message or notices again. GUI thread only.
class AutoCutCoordinator : public QObject, public support::CancellableJobModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the automatic cut queue")
    Q_PROPERTY(QString stateName READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)
    Q_PROPERTY(QStringList warnings READ warnings NOTIFY stateChanged)
    Q_PROPERTY(bool hasRunningJob READ hasRunningJob NOTIFY hasRunningJobChanged)
    Q_PROPERTY(lumvarde::execution::Run *run READ run CONSTANT)

public:
    class State
    {
    public:
        enum class Kind { running, landedOnApproval, rendered, failed, idle };
        using Step = AutoCutStepTexts;

        [[nodiscard]] static State idle() { return {}; }
        [[nodiscard]] static State running(Step step)
        {
            return State(Kind::running, std::move(step), {}, std::nullopt);
        }
        [[nodiscard]] static State landedOnApproval(QStringList warnings)
        {
            return State(Kind::landedOnApproval, {}, std::move(warnings), std::nullopt);
        }
        [[nodiscard]] static State rendered(QStringList warnings)
        {
            return State(Kind::rendered, {}, std::move(warnings), std::nullopt);
        }
        [[nodiscard]] static State failed(Step step, execution::EngineError error)
        {
            return State(Kind::failed, std::move(step), {}, std::move(error));
        }

        State() = default;
        [[nodiscard]] Kind kind() const { return m_kind; }
        // The texts of the step of `running` and `failed`.
        [[nodiscard]] const Step &step() const { return m_step; }
        [[nodiscard]] const QStringList &warnings() const { return m_warnings; }
        [[nodiscard]] const std::optional<execution::EngineError> &error() const { return m_error; }

        friend bool operator==(const State &, const State &) = default;

    private:
        State(Kind kind, Step step, QStringList warnings, std::optional<execution::EngineError> error)
            : m_kind(kind), m_step(std::move(step)), m_warnings(std::move(warnings)),
              m_error(std::move(error))
        {
        }
        Kind m_kind = Kind::idle;
        Step m_step;
        QStringList m_warnings;
        std::optional<execution::EngineError> m_error;
    };

    using Parameters = AutoCutParameters;

    explicit AutoCutCoordinator(Parameters parameters, QObject *parent = nullptr);
    ~AutoCutCoordinator() override;

    // Cancelling `cancel` (the handle of the chain this run is part of) cancels the run.
    QCoro::Task<> start(bool hasEDL, bool freshEDL, bool skipJudge, bool autoApprove,
                        support::CancellationToken cancel = {});
    Q_INVOKABLE void cancel() override;
    // Drops the acknowledged texts from the held sticky notices and from a landed or rendered
    // run's warnings.
    void acknowledgeEngineWarnings(const QStringList &texts);

    [[nodiscard]] execution::Run *run() const { return m_run; }
    [[nodiscard]] const State &state() const { return m_state; }
    [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
    [[nodiscard]] const execution::HeldEngineNotices &engineNotices() const
    {
        return m_context->engineNotices();
    }
    // The latest engine-run notices of this run's re-run and its judge.
    [[nodiscard]] std::optional<execution::EngineRunNotices> gateRunNotices() const;

    [[nodiscard]] bool isRunning() const override { return m_state.kind() == State::Kind::running; }
    [[nodiscard]] bool hasRunningJob() const override;

    // QML-facing forms.
    [[nodiscard]] QString stateName() const;
    [[nodiscard]] QString messageText() const { return m_message.value_or(QString()); }
    [[nodiscard]] QStringList warnings() const { return m_state.warnings(); }

    // --- Keep-ratio guard and approver stamp ---
    // Whether a cut of the recorded content profile `profile` stops an automatic approval when
    // less than half of the recording is kept.
    [[nodiscard]] static bool guardsKeepRatio(const QString &profile);
    // The seconds of start..end covered by the union of the ranges.
    [[nodiscard]] static double coveredSeconds(double start, double end,
                                               const QList<QPair<double, double>> &ranges);
    // Why this cut must not be approved unattended, or none.
    [[nodiscard]] static std::optional<QString>
    autoApproveKeepRatioWarning(const std::optional<project::EDL> &edl);
    // "auto:" and the application's version ("unknown" without one).
    [[nodiscard]] static QString autoApprover(const std::optional<QString> &appVersion);
    // The step that holds the folder while the run re-runs the cut decision.
    [[nodiscard]] static project::EDLWriteStep rerunStep();
    // The cut decision's request for a re-run at `grade`, naming the profile when one is given.
    [[nodiscard]] static execution::requests::CutDecisionRequest
    rerunRequest(const support::EditFolder &folder, const QString &source,
                 const execution::EngineClient::CutGrade &grade,
                 const std::optional<execution::EngineClient::ContentProfile> &contentProfile);

Q_SIGNALS:
    void stateChanged();
    void messageChanged();
    void engineNoticesChanged();
    void hasRunningJobChanged();

private:
    void setState(State state);
    void setMessage(std::optional<QString> message);
    void setStoppingJob(std::shared_ptr<execution::Job> job);
    void refreshHasRunningJob();
    // The state and message the sequence at work shows, while the run is running.
    void followSequence();
    // The state the sequence ended in, once it has settled.
    void settleFromSequence();

    std::shared_ptr<AutoCutContext> m_context;
    State m_state;
    std::optional<QString> m_message;
    // Settles with the state; its generation drops a superseded run, its cancel handle stops
    // the step at work.
    execution::Run *m_run = nullptr;
    // The steps of the latest start, one after another.
    QPointer<execution::SequentialRun> m_sequence;
    std::shared_ptr<execution::Job> m_stoppingJob;
    bool m_hasRunningJob = false;
};

// The names the coordinator's state is known by in QML.
LUMVARDE_TEXT_TABLE(AutoCutCoordinator::State::Kind, {AutoCutCoordinator::State::Kind::running, "running"},
                    {AutoCutCoordinator::State::Kind::landedOnApproval, "landedOnApproval"},
                    {AutoCutCoordinator::State::Kind::rendered, "rendered"},
                    {AutoCutCoordinator::State::Kind::failed, "failed"},
                    {AutoCutCoordinator::State::Kind::idle, "idle"})

} // namespace lumvarde::autocut
