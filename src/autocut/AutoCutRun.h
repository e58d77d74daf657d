#pragma once

#include "autocut/VisionJudge.h"
#include "execution/EngineClient.h"
#include "execution/EngineNotice.h"
#include "execution/Run.h"
#include "pipeline/JobManager.h"
#include "pipeline/PipelineStage.h"
#include "preferences/Settings.h"
#include "project/EDL.h"
#include "project/EDLWriteGate.h"
#include "project/Project.h"
#include "readiness/ReadinessTypes.h"
#include "support/TextTable.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {
class EnglishSubtitleAssistant;
class ExportModel;
namespace cut {
class ApproveModel;
class PauseMapModel;
} // namespace cut
namespace pipeline {
class PipelineFactorStore;
class PipelineStepLauncher;
} // namespace pipeline
namespace project {
class ProjectStore;
class RedactionWarningLedger;
} // namespace project
} // namespace lumvarde

namespace lumvarde::autocut {

class AutoCutCoordinator;
class AutoCutQueue;

// The review models a run acts on: the approve, pause-map, judge and export models over one
// project's cut. The queue has them made by its `makeModels`, the review's own model set, so that
// an automatic run and a review screen work on the same kind of models wired the same way.
struct RunModels
{
    execution::EngineClient::CutGrade grade = execution::EngineClient::CutGrade::gentle();
    std::shared_ptr<cut::ApproveModel> approve;
    std::shared_ptr<cut::PauseMapModel> pauseMap;
    std::shared_ptr<VisionJudge> judge;
    std::shared_ptr<ExportModel> exportModel;

    // Collaborators the models share with the rest of the application, handed down by its wiring.
    // The project store, the speed factors and the job registry are required.
    struct Environment
    {
        // The pause judge when empty.
        VisionJudgeFactory makeJudge;
        project::ProjectStore *projectStore = nullptr;
        pipeline::PipelineFactorStore *factors = nullptr;
        support::ActiveJobRegistry *registry = nullptr;
        // The approver of an interactive approval; the login name (or "app") when empty.
        QString approver;
        // The assistant layer of the export's English subtitles for a project;
        // without one the export says that no assistant is set up.
        std::function<std::shared_ptr<EnglishSubtitleAssistant>(const project::ProjectId &project)> subtitles;
    };

    // Makes the models of a project over its cut: the engine, the assistant chosen now and the one
    // chosen when asked, the settings (which must outlive the models), the writer of the cut, the
    // vision fallback and the environment. The approve model starts with approvedOnDisk false: the
    // caller awaits its reload(), which reads the cut off the GUI thread.
    using Maker = std::function<RunModels(
        const project::Project &project, const project::EDL &edl, const execution::EngineClient &engine,
        std::shared_ptr<assistant::BrainProvider> brainProvider,
        std::function<std::shared_ptr<assistant::BrainProvider>()> liveBrainProvider,
        preferences::Settings *settings, const project::EDLWriteGate::Owner &owner,
        std::shared_ptr<VisionFallback> visionFallback, const Environment &environment)>;
};

// The automatic cut will go without the vision check: why, and what would bring it back.
struct VisionCheckNotice
{
    QString reason;
    readiness::FixAction fix;
    friend bool operator==(const VisionCheckNotice &, const VisionCheckNotice &) = default;
};

// One queued or running automatic cut of one project. Made and changed only by its queue; views
// read it. Its phase, notice, reload tick and export stage notify only on a real change.
class AutoCutRun : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the automatic cut queue")
    // "queued", "blocked", "finished", "proposing" or "coordinating".
    Q_PROPERTY(QString phase READ phaseName NOTIFY phaseChanged)
    Q_PROPERTY(bool isFinished READ isFinished NOTIFY phaseChanged)
    // The place in line of a queued run; 0 otherwise.
    Q_PROPERTY(int position READ position NOTIFY phaseChanged)
    // Why a blocked run waits.
    Q_PROPERTY(QString blockedReason READ blockedReason NOTIFY phaseChanged)
    // The outcome of a finished run: "failed", "proposed", "landedOnApproval", "rendered",
    // "cancelled"; empty before.
    Q_PROPERTY(QString outcome READ outcomeName NOTIFY phaseChanged)
    Q_PROPERTY(QString outcomeStep READ outcomeStep NOTIFY phaseChanged)
    Q_PROPERTY(QString outcomeMessage READ outcomeMessage NOTIFY phaseChanged)
    // The PipelineStage to show, -1 for none.
    Q_PROPERTY(int liveStage READ liveStageValue NOTIFY liveStageChanged)
    Q_PROPERTY(lumvarde::pipeline::JobManager *jobManager READ jobManager CONSTANT)
    Q_PROPERTY(bool startedByImport READ startedByImport CONSTANT)
    Q_PROPERTY(lumvarde::autocut::AutoCutCoordinator *coordinator READ coordinator NOTIFY coordinatorChanged)
    Q_PROPERTY(int reloadTick READ reloadTick NOTIFY reloadTickChanged)
    Q_PROPERTY(bool hasVisionCheckNotice READ hasVisionCheckNotice NOTIFY visionCheckNoticeChanged)
    Q_PROPERTY(QString visionCheckNoticeReason READ visionCheckNoticeReason NOTIFY visionCheckNoticeChanged)
    // The whole chain as one run: its percent follows the proposal, its message the coordinator;
    // cancelling it stops whichever of them is under way.
    Q_PROPERTY(lumvarde::execution::Run *chain READ chain CONSTANT)

public:
    enum class Mode { autoCut, proposeOnly };

    struct Outcome
    {
        enum class Kind { failed, proposed, landedOnApproval, rendered, cancelled };
        Kind kind = Kind::cancelled;
        QString step;
        QString message;
        // The failed step as the jobs panel names it; empty where the panel knows the step itself.
        QString stepLabel;
        [[nodiscard]] static Outcome failed(QString step, QString message, QString stepLabel = {})
        {
            return {Kind::failed, std::move(step), std::move(message), std::move(stepLabel)};
        }
        [[nodiscard]] static Outcome of(Kind kind) { return {kind, {}, {}, {}}; }
        friend bool operator==(const Outcome &, const Outcome &) = default;
    };

    struct Phase
    {
        enum class Kind { queued, blocked, finished, proposing, coordinating };
        Kind kind = Kind::queued;
        int position = 1;
        std::optional<readiness::FixAction> fix;
        QString reason;
        Outcome outcome;

        [[nodiscard]] static Phase queued(int position) { return {Kind::queued, position, {}, {}, {}}; }
        [[nodiscard]] static Phase blocked(std::optional<readiness::FixAction> fix, QString reason)
        {
            return {Kind::blocked, 0, std::move(fix), std::move(reason), {}};
        }
        [[nodiscard]] static Phase finished(Outcome outcome)
        {
            return {Kind::finished, 0, {}, {}, std::move(outcome)};
        }
        [[nodiscard]] static Phase proposing() { return {Kind::proposing, 0, {}, {}, {}}; }
        [[nodiscard]] static Phase coordinating() { return {Kind::coordinating, 0, {}, {}, {}}; }
        friend bool operator==(const Phase &, const Phase &) = default;
    };

    ~AutoCutRun() override;

    [[nodiscard]] const QUuid &id() const { return m_id; }
    [[nodiscard]] const project::Project &project() const { return m_project; }
    [[nodiscard]] Mode mode() const { return m_mode; }
    [[nodiscard]] pipeline::JobManager *jobManager() const { return m_jobManager; }
    [[nodiscard]] execution::Run *chain() const { return m_chain; }
    [[nodiscard]] bool startedByImport() const { return m_startedByImport; }
    [[nodiscard]] bool autoApprove() const { return m_autoApprove; }
    [[nodiscard]] bool skipsJudge() const { return m_skipsJudge; }
    [[nodiscard]] enums::CutLevel::Level grade() const { return m_grade; }
    [[nodiscard]] const Phase &phaseValue() const { return m_phase; }
    [[nodiscard]] AutoCutCoordinator *coordinator() const { return m_coordinator.get(); }
    [[nodiscard]] int reloadTick() const { return m_reloadTick; }
    [[nodiscard]] const std::optional<VisionCheckNotice> &visionCheckNotice() const
    {
        return m_visionCheckNotice;
    }
    [[nodiscard]] VisionJudge *visionJudge() const { return m_models ? m_models->judge.get() : nullptr; }
    [[nodiscard]] std::optional<pipeline::PipelineStage> exportStage() const { return m_exportStage; }
    [[nodiscard]] const RunModels *models() const { return m_models ? &*m_models : nullptr; }
    [[nodiscard]] const QDateTime &enqueuedAt() const { return m_enqueuedAt; }
    // The stage to show: the pipeline's while proposing, the export's while coordinating.
    [[nodiscard]] std::optional<pipeline::PipelineStage> liveStage() const;
    // The models whose engine jobs this run owns, in order.
    [[nodiscard]] QList<support::JobBearingSurfaceModel *> ownedJobModels() const;

    // QML-facing forms.
    [[nodiscard]] QString phaseName() const;
    [[nodiscard]] bool isFinished() const { return m_phase.kind == Phase::Kind::finished; }
    [[nodiscard]] int position() const { return m_phase.kind == Phase::Kind::queued ? m_phase.position : 0; }
    [[nodiscard]] QString blockedReason() const
    {
        return m_phase.kind == Phase::Kind::blocked ? m_phase.reason : QString();
    }
    [[nodiscard]] QString outcomeName() const;
    [[nodiscard]] QString outcomeStep() const { return isFinished() ? m_phase.outcome.step : QString(); }
    [[nodiscard]] QString outcomeMessage() const
    {
        return isFinished() ? m_phase.outcome.message : QString();
    }
    [[nodiscard]] int liveStageValue() const;
    [[nodiscard]] bool hasVisionCheckNotice() const { return m_visionCheckNotice.has_value(); }
    [[nodiscard]] QString visionCheckNoticeReason() const
    {
        return m_visionCheckNotice ? m_visionCheckNotice->reason : QString();
    }

Q_SIGNALS:
    void phaseChanged();
    void liveStageChanged();
    void coordinatorChanged();
    void reloadTickChanged();
    void visionCheckNoticeChanged();
    void projectChanged();
    void ownedJobModelsChanged();

private:
    friend class AutoCutQueue;
    friend class RunCoordination;
    AutoCutRun(const project::Project &project, Mode mode, execution::EngineClient engine,
               std::shared_ptr<pipeline::PipelineStepLauncher> steps, pipeline::PipelineFactorStore &factors,
               std::function<QDateTime()> now, support::ActiveJobRegistry &registry);

    void setPhase(Phase phase);
    void setProject(project::Project project);
    void setVisionCheckNotice(std::optional<VisionCheckNotice> notice);
    void setExportStage(std::optional<pipeline::PipelineStage> stage);
    void bumpReloadTick();
    void setCoordinator(std::shared_ptr<AutoCutCoordinator> coordinator);
    void dropSlotWatch();

    QUuid m_id;
    project::Project m_project;
    Mode m_mode;
    pipeline::JobManager *m_jobManager = nullptr; // a child of the run
    execution::Run *m_chain = nullptr;            // a child of the run
    bool m_startedByImport = false;
    bool m_autoApprove = false;
    bool m_skipsJudge = false;
    enums::CutLevel::Level m_grade = enums::CutLevel::recommended;
    Phase m_phase;
    std::shared_ptr<AutoCutCoordinator> m_coordinator;
    int m_reloadTick = 0;
    std::optional<VisionCheckNotice> m_visionCheckNotice;
    std::optional<pipeline::PipelineStage> m_exportStage;
    std::optional<RunModels> m_models;
    QList<QPointer<QObject>> m_ownedJobModels;
    execution::EngineClient m_engine;
    QDateTime m_enqueuedAt;
    project::RedactionWarningLedger *m_ledger = nullptr; // a child of the run
    std::function<QStringList()> m_callerWarnings;
    std::function<std::optional<execution::EngineRunNotices>()> m_callerRunNotices;
    bool m_slotForcedFree = false;
    bool m_stopCapArmed = false;
    // The claim was given back and the slot freed.
    bool m_slotReleased = false;
    // One relay per owned model while a finished run waits for its jobs to stop.
    QList<QPointer<QTimer>> m_slotWatch;
};

// The names QML reads for a run's phase and outcome.
LUMVARDE_TEXT_TABLE(AutoCutRun::Phase::Kind, {AutoCutRun::Phase::Kind::queued, "queued"},
                    {AutoCutRun::Phase::Kind::blocked, "blocked"},
                    {AutoCutRun::Phase::Kind::finished, "finished"},
                    {AutoCutRun::Phase::Kind::proposing, "proposing"},
                    {AutoCutRun::Phase::Kind::coordinating, "coordinating"})
LUMVARDE_TEXT_TABLE(AutoCutRun::Outcome::Kind, {AutoCutRun::Outcome::Kind::failed, "failed"},
                    {AutoCutRun::Outcome::Kind::proposed, "proposed"},
                    {AutoCutRun::Outcome::Kind::landedOnApproval, "landedOnApproval"},
                    {AutoCutRun::Outcome::Kind::rendered, "rendered"},
                    {AutoCutRun::Outcome::Kind::cancelled, "cancelled"})

} // namespace lumvarde::autocut
