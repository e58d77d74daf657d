/*
 * Turns the state of one project's automatic-cut run into what the jobs panel displays, and passes
 * the user's requests on to the queue. The queue and a project id together determine the run;
 * rewire() follows that run and its job manager, and their signals end in changed(). That signal
 * refreshes the vision and progress sections and makes bindings read the computed values again.
 * Time-dependent progress lines are recomputed separately by tick(). Status, cards and banners are
 * derived from the run on each read instead of being stored, so they need no resetting when the
 * run changes.
 */
#include "autocut/JobsPanelModel.h"

#include "autocut/AutoCutCoordinator.h"
#include "autocut/SpeechModelNotice.h"
#include "execution/EngineFailurePresentation.h"
#include "execution/ProgressActivity.h"
#include "pipeline/JobManager.h"
#include "pipeline/PipelinePhaseList.h"
#include "readiness/ReadinessCopy.h"
#include "support/Detach.h"
#include "support/EditFolder.h"
#include "support/ModelFollow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::autocut {

namespace {

QString panelText(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("JobsPanel", text, comment);
}

// The label of a failed step of the proposal or of the cut's read-back, as a run's outcome names
// it; the steps after the proposal name themselves.
QString outcomeStepLabel(const QString &step)
{
    // Matches the recorded step against the stage names first. A step that is neither a stage nor
    // "load" comes back unchanged, so the banner still names something.
    for (const pipeline::PipelineStage stage : pipeline::PipelineStages::allCases()) {
        if (pipeline::PipelineStages::stepName(stage) == step)
            return pipeline::PipelineStages::label(stage);
    }
    if (step == u"load"_s)
        return panelText("Read the cut", "Failure banner: the proposed cut could not be read");
    return step;
}

} // namespace

JobsPanelModel::JobsPanelModel(QObject *parent)
    : QObject(parent), m_progress(new JobsProgressSection(this)), m_vision(new JobsVisionSection(this))
{
    // tick() calls this clock without checking it, so it must hold a function from the start and
    // setClock() must not be given an empty one.
    m_now = [] { return QDateTime::currentDateTimeUtc(); };
    // Connected in the constructor, ahead of any outside listener. Qt runs direct connections in
    // the order they were made, so the sections are up to date before a view reacts to the same
    // signal.
    connect(this, &JobsPanelModel::changed, this, &JobsPanelModel::refreshSections);
    refreshSections();
}

JobsPanelModel::~JobsPanelModel() = default;

void JobsPanelModel::setQueue(AutoCutQueue *queue)
{
    if (!support::replaceModel(this, m_queue, queue))
        return;
    if (m_queue) {
        // A change in the set of runs can give the project another run, so it goes through
        // rewire(); a change of state within the runs only needs a new evaluation.
        connect(m_queue, &AutoCutQueue::runsChanged, this, &JobsPanelModel::rewire);
        connect(m_queue, &AutoCutQueue::runStatesChanged, this, &JobsPanelModel::changed);
    }
    rewire();
}

void JobsPanelModel::setSettings(preferences::Settings *settings)
{
    if (m_settings == settings)
        return;
    // The panel listens to the settings' automatic-cut section, so that is what it leaves.
    if (m_settings)
        disconnect(m_settings->autoCut(), nullptr, this, nullptr);
    m_settings = settings;
    if (m_settings) {
        connect(m_settings->autoCut(), &preferences::AutoCutPreferences::autoCutAutoApproveChanged, this,
                &JobsPanelModel::changed);
        connect(m_settings->autoCut(), &preferences::AutoCutPreferences::autoCutGradeChanged, this,
                &JobsPanelModel::changed);
        connect(m_settings->autoCut(), &preferences::AutoCutPreferences::autoCutOnImportChanged, this,
                &JobsPanelModel::changed);
    }
    Q_EMIT changed();
}

void JobsPanelModel::setProject(const std::optional<project::Project> &project)
{
    // Kept even when the id is unchanged, so enqueue() falls back on the newest row of the same
    // project.
    m_handedOver = project;
    const project::ProjectId id = project ? project->id() : project::ProjectId();
    if (m_projectID == id)
        return;
    m_projectID = id;
    // The hint's on-screen memory belongs to the previous project and must not keep the hint
    // visible for the next one.
    m_showsAutoStartHint = false;
    rewire();
}

void JobsPanelModel::rewire()
{
    AutoCutRun *current = run();
    // The queue may report a change that leaves this project's run in place; its connections then
    // stay as they are, while the values below are still refreshed.
    if (m_wiredRun != current) {
        // Dropping the stored connections one by one leaves this object's connections to the queue
        // and the settings alone.
        for (const QMetaObject::Connection &connection : std::as_const(m_runConnections))
            disconnect(connection);
        m_runConnections.clear();
        m_wiredRun = current;
        if (current) {
            m_runConnections << connect(current, &AutoCutRun::phaseChanged, this, &JobsPanelModel::changed)
                             << connect(current, &AutoCutRun::visionCheckNoticeChanged, this,
                                        &JobsPanelModel::changed)
                             << connect(current, &AutoCutRun::coordinatorChanged, this,
                                        &JobsPanelModel::changed);
            pipeline::JobManager *manager = current->jobManager();
            // These signals share one signature, so their member pointers fit in one list.
            for (auto signal :
                 {&pipeline::JobManager::statusChanged, &pipeline::JobManager::currentStageChanged,
                  &pipeline::JobManager::overallPctChanged, &pipeline::JobManager::warningsChanged}) {
                m_runConnections << connect(manager, signal, this, &JobsPanelModel::changed);
            }
        }
    }
    // Recomputed before changed() goes out, so listeners do not see the previous run's progress
    // lines beside the new run's state.
    tick();
    Q_EMIT changed();
}

QString JobsPanelModel::sourceFileName() const
{
    return QFileInfo(sourcePath()).fileName();
}

AutoCutRun *JobsPanelModel::run() const
{
    return m_queue && !m_projectID.isEmpty() ? m_queue->runFor(m_projectID) : nullptr;
}

bool JobsPanelModel::hasUnfinishedRun() const
{
    const AutoCutRun *current = run();
    return current && !current->isFinished();
}

bool JobsPanelModel::showsAutoStartHint() const
{
    const AutoCutRun *current = run();
    // Needs an unfinished run started by an import while that setting is still on. The last
    // condition shows the hint the first time, and keeps it visible in this panel after the stored
    // "shown" flag has been set.
    return current && current->startedByImport() && !current->isFinished() && m_settings &&
           m_settings->autoCut()->autoCutOnImport() &&
           (m_showsAutoStartHint || !m_settings->autoCut()->autoCutOnImportHintShown());
}

void JobsPanelModel::shown()
{
    if (m_speechModelProbed)
        return;
    // Set before the probe starts, so showing the panel again while the first probe is still
    // running does not start a second one.
    m_speechModelProbed = true;
    support::detach(probeSpeechModel(m_speechModelProbe));
}

QCoro::Task<> JobsPanelModel::probeSpeechModel(SpeechModelProbe probe)
{
    // Taken before the wait, because the panel may be destroyed while the probe runs. After the
    // wait no member may be touched until the guard has been asked.
    const execution::RunGuard panel = execution::RunGuard::of(this);
    if (!probe) {
        probe = [] {
            return SpeechModelNotice::isModelCached(SpeechModelNotice::processEnvironment(),
                                                    QDir::homePath());
        };
    }
    // Listing the cache may wait on a slow disk: never on the GUI thread.
    const bool cached = co_await QtConcurrent::run(std::move(probe));
    if (!panel.still())
        co_return;
    m_speechModelCached = cached;
    // Only the speech model line depends on this answer, so the once-a-second part is refreshed
    // and changed() is not needed.
    tick();
}

void JobsPanelModel::autoStartHintShown()
{
    if (!showsAutoStartHint() || !m_settings)
        return;
    // Must come before the stored flag is written: from that moment showsAutoStartHint() rests on
    // this member alone, and the hint would vanish as soon as it appeared.
    m_showsAutoStartHint = true;
    m_settings->autoCut()->setAutoCutOnImportHintShown(true);
    Q_EMIT changed();
}

QString JobsPanelModel::autoCutSubtitle() const
{
    if (m_settings && m_settings->autoCut()->autoCutAutoApprove())
        return panelText("Cuts, approves and exports automatically, without a stop.",
                         "Auto-cut subtitle, auto-approve on");
    return panelText("Cuts automatically and stops at approval. You approve.",
                     "Auto-cut subtitle, approval gate on");
}

QString JobsPanelModel::cutAutomaticallyHint() const
{
    if (m_settings && m_settings->autoCut()->autoCutAutoApprove())
        return panelText("Cuts automatically and runs through to export.");
    return panelText("Cuts automatically and stops at approval. You approve.");
}

bool JobsPanelModel::approveBeforeExport() const
{
    // The inverse of the auto-approve setting. Without settings it reads true, so the panel shows
    // the approval stop.
    return !(m_settings && m_settings->autoCut()->autoCutAutoApprove());
}

void JobsPanelModel::setApproveBeforeExport(bool on)
{
    // Turning the switch on stores auto-approve as false. No changed() is sent here; it follows
    // from the settings' own signal, connected in setSettings().
    if (m_settings)
        m_settings->autoCut()->setAutoCutAutoApprove(!on);
}

QStringList JobsPanelModel::cutLevelTitles()
{
    QStringList titles;
    for (const enums::CutLevel::Level level : enums::CutLevel::presets())
        titles.append(enums::CutLevel::label(level));
    return titles;
}

int JobsPanelModel::cutLevel() const
{
    const enums::CutLevel::Level level =
        m_settings ? m_settings->autoCut()->autoCutGrade() : enums::CutLevel::recommended;
    // The position in the presets, not the level's own value. A stored level outside the presets
    // gives -1, so no entry is selected.
    return int(enums::CutLevel::presets().indexOf(level));
}

void JobsPanelModel::setCutLevel(int level)
{
    const QList<enums::CutLevel::Level> levels = enums::CutLevel::presets();
    // An index outside the presets is ignored, as is any change while a run is unfinished,
    // matching cutLevelEnabled().
    if (!m_settings || level < 0 || level >= levels.size() || hasUnfinishedRun())
        return;
    m_settings->autoCut()->setAutoCutGrade(levels.at(level));
}

QString JobsPanelModel::primaryLabel() const
{
    return hasUnfinishedRun() ? panelText("Cancel") : JobsPrimaryControl::resolve().label;
}

QString JobsPanelModel::primarySymbol() const
{
    return hasUnfinishedRun() ? u"stop.fill"_s : JobsPrimaryControl::resolve().systemImage;
}

void JobsPanelModel::refreshSections()
{
    const AutoCutRun *current = run();
    auto line = JobsVisionSection::Line::None;
    QString text;
    QString fixLabel;
    // The judge's note is shown when the run has no vision notice, and may stay after the run has
    // finished. A notice is shown only while the run is unfinished, so a finished run that still
    // carries one shows neither line.
    if (current && !current->visionCheckNotice() && current->visionJudge() &&
        current->visionJudge()->runNote()) {
        line = JobsVisionSection::Line::RunNote;
        text = *current->visionJudge()->runNote();
    } else if (current && !current->isFinished() && current->visionCheckNotice()) {
        line = JobsVisionSection::Line::Notice;
        text = current->visionCheckNotice()->reason;
        fixLabel = current->visionCheckNotice()->fix.label();
    }
    // All three are set on each pass, empty ones included, so a text from an earlier state cannot
    // linger.
    m_vision->setLine(line);
    m_vision->setText(text);
    m_vision->setFixLabel(fixLabel);

    const pipeline::JobManager *manager = current ? current->jobManager() : nullptr;
    const std::optional<pipeline::PipelineStage> stage = manager ? manager->currentStage() : std::nullopt;
    m_progress->setStageTitle(stage ? pipeline::PipelineStages::label(*stage)
                                    : panelText("Preparing…", "Fallback stage label"));
    const double overall = manager ? manager->overallPct() : 0;
    m_progress->setOverallPct(overall);
    m_progress->setPercentText(percentText(overall));
}

JobsPanelModel::StatusKind JobsPanelModel::statusKind() const
{
    const AutoCutRun *current = run();
    if (!current)
        return StatusKind::Idle;
    switch (current->phaseValue().kind) {
    case AutoCutRun::Phase::Kind::queued:
    case AutoCutRun::Phase::Kind::blocked:
        return StatusKind::Waiting;
    case AutoCutRun::Phase::Kind::proposing:
        // The proposing phase alone is not enough for the progress block: the job manager must be
        // running too. Until it starts, and once it has stopped but the phase has not moved on,
        // the idle state is shown.
        return current->jobManager()->statusKind() == pipeline::JobManager::StatusKind::Running
                   ? StatusKind::Progress
                   : StatusKind::Idle;
    case AutoCutRun::Phase::Kind::coordinating:
        return StatusKind::Coordinating;
    case AutoCutRun::Phase::Kind::finished:
        // A finished run whose ending has no banner falls back to the idle hint.
        return banner() ? StatusKind::Banner : StatusKind::Idle;
    }
    return StatusKind::Idle;
}

std::optional<AutoCutWaitingCard> JobsPanelModel::waitingCard() const
{
    const AutoCutRun *current = run();
    if (!current)
        return std::nullopt;
    const AutoCutRun::Phase &phase = current->phaseValue();
    // A queued run has just its place in the queue as title; the reason and the fix belong to a
    // blocked run.
    if (phase.kind == AutoCutRun::Phase::Kind::queued)
        return AutoCutWaitingCard{AutoCutQueue::Copy::queued(phase.position), std::nullopt, std::nullopt};
    if (phase.kind == AutoCutRun::Phase::Kind::blocked) {
        return AutoCutWaitingCard{panelText("The cut starts as soon as this is done",
                                            "Auto-cut queue: title above the reason a run waits for"),
                                  phase.reason, phase.fix};
    }
    return std::nullopt;
}

QVariantMap JobsPanelModel::waitingCardValue() const
{
    // Every key is always there, so a hidden card binds to empty values.
    const AutoCutWaitingCard card = waitingCard().value_or(AutoCutWaitingCard{});
    const bool download = card.fix && card.fix->kind() == readiness::FixAction::Kind::downloadSpeechModel;
    // Separate hasReason and hasFix flags let the view tell an absent value from an empty text.
    return {
        {u"title"_s, card.title},
        {u"hasReason"_s, card.reason.has_value()},
        {u"reason"_s, card.reason.value_or(QString())},
        {u"hasFix"_s, card.fix.has_value()},
        {u"fixLabel"_s, card.fix ? card.fix->label() : QString()},
        {u"downloadsSpeechModel"_s, download},
        {u"downloadTitle"_s, readiness::ReadinessCopy::speechModelSheetTitle()},
        {u"downloadBody"_s, readiness::ReadinessCopy::speechModelSheetBody()},
    };
}

StatusBanner JobsPanelModel::succeededBanner(const std::optional<QString> &edl)
{
    StatusBanner banner;
    banner.systemImage = u"checkmark.seal.fill"_s;
    banner.tint = StatusBanner::Tint::Accent;
    banner.title = panelText("Cut suggested", "Success banner title");
    // With a path, the detail joins the cut's file name and the last part of the path:
    // "/a/b/take.json" adds "take.json". Without one, a plain sentence is shown and the
    // fixed-width flag keeps its default.
    if (edl) {
        banner.detail =
            support::EditFolder::name(support::EditFile::cut) + u" · "_s + QFileInfo(*edl).fileName();
        banner.mono = true;
    } else {
        banner.detail = panelText("%1 was written.", "Success banner detail; %1 is the cut's file name")
                            .arg(support::EditFolder::name(support::EditFile::cut));
    }
    return banner;
}

StatusBanner JobsPanelModel::failedBanner(pipeline::PipelineStage stage, const execution::EngineError &error)
{
    const execution::EngineFailurePresentation presentation =
        error.presentation(execution::EngineFailureContext::AutoCut, true);
    StatusBanner banner;
    banner.systemImage = u"exclamationmark.triangle.fill"_s;
    banner.tint = StatusBanner::Tint::Destructive;
    banner.title =
        panelText("Error in “%1”", "Failure banner title").arg(pipeline::PipelineStages::label(stage));
    // The advice on what to do next goes into the visible detail, the engine's own detail into the
    // code field.
    banner.detail = presentation.nextStep;
    banner.code = presentation.detail;
    return banner;
}

StatusBanner JobsPanelModel::failedOutcomeBanner(const QString &step, const QString &message,
                                                 const QString &stepLabel)
{
    StatusBanner banner;
    banner.systemImage = u"exclamationmark.triangle.fill"_s;
    banner.tint = StatusBanner::Tint::Destructive;
    // A label carried by the outcome wins; the lookup by step name serves outcomes that have none.
    banner.title = panelText("Error in “%1”", "Failure banner title")
                       .arg(stepLabel.isEmpty() ? outcomeStepLabel(step) : stepLabel);
    banner.detail = execution::EngineFailurePresentation::retryStep(execution::EngineFailureContext::AutoCut,
                                                                    !message.isEmpty());
    // Without a message the code stays unset, which bannerValue() passes on as an empty string.
    if (!message.isEmpty())
        banner.code = message;
    return banner;
}

StatusBanner JobsPanelModel::cancelledBanner()
{
    StatusBanner banner;
    banner.systemImage = u"xmark.circle.fill"_s;
    banner.tint = StatusBanner::Tint::Secondary;
    banner.title = panelText("Canceled", "Canceled banner title");
    banner.detail = panelText("No half-finished artifact was kept.", "Cancelled banner detail");
    return banner;
}

std::optional<StatusBanner> JobsPanelModel::banner() const
{
    const AutoCutRun *current = run();
    if (!current || !current->isFinished())
        return std::nullopt;
    const pipeline::JobManager::Status &status = current->jobManager()->status();
    // The job manager's own ending is looked at first; the run's outcome is consulted when the
    // manager is idle or still marked as running.
    switch (status.kind()) {
    case pipeline::JobManager::StatusKind::Succeeded:
        return succeededBanner(status.edl());
    case pipeline::JobManager::StatusKind::Failed:
        // Both values are optional. The fallbacks, the Transcribe stage and an app refusal for
        // "propose", make sure a failed status still yields a complete banner.
        return failedBanner(
            status.failedStage().value_or(pipeline::PipelineStage::Transcribe),
            status.error().value_or(execution::EngineError::appRefusal(u"propose"_s, QString())));
    case pipeline::JobManager::StatusKind::Cancelled:
        return cancelledBanner();
    case pipeline::JobManager::StatusKind::Idle:
    case pipeline::JobManager::StatusKind::Running:
        break;
    }
    const AutoCutRun::Outcome &outcome = current->phaseValue().outcome;
    if (outcome.kind == AutoCutRun::Outcome::Kind::cancelled)
        return cancelledBanner();
    // A run that failed after the proposal (or before it could start one) is a failure too, not
    // the idle hint: the user must see that the cut did not happen.
    if (outcome.kind == AutoCutRun::Outcome::Kind::failed)
        return failedOutcomeBanner(outcome.step, outcome.message, outcome.stepLabel);
    return std::nullopt;
}

QVariantMap JobsPanelModel::bannerValue() const
{
    // A default banner stands in when there is none, so the map has the same keys either way. The
    // view should decide by statusKind, not by whether the map is empty.
    const StatusBanner shownBanner = banner().value_or(StatusBanner{});
    const StatusBanner *shown = &shownBanner;
    return {{u"systemImage"_s, shown->systemImage},
            {u"tint"_s, static_cast<int>(shown->tint)},
            {u"title"_s, shown->title},
            {u"detail"_s, shown->detail},
            {u"mono"_s, shown->mono},
            {u"code"_s, shown->code.value_or(QString())}};
}

QString JobsPanelModel::percentText(double value)
{
    // For example 42.5 becomes 43 and 42.4 becomes 42, so 99.5 already reads as 100. The no-break
    // space keeps number and sign on one line.
    return QString::number(static_cast<long long>(std::round(value))) + QChar(0x00A0) + u'%';
}

QStringList JobsPanelModel::warningLines() const
{
    const AutoCutRun *current = run();
    if (!current)
        return {};
    QStringList lines;
    for (const pipeline::JobManager::StageWarning &warning : current->jobManager()->warnings())
        lines.append(pipeline::PipelineStages::label(warning.stage) + u": "_s + warning.text);
    return lines;
}

QString JobsPanelModel::idleHint()
{
    return panelText("Runs the four steps Transcribe → Clean → Prepare → Suggest cut. Your source footage "
                     "stays untouched.");
}

void JobsPanelModel::tick()
{
    const AutoCutRun *current = run();
    QString speech;
    QString engine;
    QString raw;
    // The three texts start empty and are filled only while a proposal is in progress; in any
    // other state the setters at the end clear the old lines.
    if (current && statusKind() == StatusKind::Progress) {
        const pipeline::JobManager *manager = current->jobManager();
        // One moment is used for both the activity and the phase rows, so their times agree within
        // a tick.
        const QDateTime at = m_now();
        const execution::ProgressActivity activity = manager->activity(at);
        m_progress->phaseRows()->setRows(manager->phaseRows(at));
        // What the job manager learned about the model during this stage takes precedence; the
        // panel's own probe fills in when it has no answer.
        if (SpeechModelNotice::statusLineVisible(manager->currentStage(),
                                                 manager->currentStageEngineMessage()))
            speech = SpeechModelNotice::statusLine(
                manager->currentStageModelCached().value_or(m_speechModelCached));
        engine = execution::ProgressStallDetector::engineMessageLine(manager->stageMessage(), activity)
                     .value_or(QString());
        // The raw output line is reserved for a stalled stage.
        if (activity.isStalled())
            raw = manager->currentStageRawLine().value_or(QString());
    } else {
        m_progress->phaseRows()->setRows({});
    }
    m_progress->setSpeechModelLine(speech);
    m_progress->setEngineMessageLine(engine);
    m_progress->setRawLine(raw);
}

void JobsPanelModel::enqueue(AutoCutRun::Mode mode)
{
    if (!m_queue || m_projectID.isEmpty())
        return;
    // Without a library row the run starts from the row handed over; the queue refreshes the
    // source from the sidecar before it starts.
    std::optional<project::Project> listed = m_lookup ? m_lookup(m_projectID) : std::nullopt;
    // The library's row is preferred because it is the current one. If neither source has a row,
    // nothing is enqueued.
    if (!listed)
        listed = m_handedOver;
    if (listed)
        m_queue->enqueue(*listed, mode, false, true);
}

void JobsPanelModel::cutAutomatically()
{
    enqueue(AutoCutRun::Mode::autoCut);
}

void JobsPanelModel::suggestCut()
{
    enqueue(AutoCutRun::Mode::proposeOnly);
}

void JobsPanelModel::cancel()
{
    if (m_queue)
        m_queue->cancel(m_projectID);
}

void JobsPanelModel::perform(const readiness::FixAction &fix)
{
    // The consent is stored before the handler runs, so a handler that starts the download already
    // finds it given.
    if (fix.kind() == readiness::FixAction::Kind::downloadSpeechModel && m_settings)
        m_settings->voice()->setSpeechModelDownloadAcknowledged(true);
    if (m_fixHandler)
        m_fixHandler(fix);
    // Comes last, so the queue looks at its waiting runs after the fix was handed over. It also
    // happens when no handler is set.
    if (m_queue)
        m_queue->pump();
}

void JobsPanelModel::performWaitingFix()
{
    // The card is a local copy, so the fix passed on stays valid even if the handler or the pump
    // moves the run to another phase.
    const std::optional<AutoCutWaitingCard> card = waitingCard();
    if (card && card->fix)
        perform(*card->fix);
}

void JobsPanelModel::performVisionFix()
{
    const AutoCutRun *current = run();
    if (current && current->visionCheckNotice())
        perform(current->visionCheckNotice()->fix);
}

void JobsPanelModel::dontCutNewVideosAutomatically()
{
    // Changes the setting for later imports and leaves the current run going. The hint disappears
    // too, since showsAutoStartHint() requires this setting to be on.
    if (m_settings)
        m_settings->autoCut()->setAutoCutOnImport(false);
}

} // namespace lumvarde::autocut

#include "moc_JobsPanelModel.cpp"
