/*
 * Holds the state of one automatic cut and tells views when it changes. The constructor builds the
 * job manager for the proposal and a chain run that mirrors its progress; a coordinator set later
 * feeds its messages into the same chain. Setters store the new value before they emit, so a slot
 * that reads the run back sees the new state. The stage shown depends on the phase: the job
 * manager supplies it while proposing, the stored export stage while coordinating.
 */
#include "autocut/AutoCutRun.h"

#include "autocut/AutoCutCoordinator.h"
#include "pipeline/JobManager.h"
#include "project/RedactionWarningLedger.h"
#include "support/Property.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace lumvarde::autocut {

AutoCutRun::AutoCutRun(const project::Project &project, Mode mode, execution::EngineClient engine,
                       std::shared_ptr<pipeline::PipelineStepLauncher> steps,
                       pipeline::PipelineFactorStore &factors, std::function<QDateTime()> now,
                       support::ActiveJobRegistry &registry)
    : m_id(QUuid::createUuid()), m_project(project), m_mode(mode), m_engine(std::move(engine))
{
    m_jobManager = new pipeline::JobManager(std::move(steps), std::move(now), factors, registry, this);
    m_chain = new execution::Run(this);
    execution::Run *proposal = m_jobManager->run();
    // The chain is the context object of these connections, so they end with it and no lambda
    // writes to a deleted chain.
    connect(proposal, &execution::Run::percentChanged, m_chain,
            [this, proposal] { m_chain->setPercent(proposal->percent()); });
    connect(proposal, &execution::Run::messageChanged, m_chain,
            [this, proposal] { m_chain->setMessage(proposal->message()); });
    m_ledger = new project::RedactionWarningLedger(project.editDirPath(), this);
    // The job manager is the first owned model, so a run has one to report even before its review
    // models exist.
    m_ownedJobModels = {QPointer<QObject>(m_jobManager)};
    connect(m_jobManager, &pipeline::JobManager::currentStageChanged, this, &AutoCutRun::liveStageChanged);
}

AutoCutRun::~AutoCutRun() = default;

std::optional<pipeline::PipelineStage> AutoCutRun::liveStage() const
{
    switch (m_phase.kind) {
    case Phase::Kind::proposing:
        return m_jobManager->currentStage();
    case Phase::Kind::coordinating:
        return m_exportStage;
    default:
        return std::nullopt;
    }
}

int AutoCutRun::liveStageValue() const
{
    const std::optional<pipeline::PipelineStage> stage = liveStage();
    return stage ? int(*stage) : -1;
}

QList<support::JobBearingSurfaceModel *> AutoCutRun::ownedJobModels() const
{
    QList<support::JobBearingSurfaceModel *> models;
    for (const QPointer<QObject> &object : m_ownedJobModels) {
        // A deleted model leaves a null QPointer; the cast yields null for it, as for an object of
        // another type, and both are skipped.
        if (auto *model = dynamic_cast<support::JobBearingSurfaceModel *>(object.data()))
            models.append(model);
    }
    return models;
}

QString AutoCutRun::phaseName() const
{
    return support::rawValue(m_phase.kind);
}

QString AutoCutRun::outcomeName() const
{
    return isFinished() ? support::rawValue(m_phase.outcome.kind) : QString();
}

void AutoCutRun::setPhase(Phase phase)
{
    // The whole phase is compared, not just its kind: moving from queued(2) to queued(1) notifies,
    // while setting queued(1) twice does not.
    if (m_phase == phase)
        return;
    m_phase = std::move(phase);
    Q_EMIT phaseChanged();
    // The phase selects the source of liveStage(), so the stage can change although neither source
    // did.
    Q_EMIT liveStageChanged();
}

void AutoCutRun::setProject(project::Project project)
{
    if (support::assignIfChanged(m_project, std::move(project)))
        Q_EMIT projectChanged();
}

void AutoCutRun::setVisionCheckNotice(std::optional<VisionCheckNotice> notice)
{
    if (support::assignIfChanged(m_visionCheckNotice, std::move(notice)))
        Q_EMIT visionCheckNoticeChanged();
}

void AutoCutRun::setExportStage(std::optional<pipeline::PipelineStage> stage)
{
    if (support::assignIfChanged(m_exportStage, stage))
        Q_EMIT liveStageChanged();
}

void AutoCutRun::dropSlotWatch()
{
    // A relay that is already gone reads as null, and deleting null does nothing.
    for (const QPointer<QTimer> &relay : std::as_const(m_slotWatch))
        delete relay.data();
    m_slotWatch.clear();
}

void AutoCutRun::bumpReloadTick()
{
    ++m_reloadTick;
    Q_EMIT reloadTickChanged();
}

void AutoCutRun::setCoordinator(std::shared_ptr<AutoCutCoordinator> coordinator)
{
    m_coordinator = std::move(coordinator);
    if (m_coordinator) {
        execution::Run *coordination = m_coordinator->run();
        // Only the message is forwarded; the coordinator's percent never reaches the chain.
        connect(coordination, &execution::Run::messageChanged, m_chain,
                [this, coordination] { m_chain->setMessage(coordination->message()); });
    }
    Q_EMIT coordinatorChanged();
}

} // namespace lumvarde::autocut

#include "moc_AutoCutRun.cpp"
