#pragma once

#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "execution/EngineFailurePresentation.h"
#include "execution/EngineNotice.h"
#include "execution/FailureCard.h"
#include "execution/Job.h"
#include "execution/Run.h"
#include "execution/RunState.h"
#include "execution/requests/CutDecisionRequest.h"
#include "project/CutRegistry.h"
#include "project/EDL.h"
#include "support/ActiveJobRegistry.h"
#include "support/EditFolder.h"
#include "support/Property.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::cut {

// The common life of a review model that re-runs an engine step which rewrites the project's
// edit.edl.json: takes the folder's writer lease as the interactive surface and holds it from
// reading the cut until the step's proof (a rewrite started meanwhile waits for it, and
// this one waits for any other), supersedes its previous run,
// tells runs apart by a generation so a superseded or cancelled run leaves no trace, shows the running
// job's message, holds the engine notices of finished runs, and fails with the job's error.
//
// A new run starts its child only once every cancelled job of the same edit folder (this model's
// or another's) has exited, so two children never write one cut at the same time. Each run reads
// the cut on disk before it starts, so the arguments can follow what the cut records at that
// moment, and it takes the cut's stamp, so the read-back can prove the step wrote a new file.
//
// Lives on the GUI thread; registers itself with the given job registry.
class TrackedJobModel : public QObject, public support::CancellableJobModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(StateKind stateKind READ stateKind NOTIFY stateChanged)
    // The failure's technical text; empty unless failed.
    LUMVARDE_COMPUTED_ON(QString, errorText, stateChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY stateChanged)
    Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)
    Q_PROPERTY(QStringList stickyNotices READ stickyNotices NOTIFY engineNoticesChanged)

public:
    enum class StateKind { Failed, Idle, Running, Succeeded };
    Q_ENUM(StateKind)

    using State = execution::RunState<StateKind>;
    // What a view reloads once the model has read back what its run wrote; each model says when
    // it awaits it. Does nothing until set.
    using Reload = std::function<QCoro::Task<>()>;

    ~TrackedJobModel() override;

    void setOnReloaded(Reload reload) { m_onReloaded = std::move(reload); }

    [[nodiscard]] const State &state() const { return m_state; }
    [[nodiscard]] StateKind stateKind() const { return m_state.kind(); }
    // The failure as the view's card in the given context; not shown unless failed.
    [[nodiscard]] execution::FailureCard failureCard(execution::EngineFailureContext context) const;
    [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
    [[nodiscard]] QString messageText() const { return m_message.value_or(QString()); }
    [[nodiscard]] const execution::HeldEngineNotices &engineNotices() const { return m_engineNotices; }
    void setEngineNotices(const execution::HeldEngineNotices &notices);
    [[nodiscard]] QStringList stickyNotices() const { return m_engineNotices.sticky(); }
    // Drops the held sticky notices; those of the latest run stay.
    void clearWarnings();

    [[nodiscard]] bool isRunning() const override { return m_state.kind() == StateKind::Running; }
    // Stops the current run: its job is told to stop, the run's late result is dropped, and a
    // running state becomes idle at once. Other states stay; the message is kept.
    void cancel() override;

    // True while a run waits for a stopped child of the edit folder to exit before it starts.
    [[nodiscard]] bool isWaitingForStoppedJob() const { return m_waitingForStoppedJob; }
    // The step this model's runs hold the folder's writer lease as.
    [[nodiscard]] const project::EDLWriteStep &writeStep() const { return m_writeStep; }

    [[nodiscard]] const support::EditFolder &folder() const { return m_folder; }
    [[nodiscard]] const execution::EngineClient &engine() const { return m_engine; }
    [[nodiscard]] double pollInterval() const { return m_pollInterval; }

    // What a run found on disk before its step started.
    struct CutBefore
    {
        std::optional<project::EDL> edl; // none when the file is missing or unreadable
        std::optional<QByteArray> bytes;
        std::optional<execution::Job::FileStamp> stamp;
    };

    // The proof that a step which reported success really wrote a readable new cut.
    struct ReadBack
    {
        std::optional<project::EDL> edl;
        // Why there is none: the step left no new file (`missingFile`), or the file does not
        // read or decode (`reason`).
        bool missingFile = false;
        QString reason;
    };
    // Reads the folder's cut off the GUI thread and checks it is a non-empty regular file other
    // than the one stamped `before`, then decodes it with every schema check.
    [[nodiscard]] static QCoro::Task<ReadBack> readBack(support::EditFolder folder,
                                                        std::optional<execution::Job::FileStamp> before);
    // The cut's level as the audit and policy record it.
    [[nodiscard]] static execution::EngineClient::CutGrade gradeOf(const project::EDL &edl);
    // The content profile the audit records, when it is one the cut decision knows.
    [[nodiscard]] static std::optional<execution::EngineClient::ContentProfile>
    profileOf(const project::EDL &edl);

Q_SIGNALS:
    void stateChanged();
    void messageChanged();
    void engineNoticesChanged();

protected:
    TrackedJobModel(execution::EngineClient engine, support::EditFolder folder, double pollInterval,
                    support::ActiveJobRegistry &registry, project::EDLWriteStep writeStep, QObject *parent);

    enum class Outcome { Refused, Stale, Failed, Succeeded };
    struct Run
    {
        Outcome outcome = Outcome::Stale;
        // Current while this run is the model's latest and was not cancelled.
        execution::RunGuard guard;
        std::shared_ptr<execution::Job> job;
        CutBefore before;
        // Held until the run is dropped: the model's read-back and settling come before any
        // other rewrite of the cut. None unless the run got as far as the lease.
        std::optional<project::CutLease> lease;
    };
    // How one run starts and how its failures read.
    struct RunPlan
    {
        // Names the lease's refusal and a run without an ending.
        execution::EngineStep step = execution::EngineStep::cutDecision;
        QString failureLog;       // with %1 for the error's description
        QString noTerminalReason; // the launch failure's reason
        // The step's request, made after the cut was read and every stopped job has exited.
        std::function<execution::EngineRequest(const CutBefore &)> request;
    };
    // The pattern from the gate to the job's final state. On Succeeded the job's notices have
    // been absorbed and the state is still running: the model reads back and settles it. On
    // Refused and Failed the state already shows it. On Stale nothing changed (the model may be
    // gone: check it before touching it).
    QCoro::Task<Run> runTracked(RunPlan plan);
    // Proves a succeeded run's cut: on failure logs `logText` (%1: the reason), fails with an
    // application refusal of the run's step carrying `failureText` and the reason as detail, and
    // gives none. Gives none without a change when the run went stale meanwhile.
    QCoro::Task<std::optional<project::EDL>> proveRun(Run run, QString step, QString failureText,
                                                      QString logText);
    // Runs the plan and proves the cut it wrote (see proveRun); none unless both succeeded.
    QCoro::Task<std::optional<project::EDL>> runAndProve(RunPlan plan, QString failureText, QString logText);
    // A re-run of the engine's cut decision with the request made from the cut found before it.
    [[nodiscard]] static RunPlan
    cutDecisionPlan(QString failureLog, QString noTerminalReason,
                    std::function<execution::requests::CutDecisionRequest(const CutBefore &)> request);
    // The cut decision's re-run over this folder, from its cleaned transcript into its cut, at
    // `grade`, with the source video when there is one.
    [[nodiscard]] execution::requests::CutDecisionRequest
    cutDecisionRequest(const execution::EngineClient::CutGrade &grade,
                       const std::optional<QString> &source) const;
    void setState(const State &state);
    void setMessage(const std::optional<QString> &message);
    // Whether cancel() keeps the job as the stopping job (hasRunningJob then reports it).
    void setKeepsStoppingJob(bool keeps) { m_keepsStoppingJob = keeps; }
    [[nodiscard]] bool stoppingJobAlive() const;
    [[nodiscard]] bool hasActiveJob() const { return m_activeJob != nullptr; }
    [[nodiscard]] Reload onReloaded() const { return m_onReloaded; }

private:
    const execution::EngineClient m_engine;
    const support::EditFolder m_folder;
    const project::EDLWriteStep m_writeStep;
    const double m_pollInterval;
    Reload m_onReloaded = []() -> QCoro::Task<> { co_return; };
    State m_state;
    std::optional<QString> m_message;
    execution::HeldEngineNotices m_engineNotices;
    std::shared_ptr<execution::Job> m_activeJob;
    std::shared_ptr<execution::Job> m_stoppingJob;
    bool m_keepsStoppingJob = false;
    bool m_waitingForStoppedJob = false;
    // The run of the moment: a later run or cancel() makes the earlier one's guard stale.
    execution::Run *m_tracked = new execution::Run(this);
};

} // namespace lumvarde::cut
