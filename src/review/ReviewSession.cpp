#include "review/ReviewSession.h"
#include "readiness/AssistantRowVerdict.h"

#include "autocut/AutoCutCoordinator.h"
#include "cut/AnomalyJudgeModel.h"
#include "cut/AnomalyRowModel.h"
#include "cut/ApproveModel.h"
#include "cut/ContentProfileModel.h"
#include "cut/CutGradeModel.h"
#include "cut/ForceCutModel.h"
#include "cut/JudgeModel.h"
#include "cut/KeepMoreModel.h"
#include "cut/PauseMapModel.h"
#include "execution/Run.h"
#include "execution/requests/ProjectAutonomyRequest.h"
#include "export/EnhanceModel.h"
#include "export/ExportModel.h"
#include "preferences/Settings.h"
#include "project/EDLWriteGate.h"
#include "project/ProjectStore.h"
#include "review/ExportFailureNotice.h"
#include "review/FirstAutoCutGuide.h"
#include "review/PauseJudge.h"
#include "review/ReviewSidecar.h"
#include "support/Detach.h"
#include "support/Log.h"
#include "support/Property.h"

#include <QDir>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

using namespace Qt::StringLiterals;
using lumvarde::support::detach;

namespace lumvarde::review {

namespace {

std::optional<CockpitPlan::VisionOutcome> toPlan(std::optional<cut::JudgeModel::VisionOutcome> outcome)
{
    if (!outcome)
        return std::nullopt;
    return *outcome == cut::JudgeModel::VisionOutcome::checked ? CockpitPlan::VisionOutcome::checked
                                                               : CockpitPlan::VisionOutcome::skipped;
}

cut::JudgeModel *judgeModelOf(autocut::VisionJudge *judge)
{
    if (auto *pause = dynamic_cast<PauseJudge *>(judge))
        return pause->model();
    return nullptr;
}

} // namespace

// What the models' reload callbacks hold: the project, the host, the folder's cut and the
// session, the session weakly, so the callbacks may outlive it.
struct ReviewSession::ReloadContext
{
    project::ProjectId projectID;
    ReviewHost host;
    std::shared_ptr<project::CutDocument> cut;
    QPointer<ReviewSession> session;

    [[nodiscard]] bool stillSelected() const
    {
        return host.selectedProjectID && host.selectedProjectID() == projectID;
    }

    // The project row again, kept only while this project is still the selected one.
    static QCoro::Task<> reloadRow(std::shared_ptr<ReloadContext> context)
    {
        if (!context->host.reloadProject)
            co_return;
        std::weak_ptr<ReloadContext> weak = context;
        std::function<bool()> whileCurrent = [weak] {
            const std::shared_ptr<ReloadContext> alive = weak.lock();
            return alive && alive->stillSelected();
        };
        QCoro::Task<> reloading = context->host.reloadProject(context->projectID, std::move(whileCurrent));
        co_await std::move(reloading);
    }

    // A model rewrote the cut or a file beside it: the cut is read again (the session follows a
    // new one everywhere), then the delivery files and the row are looked at.
    static QCoro::Task<> afterRewrite(std::shared_ptr<ReloadContext> context)
    {
        QPointer<ReviewSession> session = context->session;
        if (!session) {
            // The user's export ran on without its review: the cut, then the project's row, which
            // tells how the export ended, selected or not.
            QCoro::Task<> reading = context->cut->refresh();
            co_await std::move(reading);
            if (!context->host.reloadProject)
                co_return;
            QCoro::Task<> reloading = context->host.reloadProject(context->projectID, [] { return true; });
            co_await std::move(reloading);
            co_return;
        }
        QCoro::Task<> following = session->followCut();
        co_await std::move(following);
        if (!session)
            co_return;
        QCoro::Task<> outputs = session->outputsChanged();
        co_await std::move(outputs);
    }
};

ReviewSession::ReviewSession(ReviewSessionInputs inputs, ReviewHost host, QObject *parent)
    : QObject(parent), m_artifactCheck(new execution::Run(this)), m_project(inputs.project),
      m_edl(inputs.project.edl.value_or(project::EDL())), m_host(std::move(host)), m_engine(inputs.engine),
      m_settings(inputs.settings), m_projectStore(inputs.models.projectStore),
      m_grantStore(inputs.grantStore), m_copyRoute(std::move(inputs.copyRoute)),
      m_proposeRun(std::move(inputs.proposeRun))
{
    Q_ASSERT(inputs.project.edl && !inputs.project.loadError);
    Q_ASSERT(m_projectStore && m_grantStore && inputs.models.registry && inputs.models.factors);
    // The cut's owner before the models: those that follow the cut on their own are handed it.
    m_cut = project::CutDocument::forEditDir(m_project.editDirPath());
    buildModels(inputs);

    // A document other views already read knows the revision this row was built from.
    if (m_cut->hasRead() && m_cut->edl() && *m_cut->edl() == m_edl)
        m_followedRevision = m_cut->revision();
    connect(m_cut.get(), &project::CutDocument::changed, this, [this] { detach(adoptCut()); });
    // The delivery files beside the cut, while the review is shown: a render written or removed
    // moves the phases, the sidecar and the library row.
    // A new cut being taken in looks at them itself, after the approval.
    connect(m_cut.get(), &project::CutDocument::folderChanged, this, [this] {
        if (m_shown && !m_adopting.running())
            detach(outputsChanged());
    });

    m_reload = std::make_shared<ReloadContext>();
    m_reload->projectID = projectID();
    m_reload->host = m_host;
    m_reload->cut = m_cut;
    m_reload->session = this;

    watchPhase();
    // A review opened on a run that already landed offers no guide: only the landing seen here.
    m_wasLanded = autoCutLanded();
    m_landingWatch.watch(this, this, [this] { followLanding(); });
    // The approve model starts unapproved until it has read the cut.
    detach(settleInitialApproval());
}

ReviewSession::~ReviewSession() = default;

void ReviewSession::buildModels(ReviewSessionInputs &inputs)
{
    m_models = AutoCutModels::make(m_project, m_edl, m_engine, inputs.brainProvider, inputs.liveBrainProvider,
                                   m_settings, project::EDLWriteGate::Owner::surface(), inputs.visionFallback,
                                   inputs.models);
    // Back at a project whose export still runs: the review shows that export, not a new one.
    m_userExports = inputs.userExports;
    if (m_userExports) {
        if (std::shared_ptr<ExportModel> running = m_userExports->running(m_project))
            m_models.exportModel = std::move(running);
        m_userExports->follow(m_project, m_models.exportModel);
    }
    m_repoPath = m_settings ? m_settings->engine()->repoPath() : QString();
    m_seriesURL = seriesURL(inputs.seriesLookup);
    m_guideScheduler = inputs.guideScheduler;
    m_own = ReviewModelSet::build(inputs, {m_models, m_cut, m_copyRoute, m_repoPath, m_seriesURL}, this);

    ReviewNotices::Sources sources;
    sources.cutGrade = m_own.cutGrade;
    sources.keepMore = m_own.keepMore;
    sources.forceCut = m_own.forceCut;
    sources.contentProfile = m_own.contentProfile;
    sources.judge = judge();
    sources.judgeModel = judgeModel();
    sources.anomalyJudge = m_own.anomalyJudge;
    QPointer<ReviewSession> self(this);
    sources.coordinator = [self] { return self ? self->coordinator() : nullptr; };
    sources.proposeRun = m_proposeRun;
    m_notices = std::make_unique<ReviewNotices>(std::move(sources));
    m_dismissal = std::make_unique<RedactionDismissal>(m_own.redactionWarnings, m_notices.get());
    connect(m_dismissal.get(), &RedactionDismissal::changed, this, &ReviewSession::redactionDismissChanged);
}

std::optional<QString> ReviewSession::seriesURL(const publish::SeriesManifest::Lookup &lookup)
{
    const std::optional<publish::SeriesManifest::Resolution> resolution =
        publish::SeriesManifest::resolve(std::nullopt, lookup);
    if (!resolution || resolution->source == publish::SeriesManifest::Source::bundledTemplate)
        return std::nullopt;
    return resolution->path;
}

cut::ApproveModel *ReviewSession::approveModel() const
{
    return m_models.approve.get();
}

cut::PauseMapModel *ReviewSession::pauseMapModel() const
{
    return m_models.pauseMap.get();
}

autocut::VisionJudge *ReviewSession::judge() const
{
    return m_models.judge.get();
}

cut::JudgeModel *ReviewSession::judgeModel() const
{
    return judgeModelOf(judge());
}

ExportModel *ReviewSession::exportModel() const
{
    return m_models.exportModel.get();
}

void ReviewSession::setProject(const project::Project &project)
{
    if (project == m_project)
        return;
    m_project = project;
    if (project.edl)
        m_edl = *project.edl;
    Q_EMIT projectChanged();
    phaseFactsMayHaveChanged();
}

QList<support::JobBearingSurfaceModel *> ReviewSession::jobBearingModels() const
{
    QList<support::JobBearingSurfaceModel *> models;
    const auto add = [&models](support::JobBearingSurfaceModel *model) {
        if (model)
            models.append(model);
    };
    add(exportModel());
    add(m_own.enhance);
    add(m_own.youtubeAssets);
    add(m_own.publish);
    // The pause judge model itself when there is one: it is the one the registry knows.
    add(judgeModel() ? static_cast<support::JobBearingSurfaceModel *>(judgeModel()) : judge());
    add(m_own.anomalyJudge);
    add(m_own.contentProfile);
    add(m_own.cutGrade);
    add(m_own.keepMore);
    add(m_own.forceCut);
    add(m_own.copilot.data());
    add(approveModel());
    return models;
}

// --- Showing and leaving ---

void ReviewSession::appear()
{
    m_shown = true;
    const std::shared_ptr<ReloadContext> context = m_reload;
    // A model that rewrote the cut or a delivery file: the cut's document reads it again and the
    // session follows it; the files are measured against the new cut.
    const auto reload = [context]() -> QCoro::Task<> { return ReloadContext::afterRewrite(context); };
    const std::shared_ptr<project::CutDocument> cut = m_cut;
    const auto cutWritten = [cut] { detach(cut->refresh()); };

    pauseMapModel()->setDidWrite(cutWritten);
    m_own.anomalies->setDidWrite(cutWritten);
    m_own.contentProfile->setOnReloaded(reload);
    exportModel()->setOnReloaded(reload);
    const std::function<void(std::optional<pipeline::PipelineStage>, project::ProjectId)> setStage =
        m_host.setRunningStage;
    const project::ProjectId id = projectID();
    exportModel()->setOnRunningStageChanged([setStage, id](std::optional<pipeline::PipelineStage> stage) {
        if (setStage)
            setStage(stage, id);
    });
    m_own.enhance->setOnReloaded(reload);
    m_own.keepMore->setOnReloaded(reload);
    detach(m_own.keepMore->load());
    m_own.cutGrade->setOnReloaded(reload);
    m_own.forceCut->setOnReloaded(reload);
    if (cut::JudgeModel *judge = judgeModel()) {
        // The judge's run is over or superseded; either way the cut on disk is what counts.
        judge->setOnReloaded([context](std::function<bool()>) -> QCoro::Task<> {
            return ReloadContext::afterRewrite(context);
        });
    }
    m_own.anomalyJudge->setOnReloaded(reload);
    if (m_settings) {
        m_autonomyJob = m_engine.start(execution::requests::ProjectAutonomyRequest{
            QDir::cleanPath(m_project.editDirPath()), m_settings->autoCut()->autonomyLevel()}
                                           .request());
    }
    detach(m_own.redactionWarnings->load());
}

QCoro::Task<> ReviewSession::reloadReviewModels()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const quint64 rowsBefore = m_rowReloads;
    QCoro::Task<> following = followCut();
    co_await std::move(following);
    // A new cut brought the row along already.
    if (!alive.still() || m_rowReloads != rowsBefore)
        co_return;
    QCoro::Task<> row = ReloadContext::reloadRow(m_reload);
    co_await std::move(row);
}

QCoro::Task<> ReviewSession::followCut()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const std::shared_ptr<project::CutDocument> cut = m_cut;
    QCoro::Task<> reading = cut->refresh();
    co_await std::move(reading);
    while (alive.still() && (m_adopting.running() || m_followedRevision != cut->revision())) {
        if (!m_adopting.running()) {
            detach(adoptCut());
            continue;
        }
        QFuture<void> followed = m_follows.next();
        co_await followed;
    }
}

QCoro::Task<> ReviewSession::adoptCut()
{
    if (!m_adopting.enter())
        co_return;
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const std::shared_ptr<project::CutDocument> cut = m_cut;
    do {
        const QString revision = cut->revision();
        const std::optional<project::EDL> edl = cut->edl();
        // The first read of the cut this row was built from changes nothing.
        if (m_followedRevision.isEmpty() && edl && *edl == m_edl) {
            m_followedRevision = revision;
            continue;
        }
        if (edl) {
            m_edl = *edl;
            m_project.edl = *edl;
            m_own.cutGrade->followCut(*edl);
            m_own.contentProfile->followCut(*edl);
            m_own.keepMore->followCut(*edl);
            Q_EMIT projectChanged();
        }
        QCoro::Task<> pauses = pauseMapModel()->reloadFromDisk();
        co_await std::move(pauses);
        if (!alive.still())
            co_return;
        QCoro::Task<> anomalies = m_own.anomalies->reloadFromDisk();
        co_await std::move(anomalies);
        if (!alive.still())
            co_return;
        // The approval before the delivery files: a render that stops counting then takes the
        // phases back to the approval the rewrite withdrew, not to the export.
        QCoro::Task<> approval = approveModel()->reload();
        co_await std::move(approval);
        if (!alive.still())
            co_return;
        QCoro::Task<> measuring = measureOutputs(true);
        co_await std::move(measuring);
        if (!alive.still())
            co_return;
        m_followedRevision = revision;
        phaseFactsMayHaveChanged();
    } while (m_adopting.again());
    m_adopting.leave();
    m_follows.wakeAll();
    Q_EMIT cutFollowed();
}

QCoro::Task<> ReviewSession::measureOutputs(bool cutChanged)
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    QCoro::Task<> checking = refreshArtifactFacts();
    co_await std::move(checking);
    if (!alive.still())
        co_return;
    QCoro::Task<> recording =
        ReviewSidecar::record(*m_projectStore, QDir::cleanPath(m_project.editDirPath()), cutChanged);
    co_await std::move(recording);
    if (!alive.still())
        co_return;
    ++m_rowReloads;
    QCoro::Task<> row = ReloadContext::reloadRow(m_reload);
    co_await std::move(row);
}

QCoro::Task<> ReviewSession::outputsChanged()
{
    // A burst of folder events (a render's temporary files) is looked at once more at most.
    if (!m_outputs.enter())
        co_return;
    const execution::RunGuard alive = execution::RunGuard::of(this);
    do {
        // A folder event may come before the cut it belongs to is read (a writer's temporary
        // file): the new cut, with its approval, is taken in first, so the files are measured
        // against it.
        QCoro::Task<> following = followCut();
        co_await std::move(following);
        if (!alive.still())
            co_return;
        QCoro::Task<> measuring = measureOutputs(false);
        co_await std::move(measuring);
        if (!alive.still())
            co_return;
    } while (m_outputs.again());
    m_outputs.leave();
}

int ReviewSession::disappear()
{
    // The user's export goes on without the screen where the application keeps it.
    QList<support::JobBearingSurfaceModel *> models = jobBearingModels();
    if (m_userExports)
        models.removeAll(exportModel());
    const int cancelled = ReviewSurfaceLifecycle::teardown(models, m_suggestionsTask);
    m_suggestionsTask.reset();
    m_shown = false;
    // A check still out belongs to the showing that ended.
    m_artifactCheck->invalidate();
    return cancelled;
}

// --- Facts and phases ---

QCoro::Task<> ReviewSession::refreshArtifactFacts()
{
    const execution::RunGuard latest = m_artifactCheck->begin();
    const QString editDir = QDir::cleanPath(m_project.editDirPath());
    QFuture<ReviewArtifactCheck> reading = QtConcurrent::run(&ReviewArtifactCheck::read, editDir);
    const ReviewArtifactCheck check = co_await reading;
    if (!latest.still())
        co_return;
    setArtifactCheck(check);
    latest.succeed();
}

void ReviewSession::setArtifactCheck(const ReviewArtifactCheck &check)
{
    if (m_artifactFacts == check.facts && m_renderModifiedAt == check.renderModifiedAt &&
        m_renderOlderThanCut == check.renderOlderThanCut)
        return;
    m_artifactFacts = check.facts;
    m_renderModifiedAt = check.renderModifiedAt;
    m_renderOlderThanCut = check.renderOlderThanCut;
    Q_EMIT artifactFactsChanged();
    phaseFactsMayHaveChanged();
}

CutPhaseInputs ReviewSession::phaseInputs() const
{
    CutPhaseInputs inputs;
    inputs.contentProfile = m_edl.audit.contentProfile;
    inputs.cutGrade = m_edl.audit.cutGrade;
    inputs.anomalyScanned = m_own.anomalies->edl().anomalyAnalysis.has_value();
    inputs.isApproved = approveModel()->approvedOnDisk();
    inputs.needsReapproval = CutPhaseInputs::needsReapprovalOf(m_edl.audit);
    // A render whose export was stopped before its later steps is no finished export.
    inputs.renderExists = renderVerified() && !m_renderOlderThanCut && !stoppedExport();
    inputs.enhancedExists = m_artifactFacts.enhancedExists;
    inputs.published = m_artifactFacts.published;
    return inputs;
}

bool ReviewSession::renderVerified() const
{
    return renderIsVerified(m_artifactFacts.renderExists, m_renderModifiedAt,
                            m_project.state.lastRenderError);
}

bool ReviewSession::exportIsRunning() const
{
    if (exportModel()->state().isRunning())
        return true;
    const autocut::AutoCutRun *run = autoCutRun();
    return run && run->exportStage().has_value();
}

std::optional<project::StoppedExport> ReviewSession::stoppedExport() const
{
    if (m_exportStartedHere)
        return std::nullopt;
    return m_project.state.stoppedExport;
}

void ReviewSession::exportAgain()
{
    const std::optional<project::StoppedExport> stopped = stoppedExport();
    if (!stopped || exportIsRunning())
        return;
    exportModel()->startExport(stopped->includeMaster);
}

std::optional<execution::EngineFailurePresentation> ReviewSession::lastRenderErrorBanner() const
{
    const ExportModel::State &state = exportModel()->state();
    std::optional<execution::EngineError> live;
    if (state.kind() == ExportModel::StateKind::Failed && state.error())
        live = *state.error();
    // An outdated render still supersedes the failures that came before it.
    return ExportFailureNotice::notice(m_project.state.lastRenderError, live, renderVerified(),
                                       exportIsRunning(), exportModel()->failedAt(), m_renderModifiedAt);
}

QCoro::Task<> ReviewSession::settleInitialApproval()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    QCoro::Task<> reading = approveModel()->reload();
    co_await std::move(reading);
    if (!alive.still())
        co_return;
    m_lastApproved = approveModel()->approvedOnDisk();
    m_approvalSettled = true;
}

QCoro::Task<> ReviewSession::approvalBecameTrue()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const project::ProjectId selected =
        m_host.selectedProjectID ? m_host.selectedProjectID() : project::ProjectId();
    if (!selected.isEmpty() && m_host.reloadProject) {
        QCoro::Task<> reloading = m_host.reloadProject(selected, [] { return true; });
        co_await std::move(reloading);
        if (!alive.still())
            co_return;
    }
    if (!m_settings ||
        m_settings->publishing()->publishPhaseMode() != preferences::Settings::PublishPhaseMode::automatic)
        co_return;
    if (QPointer<lumvarde::copilot::CopilotModel> copilot = m_own.copilot) {
        QCoro::Task<> publishing = copilot->beginPublishPhase();
        co_await std::move(publishing);
    }
}

void ReviewSession::watchPhase()
{
    m_lastInputs = phaseInputs();
    m_lastEffective = effectivePhase();
    m_reachedPhase = CutPhases::later(m_reachedPhase, CutPhases::current(m_lastInputs));
    connect(approveModel(), &cut::ApproveModel::approvedOnDiskChanged, this,
            &ReviewSession::phaseFactsMayHaveChanged);
    connect(approveModel(), &cut::ApproveModel::approvedOnDiskChanged, this, [this] {
        const bool approved = approveModel()->approvedOnDisk();
        const bool was = m_lastApproved;
        m_lastApproved = approved;
        // The first read after opening is no approval by the user.
        if (m_approvalSettled && approved && !was)
            detach(approvalBecameTrue());
    });
    connect(m_own.anomalies, &cut::AnomalyRowModel::edlChanged, this,
            &ReviewSession::phaseFactsMayHaveChanged);
    connect(exportModel(), &ExportModel::stateChanged, this, [this] {
        if (!m_exportStartedHere && exportModel()->isRunning()) {
            m_exportStartedHere = true;
            Q_EMIT stoppedExportChanged();
            phaseFactsMayHaveChanged();
        }
        if (exportModel()->stateKind() == ExportModel::StateKind::Done) {
            outputProduced();
            makePromisedCopy();
        } else if (exportModel()->stateKind() == ExportModel::StateKind::Failed)
            detach(exportFailed());
    });

    connect(m_notices.get(), &ReviewNotices::warningsChanged, this, [this] {
        // The ledger keeps the redaction warnings among them across launches until dismissed.
        detach(m_own.redactionWarnings->record(heldStickyNotices()));
        Q_EMIT noticesChanged();
    });
}

void ReviewSession::phaseFactsMayHaveChanged()
{
    const CutPhaseInputs inputs = phaseInputs();
    const CutPhase current = CutPhases::current(inputs);
    // The phases after the export were reached through a render, and the export through the
    // approval; once either no longer counts for this cut (gone, or older than the cut) those
    // phases are not reached any more, whichever of the two is learnt first. Otherwise the
    // furthest phase reached only grows with the current one.
    if ((m_lastInputs.renderExists && !inputs.renderExists) ||
        (m_lastInputs.isApproved && !inputs.isApproved))
        m_reachedPhase = CutPhases::earlier(m_reachedPhase, current);
    m_reachedPhase = CutPhases::later(m_reachedPhase, current);
    const CutPhase effective = effectivePhase();
    if (inputs == m_lastInputs && effective == m_lastEffective)
        return;
    m_lastInputs = inputs;
    m_lastEffective = effective;
    Q_EMIT phaseChanged();
}

// --- The project's automatic cut ---

autocut::AutoCutRun *ReviewSession::autoCutRun() const
{
    return m_host.autoCut ? m_host.autoCut->run(projectID()) : nullptr;
}

autocut::AutoCutCoordinator *ReviewSession::coordinator() const
{
    const autocut::AutoCutRun *run = autoCutRun();
    return run ? run->coordinator() : nullptr;
}

bool ReviewSession::autoCutLanded() const
{
    const autocut::AutoCutCoordinator *coordinator = this->coordinator();
    return coordinator &&
           coordinator->state().kind() == autocut::AutoCutCoordinator::State::Kind::landedOnApproval;
}

bool ReviewSession::isStartEnabled() const
{
    const autocut::AutoCutRun *run = autoCutRun();
    return !run || run->isFinished();
}

// --- Cockpit ---

cut::JudgeModel *ReviewSession::cockpitJudge() const
{
    cut::JudgeModel *own = judgeModel();
    if (own && own->cockpitVisionOutcome())
        return own;
    if (const autocut::AutoCutRun *run = autoCutRun()) {
        if (cut::JudgeModel *runJudge = judgeModelOf(run->visionJudge()))
            return runJudge;
    }
    return own;
}

QString ReviewSession::assistantProblem() const
{
    const readiness::ReadinessSource *readiness = m_host.readiness.data();
    if (!readiness)
        return {};
    const readiness::ReadinessStatus status = readiness->status(readiness::ReadinessCheck::assistant);
    if (status.is(readiness::ReadinessStatus::Kind::notApplicable))
        //: Beside a feature that needs an assistant, when none is chosen
        return tr("No assistant is set up.");
    if (!status.is(readiness::ReadinessStatus::Kind::needsAction) ||
        readiness::AssistantRowVerdict::isUsable(status))
        return {};
    //: Beside a feature that needs an assistant; %1 is why the chosen one does not answer
    return tr("The assistant does not answer: %1").arg(status.line().value_or(QString()));
}

CockpitPlan ReviewSession::cockpitPlan() const
{
    CockpitPlan plan;
    plan.assistantProblem = assistantProblem();
    if (m_settings) {
        plan.levers.skipVisionJudge = m_settings->autoCut()->autoCutSkipJudge();
        plan.levers.musicBed = m_settings->publishing()->autoExportMusicBed();
        plan.levers.translateEnglish = m_settings->publishing()->autoExportTranslateEnglish();
        plan.levers.publishAssets =
            m_settings->publishing()->publishPhaseMode() != preferences::Settings::PublishPhaseMode::skip;
        plan.brainProvider = m_settings->assistant()->brainProvider();
        plan.brainLocalBaseURL = m_settings->assistant()->brainLocalBaseURL();
        plan.youtubeChannel = m_settings->publishing()->youtubeConnectedChannel();
    }
    const cut::JudgeModel *judge = cockpitJudge();
    const std::optional<CockpitPlan::VisionOutcome> live =
        judge ? toPlan(judge->cockpitVisionOutcome()) : std::nullopt;
    plan.visionOutcome = CockpitPlan::visionOutcomeOf(live, pauseMapModel()->edl().pauseAnalysis);
    if (judge) {
        if (const std::optional<cut::JudgeModel::VisionFallbackRun> fallback = judge->cockpitFallbackRun())
            plan.visionFallbackRun = CockpitPlan::VisionFallbackRun{fallback->provider, fallback->note};
    }
    return plan;
}

void ReviewSession::setCockpitPlan(const CockpitPlan &plan)
{
    if (!m_settings)
        return;
    const CockpitPlan::Levers &levers = plan.levers;
    m_settings->autoCut()->setAutoCutSkipJudge(levers.skipVisionJudge);
    if (exportModel()->musicBed() != levers.musicBed)
        exportModel()->setMusicBed(levers.musicBed);
    m_settings->publishing()->setAutoExportMusicBed(levers.musicBed);
    if (exportModel()->translateEnglish() != levers.translateEnglish)
        exportModel()->setTranslateEnglish(levers.translateEnglish);
    m_settings->publishing()->setAutoExportTranslateEnglish(levers.translateEnglish);
    const preferences::Settings::PublishPhaseMode mode = m_settings->publishing()->publishPhaseMode();
    if (!levers.publishAssets)
        m_settings->publishing()->setPublishPhaseMode(preferences::Settings::PublishPhaseMode::skip);
    else if (mode == preferences::Settings::PublishPhaseMode::skip)
        m_settings->publishing()->setPublishPhaseMode(preferences::Settings::PublishPhaseMode::confirm);
}

CockpitPrimaryAction ReviewSession::primaryAction() const
{
    const bool autoApprove = m_settings && m_settings->autoCut()->autoCutAutoApprove();
    return CockpitPrimaryAction::resolve(phaseInputs(), autoApprove, autoCutLanded());
}

void ReviewSession::performCockpitPrimaryAction()
{
    const CockpitPrimaryAction action = primaryAction();
    switch (action.kind) {
    case CockpitPrimaryAction::Kind::runToApproval:
        setInStack(true);
        startAutoCut();
        break;
    case CockpitPrimaryAction::Kind::goToApproval:
        jumpToApproval();
        break;
    case CockpitPrimaryAction::Kind::continueAt:
        requestAdjustSheet(action.phase);
        break;
    case CockpitPrimaryAction::Kind::reviewPublished:
        requestAdjustSheet(CutPhase::publish);
        break;
    }
}

void ReviewSession::makePromisedCopy()
{
    if (!std::exchange(m_runPromisesCopy, false) ||
        !cockpitPlan().isSelected(CockpitPlan::Step::youtubeAssets))
        return;
    // Only a copy that the cut has left behind: a folder without youtube.md gets one when the
    // user asks for it in the publish step.
    publish::YouTubeAssetsModel *assets = youtubeAssetsModel();
    if (assets && !assets->isRunning() && assets->folderFile() && assets->folderFileStale())
        assets->startGenerate();
}

void ReviewSession::startAutoCut()
{
    setShowsFirstAutoCutGuide(false);
    requestAdjustSheet(std::nullopt);
    if (!m_host.autoCut)
        return;
    // The run reads the review's warnings and latest notices at call time, through the session
    // while it is there.
    QPointer<ReviewSession> self(this);
    std::function<QStringList()> warnings = [self] {
        return self ? self->noticeSurfacesWarnings() : QStringList();
    };
    const std::optional<execution::EngineRunNotices> proposeRun = m_proposeRun;
    std::function<std::optional<execution::EngineRunNotices>()> runNotices = [self, proposeRun] {
        return execution::EngineRunNotices::latest(
            {proposeRun, self ? self->noticeSurfacesLatestRun() : std::nullopt});
    };
    if (m_host.autoCut->enqueue(m_project, autocut::AutoCutQueue::Mode::autoCut, false, true,
                                std::move(warnings), std::move(runNotices)))
        m_runPromisesCopy = true;
}

void ReviewSession::jumpToApproval()
{
    requestAdjustSheet(std::nullopt);
    setInStack(true);
    setPendingApproveJump(true);
}

void ReviewSession::setInStack(bool inStack)
{
    if (m_cockpitEntry.isInStack == inStack)
        return;
    m_cockpitEntry.isInStack = inStack;
    Q_EMIT cockpitEntryChanged();
}

void ReviewSession::requestAdjustSheet(std::optional<CutPhase> phase)
{
    if (phase && !CutPhases::opensAdjustSheet(*phase))
        return;
    if (m_adjustSheet == phase)
        return;
    m_adjustSheet = phase;
    Q_EMIT adjustSheetChanged();
}

void ReviewSession::consumeApproveJump()
{
    setPendingApproveJump(false);
}

void ReviewSession::setPendingApproveJump(bool pending)
{
    if (support::assignIfChanged(m_pendingApproveJump, pending))
        Q_EMIT pendingApproveJumpChanged();
}

void ReviewSession::followLanding()
{
    // The cockpit's run exports with models of its own, not the review's: its end, rendered, is
    // the export that brings the promised copy.
    if (m_runPromisesCopy) {
        const autocut::AutoCutRun *run = autoCutRun();
        if (run && run->isFinished() &&
            run->phaseValue().outcome.kind == autocut::AutoCutRun::Outcome::Kind::rendered)
            makePromisedCopy();
    }
    const bool landed = autoCutLanded();
    const bool was = std::exchange(m_wasLanded, landed);
    if (!landed || was)
        return;
    const std::shared_ptr<support::UserDefaults> defaults = m_settings ? m_settings->defaults() : nullptr;
    setShowsFirstAutoCutGuide(defaults && !FirstAutoCutGuide::wasShown(*defaults));
}

void ReviewSession::setShowsFirstAutoCutGuide(bool shows)
{
    if (support::assignIfChanged(m_showsFirstAutoCutGuide, shows))
        Q_EMIT showsFirstAutoCutGuideChanged();
}

QCoro::Task<> ReviewSession::exportFailed()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    QCoro::Task<> checking = refreshArtifactFacts();
    co_await std::move(checking);
    if (!alive.still() || phaseInputs().renderExists)
        co_return;
    m_reachedPhase = CutPhases::earlier(m_reachedPhase, currentPhase());
    phaseFactsMayHaveChanged();
}

void ReviewSession::outputProduced()
{
    ++m_artifactRefreshTick;
    detach(refreshArtifactFacts());
}

// --- Notices ---

QStringList ReviewSession::heldEngineWarnings() const
{
    return m_notices->heldEngineWarnings();
}

// --- Redaction-warning dismissal ---

QString ReviewSession::redactionDismissFailureText()
{
    //: Redaction warning dismissal failed; the approval gate stays closed
    return tr("The warning could not be dismissed. Check that the project folder is writable and try again. "
              "The warning remains open.");
}

} // namespace lumvarde::review

#include "moc_ReviewSession.cpp"
