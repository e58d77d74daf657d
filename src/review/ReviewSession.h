#pragma once

#include "assistant/BrainProvider.h"
#include "assistant/PublishCopyRoute.h"
#include "autocut/AutoCutQueue.h"
#include "copilot/CopilotModel.h"
#include "execution/EngineClient.h"
#include "execution/EngineFailurePresentation.h"
#include "execution/EngineNotice.h"
#include "pipeline/PipelineStage.h"
#include "project/CutDocument.h"
#include "project/Project.h"
#include "project/RedactionWarningLedger.h"
#include "publish/PublishModel.h"
#include "publish/SeriesManifest.h"
#include "publish/YouTubeAssetsModel.h"
#include "readiness/AssistantFallback.h"
#include "readiness/ReadinessSource.h"
#include "readiness/ReadinessTypes.h"
#include "review/AutoCutModels.h"
#include "review/CockpitPlan.h"
#include "review/CutPhase.h"
#include "review/FirstAutoCutGuide.h"
#include "review/RedactionDismissal.h"
#include "review/ReviewModelSet.h"
#include "review/ReviewNotices.h"
#include "review/ReviewSurfaceLifecycle.h"
#include "review/ReviewWatch.h"
#include "review/UserExports.h"
#include "support/ActiveJobRegistry.h"
#include "support/Cancellation.h"
#include "support/CoalescedPasses.h"
#include "support/EditFolder.h"
#include "support/Property.h"
#include "support/Wakeups.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {
class EnhanceModel;
namespace execution {
class Run;
}
namespace project {
class ProjectStore;
class SandboxGrantStore;
} // namespace project
class ExportModel;
namespace preferences {
class Settings;
}
namespace cut {
class ContentProfileModel;
class CutGradeModel;
} // namespace cut
namespace cut {
class AnomalyJudgeModel;
class AnomalyRowModel;
class ApproveModel;
class ForceCutModel;
} // namespace cut
namespace cut {
class JudgeModel;
class KeepMoreModel;
class PauseMapModel;
} // namespace cut
} // namespace lumvarde

namespace lumvarde::review {

// What a review needs of the application around it. The functions must not keep the application
// alive: each holds its target weakly and does nothing once the target is gone.
struct ReviewHost
{
    QPointer<autocut::AutoCutQueue> autoCut;
    // The project shown in the main window; empty when none.
    std::function<project::ProjectId()> selectedProjectID;
    // Re-reads a project into its library row while `whileCurrent` holds; failures are swallowed.
    std::function<QCoro::Task<>(project::ProjectId projectID, std::function<bool()> whileCurrent)>
        reloadProject;
    // Records the export stage a project's review reports as running (none removes it).
    std::function<void(std::optional<pipeline::PipelineStage> stage, project::ProjectId projectID)>
        setRunningStage;
    // Carries out a readiness fix (the readiness model, the store, the settings window); none
    // does nothing.
    std::function<void(const readiness::FixAction &fix)> performReadinessFix;
    // Brings the settings window forward on a tab ("brain" is the assistant's); none does nothing.
    std::function<void(const QString &tab)> openSettingsTab;
    // The application's verdicts on what this computer can do (whether the assistant answers);
    // none tells nothing.
    QPointer<readiness::ReadinessSource> readiness;
};

// What one review session is built from.
struct ReviewSessionInputs
{
    // The row to review; it must hold a cut and no load error.
    project::Project project;
    execution::EngineClient engine = execution::EngineClient(nullptr, QString());
    std::shared_ptr<assistant::BrainProvider> brainProvider;
    std::function<std::shared_ptr<assistant::BrainProvider>()> liveBrainProvider;
    // The application's settings; must outlive the session.
    preferences::Settings *settings = nullptr;
    // The keyring as the launch decided this run may use it: API keys and the channels' tokens
    // for publishing. Required.
    publish::PublishModel::KeychainRead keychainRead;
    std::shared_ptr<publish::YouTubeTokenKeychain> youtubeTokenKeychain;
    // Who writes the publishing copy, asked at the moment of use.
    std::function<assistant::PublishCopyRoute()> copyRoute;
    // Picks another assistant for the publishing copy when the selected one is not usable; none
    // asks only the route.
    std::optional<readiness::AssistantFallback> copyFallback;
    // Picks another assistant for the Copilot when the selected one is not ready; none keeps it.
    std::optional<readiness::AssistantFallback> copilotFallback;
    // The notices of the cut-decision run of the project's automatic cut, if any.
    std::optional<execution::EngineRunNotices> proposeRun;
    std::shared_ptr<autocut::VisionFallback> visionFallback;
    // The models' collaborators; the project store, the speed factors and the job registry are
    // required.
    AutoCutModels::Environment models;
    // Required: where a relink of the source records its access to the new file.
    project::SandboxGrantStore *grantStore = nullptr;
    project::RedactionWarningLedger::Options ledgerOptions;
    // Where the series manifest is looked for.
    publish::SeriesManifest::Lookup seriesLookup = publish::SeriesManifest::standardLookup();
    // When the first automatic cut's guide has stood in view long enough; none: its own 1.5 s.
    FirstAutoCutGuideModel::Scheduler guideScheduler;
    // The user's exports that outlive their review; none: the export ends with the review.
    QPointer<UserExports> userExports;
};

// The review of one project's cut: builds (ReviewModelSet) and owns every per-project model the
// review works with (all registered with the job registry before any view shows them), derives the
// phase facts and the cockpit's plan and primary action, checks which delivery files exist, reloads
// the project when a model rewrote its files (ReviewSidecar keeps the sidecar in step), gathers the
// engine warnings (ReviewNotices) and lets the user dismiss the redaction warnings
// (RedactionDismissal), and cancels every job when the review goes.
//
// The cut is the folder's CutDocument, shared with the automatic cut queue and the Copilot: the
// session follows its one change signal (whoever rewrote the file, this window or another program)
// and brings every model, the phase facts and the library row to the new revision in one place.
// Models that rewrote the cut only ask the document to read it again.
//
// One session per surface identity (ReviewSurfaceKey): while the key stays, setProject() only
// replaces the row and its cut, and every model and state field survives. The workspace calls
// appear() when the session is shown (installs the callbacks between the models, loads the pool
// and the ledger, writes the autonomy level) and disappear() when it goes (cancels the jobs).
//
// Callbacks installed on the models hold the session's shared reload context, not the session:
// a reload that ends after the session is gone still runs and is harmless, since it acts only
// while the project is still the selected one.
//
// GUI thread only. Properties notify only on a real change.
class ReviewSession : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The project workspace makes the review session")
    Q_PROPERTY(QString displayName READ displayName NOTIFY projectChanged)
    Q_PROPERTY(int currentPhase READ currentPhaseValue NOTIFY phaseChanged)
    Q_PROPERTY(int effectivePhase READ effectivePhaseValue NOTIFY phaseChanged)
    Q_PROPERTY(QString currentPhaseTitle READ currentPhaseTitle NOTIFY phaseChanged)
    Q_PROPERTY(bool isInStack READ isInStack WRITE setInStack NOTIFY cockpitEntryChanged)
    Q_PROPERTY(bool redactionDismissFailed READ redactionDismissFailed NOTIFY redactionDismissChanged)
    Q_PROPERTY(bool confirmsRedactionDismiss READ confirmsRedactionDismiss NOTIFY redactionDismissChanged)
    LUMVARDE_COMPUTED_ON(QStringList, heldEngineWarnings, noticesChanged)

public:
    ReviewSession(ReviewSessionInputs inputs, ReviewHost host, QObject *parent = nullptr);
    ~ReviewSession() override;

    [[nodiscard]] const project::Project &project() const { return m_project; }
    [[nodiscard]] const project::EDL &edl() const { return m_edl; }
    [[nodiscard]] ReviewSurfaceKey key() const { return ReviewSurfaceKey::of(m_project); }
    [[nodiscard]] QString displayName() const { return m_project.state.displayName; }
    // The project as the library, the queue and the host's selection know it.
    [[nodiscard]] project::ProjectId projectID() const { return m_project.id(); }
    // The folder of the project's files, and its path.
    [[nodiscard]] support::EditFolder editFolder() const { return m_project.editFolder(); }
    [[nodiscard]] QString editDir() const { return editFolder().path(); }
    // A new row for the same identity: replaces the project and its cut, keeps everything else.
    void setProject(const project::Project &project);

    // --- The models, in the order they are built ---
    [[nodiscard]] cut::ApproveModel *approveModel() const;
    [[nodiscard]] cut::PauseMapModel *pauseMapModel() const;
    // The review's own pause judge as the automatic cut knows it, and the model behind it (none
    // when the judge cannot look, for example without an assistant).
    [[nodiscard]] autocut::VisionJudge *judge() const;
    [[nodiscard]] cut::JudgeModel *judgeModel() const;
    [[nodiscard]] cut::ContentProfileModel *contentProfileModel() const { return m_own.contentProfile; }
    [[nodiscard]] cut::AnomalyRowModel *anomalyModel() const { return m_own.anomalies; }
    [[nodiscard]] cut::AnomalyJudgeModel *anomalyJudgeModel() const { return m_own.anomalyJudge; }
    [[nodiscard]] cut::CutGradeModel *cutGradeModel() const { return m_own.cutGrade; }
    [[nodiscard]] cut::KeepMoreModel *keepMoreModel() const { return m_own.keepMore; }
    [[nodiscard]] cut::ForceCutModel *forceCutModel() const { return m_own.forceCut; }
    [[nodiscard]] project::RedactionWarningLedger *redactionWarnings() const
    {
        return m_own.redactionWarnings;
    }
    [[nodiscard]] ExportModel *exportModel() const;
    [[nodiscard]] EnhanceModel *enhanceModel() const { return m_own.enhance; }
    // youtube.md's writer and the upload form's model. A youtube.md the first one finishes goes
    // into the second one's copy fields (unless the user edited them: then it waits as an offer).
    [[nodiscard]] publish::YouTubeAssetsModel *youtubeAssetsModel() const { return m_own.youtubeAssets; }
    [[nodiscard]] publish::PublishModel *publishModel() const { return m_own.publish; }
    // The Copilot chat of this project.
    [[nodiscard]] copilot::CopilotModel *copilotModel() const { return m_own.copilot; }
    // The stores a relink of the source goes through.
    [[nodiscard]] project::ProjectStore &projectStore() const { return *m_projectStore; }
    [[nodiscard]] project::SandboxGrantStore &grantStore() const { return *m_grantStore; }
    // The engine folder and the series manifest, for the publishing and Copilot models.
    [[nodiscard]] const QString &repoPath() const { return m_repoPath; }
    [[nodiscard]] const std::optional<QString> &seriesURL() const { return m_seriesURL; }
    // The resolved manifest, unless only the bundled template was found.
    [[nodiscard]] static std::optional<QString> seriesURL(const publish::SeriesManifest::Lookup &lookup);

    // The models that own engine or assistant jobs, in the order the teardown cancels them:
    // export, enhance, YouTube assets, publish, pause judge, anomaly judge, content profile, cut
    // level, keep-more, force-cut, Copilot, approve (absent ones left out).
    [[nodiscard]] QList<support::JobBearingSurfaceModel *> jobBearingModels() const;

    // --- Showing and leaving ---
    // Ties the models together and loads what the review reads; each showing repeats it.
    void appear();
    // Cancels the pending suggestions task and every model's jobs; returns how many ran one. The
    // user's export goes on where the application keeps it (UserExports): leaving does not stop it.
    int disappear();
    // Re-reads the project into its row while it stays selected, and the cut on disk into every
    // model. Every model keeps its identity and state.
    QCoro::Task<> reloadReviewModels();
    // The cut of this project, as every model of the review follows it.
    [[nodiscard]] project::CutDocument *cutDocument() const { return m_cut.get(); }
    // Reads the cut again and ends once every model holds what the file holds now.
    QCoro::Task<> followCut();
    // The revision of the cut the models were last brought to.
    [[nodiscard]] const QString &followedRevision() const { return m_followedRevision; }
    // The judge request started from the judge bar; cancelled at teardown.
    void setSuggestionsTask(std::optional<support::CancellationToken> task)
    {
        m_suggestionsTask = std::move(task);
    }

    // --- Facts and phases ---
    [[nodiscard]] const ReviewArtifactFacts &artifactFacts() const { return m_artifactFacts; }
    [[nodiscard]] const std::optional<QDateTime> &renderModifiedAt() const { return m_renderModifiedAt; }
    [[nodiscard]] bool renderOlderThanCut() const { return m_renderOlderThanCut; }
    // Looks at the edit folder off the GUI thread; of overlapping checks the one started last
    // wins, and a check still out at teardown stores nothing.
    QCoro::Task<> refreshArtifactFacts();
    [[nodiscard]] CutPhaseInputs phaseInputs() const;
    [[nodiscard]] CutPhase currentPhase() const { return CutPhases::current(phaseInputs()); }
    [[nodiscard]] CutPhase reachedPhase() const { return m_reachedPhase; }
    // The later of the current phase and the furthest phase reached.
    [[nodiscard]] CutPhase effectivePhase() const { return CutPhases::later(currentPhase(), m_reachedPhase); }
    [[nodiscard]] StepState stepState(CutPhase phase) const
    {
        return CutPhases::stepState(phase, effectivePhase(), phaseInputs());
    }
    // The export failure to show, if any.
    [[nodiscard]] std::optional<execution::EngineFailurePresentation> lastRenderErrorBanner() const;
    // Whether an export of this project runs here or in its automatic cut.
    [[nodiscard]] bool exportIsRunning() const;
    // The export the user started that quitting stopped, as the project records it; none once an
    // export has started here since.
    [[nodiscard]] std::optional<project::StoppedExport> stoppedExport() const;
    // Starts the stopped export again, with or without the master as it was.
    void exportAgain();

    // --- The project's automatic cut ---
    [[nodiscard]] autocut::AutoCutRun *autoCutRun() const;
    [[nodiscard]] autocut::AutoCutCoordinator *coordinator() const;
    // The run stopped at the approval for the user.
    [[nodiscard]] bool autoCutLanded() const;
    // No run, or a finished one.
    [[nodiscard]] bool isStartEnabled() const;
    // The application's queue of automatic cuts; none in a review without one.
    [[nodiscard]] autocut::AutoCutQueue *autoCutQueue() const { return m_host.autoCut; }
    [[nodiscard]] preferences::Settings *settings() const { return m_settings; }
    [[nodiscard]] const ReviewHost &host() const { return m_host; }

    // --- Cockpit ---
    [[nodiscard]] CockpitPlan cockpitPlan() const;
    // Why no assistant answers now, as the host's readiness check found it; empty while one does
    // (or while it is still being checked).
    [[nodiscard]] QString assistantProblem() const;
    // Writes the plan's levers back to the settings and the export model; other fields are ignored.
    void setCockpitPlan(const CockpitPlan &plan);
    [[nodiscard]] CockpitPrimaryAction primaryAction() const;
    void performCockpitPrimaryAction();
    // Queues an automatic cut of this project (nothing when its run is not finished). With the
    // plan's "Generate YouTube assets" checked, a youtube.md older than the cut is made again once
    // the run has exported.
    void startAutoCut();
    // The jump to the approval: no adjust sheet, the step list, and a scroll to the approval.
    void jumpToApproval();
    [[nodiscard]] const CockpitEntryDecider &cockpitEntry() const { return m_cockpitEntry; }
    [[nodiscard]] bool isInStack() const { return m_cockpitEntry.isInStack; }
    void setInStack(bool inStack);
    [[nodiscard]] const std::optional<CutPhase> &adjustSheet() const { return m_adjustSheet; }
    // A request for the approval is ignored: it has no adjust sheet.
    void requestAdjustSheet(std::optional<CutPhase> phase);
    [[nodiscard]] bool pendingApproveJump() const { return m_pendingApproveJump; }
    // The step list took the jump.
    void consumeApproveJump();
    [[nodiscard]] bool showsFirstAutoCutGuide() const { return m_showsFirstAutoCutGuide; }
    [[nodiscard]] const FirstAutoCutGuideModel::Scheduler &guideScheduler() const { return m_guideScheduler; }
    // An editing view produced a delivery file: the facts are looked at again.
    void outputProduced();
    // After the cockpit run's export (the review's own, or the run's when it ends rendered): the
    // youtube.md its plan promises, when the one the folder holds was made for an earlier cut.
    void makePromisedCopy();
    [[nodiscard]] int artifactRefreshTick() const { return m_artifactRefreshTick; }

    // --- Notices ---
    // The sticky notices of the project's automatic-cut coordinator and of the six notice-bearing
    // models, repeats dropped.
    [[nodiscard]] QList<execution::EngineNotice> heldStickyNotices() const
    {
        return m_notices->heldStickyNotices();
    }
    // The six models' sticky texts (cut level, keep-more, force-cut, content profile, pause judge,
    // anomaly judge), merged.
    [[nodiscard]] QStringList noticeSurfacesWarnings() const { return m_notices->surfacesWarnings(); }
    [[nodiscard]] std::optional<execution::EngineRunNotices> noticeSurfacesLatestRun() const
    {
        return m_notices->surfacesLatestRun();
    }
    [[nodiscard]] std::optional<execution::EngineRunNotices> latestRunNotices() const
    {
        return m_notices->latestRun();
    }

    // --- Redaction-warning dismissal ---
    // Takes a snapshot of what the user sees and asks for confirmation.
    Q_INVOKABLE void beginRedactionDismiss() { m_dismissal->begin(); }
    Q_INVOKABLE void cancelRedactionDismiss() { m_dismissal->cancel(); }
    // Records the held warnings, then acknowledges exactly the snapshot. On failure the alert
    // shows and nothing else changes; on success the models forget their sticky warnings and the
    // project's automatic cut forgets the shown texts.
    QCoro::Task<> acknowledgeRedactionWarnings() { return m_dismissal->acknowledge(); }
    Q_INVOKABLE void closeRedactionDismissFailure() { m_dismissal->closeFailure(); }
    [[nodiscard]] bool confirmsRedactionDismiss() const { return m_dismissal->confirms(); }
    [[nodiscard]] bool redactionDismissFailed() const { return m_dismissal->failed(); }
    [[nodiscard]] const QList<execution::EngineNotice> &redactionDismissShown() const
    {
        return m_dismissal->shown();
    }
    [[nodiscard]] const QStringList &redactionDismissShownTexts() const { return m_dismissal->shownTexts(); }
    [[nodiscard]] bool redactionDismissShownUnusable() const { return m_dismissal->shownUnusable(); }
    // Why a relink withdrew the cut's approval; kept here so the notice outlives the views that
    // are rebuilt after the relink. Empty when there is none.
    [[nodiscard]] const QString &sourceApprovalNotice() const { return m_sourceApprovalNotice; }
    void setSourceApprovalNotice(const QString &text)
    {
        if (text == m_sourceApprovalNotice)
            return;
        m_sourceApprovalNotice = text;
        Q_EMIT noticesChanged();
    }
    [[nodiscard]] static QString redactionDismissFailureText();

    // QML-facing forms.
    [[nodiscard]] int currentPhaseValue() const { return int(currentPhase()); }
    [[nodiscard]] int effectivePhaseValue() const { return int(effectivePhase()); }
    [[nodiscard]] QString currentPhaseTitle() const { return CutPhases::title(currentPhase()); }

    struct ReloadContext;

Q_SIGNALS:
    void projectChanged();
    // stoppedExport() may have changed (a new row also tells projectChanged).
    void stoppedExportChanged();
    void phaseChanged();
    void artifactFactsChanged();
    void cockpitEntryChanged();
    void adjustSheetChanged();
    void pendingApproveJumpChanged();
    void showsFirstAutoCutGuideChanged();
    void redactionDismissChanged();
    void noticesChanged();
    // Every model now holds the cut of `followedRevision`.
    void cutFollowed();

private:
    void buildModels(ReviewSessionInputs &inputs);
    void watchPhase();
    // Offers the first automatic cut's guide when the project's run lands on approval here.
    void followLanding();
    void phaseFactsMayHaveChanged();
    void setArtifactCheck(const ReviewArtifactCheck &check);
    // The document read another cut: the models, the approval, the delivery files measured
    // against it and the library row, in that order; a change meanwhile runs once more after.
    QCoro::Task<> adoptCut();
    // Files beside the cut changed (a render, the sidecar): the facts and the row again.
    QCoro::Task<> outputsChanged();
    // The delivery files measured against the cut, the sidecar and the library row, in that order.
    QCoro::Task<> measureOutputs(bool cutChanged);
    // The export failed: the facts are looked at again and a render that is gone takes back the
    // phases it had opened.
    QCoro::Task<> exportFailed();
    // The render file on disk counts, the cut's age aside.
    [[nodiscard]] bool renderVerified() const;
    void setPendingApproveJump(bool pending);
    void setShowsFirstAutoCutGuide(bool shows);
    // Reads the approval once after building, then watches it: only a later change counts.
    QCoro::Task<> settleInitialApproval();
    // The cut became approved: the library row is read again, and the publish phase starts when
    // the settings ask for it to run by itself.
    QCoro::Task<> approvalBecameTrue();
    [[nodiscard]] cut::JudgeModel *cockpitJudge() const;

    // The look at the edit folder: a check stores its result only while it is the latest one.
    execution::Run *m_artifactCheck = nullptr;
    project::Project m_project;
    project::EDL m_edl;
    ReviewHost m_host;
    execution::EngineClient m_engine;
    preferences::Settings *m_settings = nullptr;
    project::ProjectStore *m_projectStore = nullptr;
    project::SandboxGrantStore *m_grantStore = nullptr;
    std::function<assistant::PublishCopyRoute()> m_copyRoute;
    FirstAutoCutGuideModel::Scheduler m_guideScheduler;
    std::optional<execution::EngineRunNotices> m_proposeRun;
    std::shared_ptr<ReloadContext> m_reload;
    std::shared_ptr<project::CutDocument> m_cut;
    QString m_followedRevision;
    support::CoalescedPasses m_adopting;
    support::Wakeups m_follows;
    bool m_shown = false;
    // An export has started in this session: a stopped one recorded before is no longer news.
    bool m_exportStartedHere = false;
    support::CoalescedPasses m_outputs;
    // Counts row reloads, so a reload that a new cut already brought is not asked twice.
    quint64 m_rowReloads = 0;

    AutoCutModels m_models;
    ReviewModelSet m_own;
    // Declared after the models they read, so they go first.
    std::unique_ptr<ReviewNotices> m_notices;
    std::unique_ptr<RedactionDismissal> m_dismissal;
    QString m_repoPath;
    std::optional<QString> m_seriesURL;

    std::optional<support::CancellationToken> m_suggestionsTask;
    CockpitEntryDecider m_cockpitEntry;
    std::optional<CutPhase> m_adjustSheet;
    bool m_pendingApproveJump = false;
    bool m_showsFirstAutoCutGuide = false;
    // Whether the project's automatic run stood landed when last looked at.
    bool m_wasLanded = false;
    ReviewWatch m_landingWatch;
    CutPhase m_reachedPhase = CutPhase::profil;
    int m_artifactRefreshTick = 0;
    ReviewArtifactFacts m_artifactFacts;
    std::optional<QDateTime> m_renderModifiedAt;
    bool m_renderOlderThanCut = false;
    CutPhaseInputs m_lastInputs;
    CutPhase m_lastEffective = CutPhase::profil;
    bool m_approvalSettled = false;
    bool m_lastApproved = false;
    // The cockpit's run was started here and has not exported yet: its export brings the copy
    // the plan's "Generate YouTube assets" row promises.
    bool m_runPromisesCopy = false;

    QString m_sourceApprovalNotice;
    QPointer<UserExports> m_userExports;
    // The autonomy step of the latest showing, kept so its child is not dropped half-way.
    std::shared_ptr<execution::Job> m_autonomyJob;
};

} // namespace lumvarde::review
