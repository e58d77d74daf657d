/*
 * Takes projects through an automatic cut in one shared slot. enqueue() stores a run in m_runs and
 * m_order, and pump() checks the gates of each waiting run and starts the first clear one once the
 * slot is free. A started run goes through claimAndDrive(), drive() and, unless it only proposes,
 * coordinate(), and ends in finish(). The slot and the write claim on the edit folder come back
 * when the run's jobs have stopped, which calls pump() again. No run starts before attach() has
 * supplied the readiness gates.
 */
#include "autocut/AutoCutQueue.h"
#include "project/CutDocument.h"

#include "readiness/ReadinessCopy.h"
#include "readiness/ReadinessModel.h"

#include "assistant/BrainProvider.h"
#include "autocut/AutoCutCoordinator.h"
#include "autocut/RunCoordination.h"
#include "cut/ApproveModel.h"
#include "execution/MediaDuration.h"
#include "export/ExportModel.h"
#include "pipeline/EngineClientPipelineSteps.h"
#include "pipeline/JobManager.h"
#include "pipeline/PipelineFactorStore.h"
#include "project/EDL.h"
#include "project/RedactionWarningLedger.h"
#include "project/SourceRelinkService.h"
#include "support/Detach.h"
#include "support/EditFolder.h"
#include "support/Log.h"
#include "support/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJSEngine>
#include <QMetaMethod>
#include <QStorageInfo>
#include <QTimer>

#include <QCoroTimer>

using namespace Qt::StringLiterals;

namespace lumvarde::autocut {

namespace {

// 1024 × 1024 × 1024 bytes. defaultDiskSpace() asks for this much on top of the size of the
// source.
constexpr qint64 oneGiB = 1'073'741'824;

} // namespace

// --- The queue -------------------------------------------------------------------------------

AutoCutQueue::AutoCutQueue(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    // Q_ASSERT is compiled out of release builds, so supplying these collaborators is a
    // precondition for the caller. Other empty functions get a default below, while reload,
    // makeBrainProvider and makeVisionFallback may stay empty and are tested where they are used.
    Q_ASSERT(m_deps.settings);
    if (!m_deps.now)
        m_deps.now = [] { return QDateTime::currentDateTimeUtc(); };
    Q_ASSERT(m_deps.makeEngine);
    Q_ASSERT(m_deps.models.registry && m_deps.models.factors && m_deps.models.projectStore &&
             m_deps.makeModels);
    // How long a finished run may go on reporting a running job before armStopCap() frees its slot
    // by force: ten seconds unless the caller supplies another wait.
    if (!m_deps.stopCapWait)
        m_deps.stopCapWait = []() -> QCoro::Task<> { co_await QCoro::sleepFor(std::chrono::seconds(10)); };
    if (!m_deps.diskSpace)
        m_deps.diskSpace = &AutoCutQueue::defaultDiskSpace;
    // The channel is read at each call, so connecting during a run is noticed. An unset and an
    // empty channel both count as not connected. The lambda keeps the raw settings pointer, which
    // therefore has to outlive the queue and whoever was given a copy of the function.
    if (!m_deps.isYouTubeConnected) {
        preferences::Settings *settings = m_deps.settings;
        m_deps.isYouTubeConnected = [settings] {
            const std::optional<QString> channel = settings->publishing()->youtubeConnectedChannel();
            return channel && !channel->isEmpty();
        };
    }
    if (!m_deps.makePipelineSteps) {
        m_deps.makePipelineSteps =
            [](const execution::EngineClient &engine) -> std::shared_ptr<pipeline::PipelineStepLauncher> {
            return std::make_shared<pipeline::EngineClientPipelineSteps>(engine);
        };
    }
    if (!m_deps.probeDuration)
        m_deps.probeDuration = [](QString path) {
            return execution::MediaDuration::seconds(std::move(path));
        };
}

// A suspended coroutine can hold a run beyond the queue's life, and the relay timers are children
// of the run, not of the queue. Their watches are therefore dropped by hand, for the current runs
// and for the replaced ones.
AutoCutQueue::~AutoCutQueue()
{
    for (const auto &run : std::as_const(m_runs))
        run->dropSlotWatch();
    for (const auto &run : std::as_const(m_retiring))
        run->dropSlotWatch();
}

// Names every unfinished run in the order of enqueueing, including the one at work. finish() takes
// a project out of m_order, so a project enqueued again moves to the end.
QStringList AutoCutQueue::waitingDisplayNames() const
{
    QStringList names;
    for (const project::ProjectId &projectID : m_order) {
        const std::shared_ptr<AutoCutRun> run = m_runs.value(projectID);
        if (!run)
            continue;
        if (!run->isFinished())
            names << run->project().state.displayName;
    }
    return names;
}

QStringList AutoCutQueue::withCutDisplayNames() const
{
    QStringList names;
    for (const project::ProjectId &projectID : m_order) {
        const std::shared_ptr<AutoCutRun> run = m_runs.value(projectID);
        if (!run || run->isFinished())
            continue;
        // A run reaches coordinating either because start() found a cut file or because its
        // proposal succeeded. That phase therefore counts as having a cut even while the run's
        // copy of the project state still has hasEDL false.
        if (run->phaseValue().kind == Phase::Kind::coordinating || run->project().state.hasEDL)
            names << run->project().state.displayName;
    }
    return names;
}

AutoCutRun *AutoCutQueue::run(const project::ProjectId &projectID) const
{
    const auto found = m_runs.constFind(projectID);
    return found == m_runs.cend() ? nullptr : found->get();
}

// The variant for QML. A QObject without a parent that is returned to the JavaScript engine would
// become the engine's to collect, yet the run belongs to the shared pointers here, so C++
// ownership is set explicitly before it is handed out.
AutoCutRun *AutoCutQueue::runFor(const project::ProjectId &projectID) const
{
    AutoCutRun *found = run(projectID);
    if (found)
        QJSEngine::setObjectOwnership(found, QJSEngine::CppOwnership);
    return found;
}

// Returns false and changes nothing while the project has an unfinished run. A finished run is
// replaced, so a project has at most one entry in m_runs.
bool AutoCutQueue::enqueue(const project::Project &project, Mode mode, bool startedByImport,
                           bool allowsAutoApprove, std::function<QStringList()> externalWarnings,
                           std::function<std::optional<execution::EngineRunNotices>()> externalRunNotices)
{
    const project::ProjectId id = project.id();
    if (const AutoCutRun *existing = run(id); existing && !existing->isFinished())
        return false;

    execution::EngineClient engine = m_deps.makeEngine();
    // The last reference can go away inside one of the run's own signals. Deleting through
    // deleteLater() lets that call return before the object is destroyed.
    std::shared_ptr<AutoCutRun> made(new AutoCutRun(project, mode, engine, m_deps.makePipelineSteps(engine),
                                                    *m_deps.models.factors, m_deps.now,
                                                    *m_deps.models.registry),
                                     [](AutoCutRun *run) { run->deleteLater(); });
    made->m_startedByImport = startedByImport;
    // Automatic approval needs both the caller's permission and the preference. This value and the
    // judge skip are fixed here, and coordinate() combines them with the preference of that
    // moment: switching one off while the run waits takes effect, switching it on does not.
    made->m_autoApprove = allowsAutoApprove && m_deps.settings->autoCut()->autoCutAutoApprove();
    made->m_skipsJudge = m_deps.settings->autoCut()->autoCutSkipJudge();
    made->m_grade = m_deps.settings->autoCut()->autoCutGrade();
    made->m_enqueuedAt = m_deps.now();
    made->m_callerWarnings = externalWarnings ? std::move(externalWarnings) : [] { return QStringList(); };
    made->m_callerRunNotices = std::move(externalRunNotices);
    made->m_phase = Phase::queued(1);
    // Proposing ends before the judge would have its turn, so a run that only proposes carries no
    // notice about the vision check.
    if (mode == Mode::autoCut)
        made->m_visionCheckNotice = enqueueNotice(*made);
    connect(made.get(), &AutoCutRun::phaseChanged, this, &AutoCutQueue::runStatesChanged);
    connect(made.get(), &AutoCutRun::liveStageChanged, this, &AutoCutQueue::runStatesChanged);

    // A finished run can still have a job that is stopping. Replacing its map entry would hide
    // that job from slotTaken() and let another cut start beside it, so the old run stays in
    // m_retiring until freeSlotWhenStopped() releases it.
    if (const auto old = m_runs.constFind(id); old != m_runs.cend() && !(*old)->m_slotReleased)
        m_retiring.append(*old);
    m_runs.insert(id, made);
    m_order.append(id);
    Q_EMIT runsChanged();
    Q_EMIT runStatesChanged();
    // Before attach() this returns at once, and the run keeps the provisional place 1 it was given
    // above.
    pump();
    return true;
}

void AutoCutQueue::cancel(const project::ProjectId &projectID)
{
    const std::shared_ptr<AutoCutRun> found = m_runs.value(projectID);
    if (!found || found->isFinished())
        return;
    switch (found->m_phase.kind) {
    // A waiting run has no coroutine that would notice a cancelled chain, so it is finished right
    // here.
    case Phase::Kind::queued:
    case Phase::Kind::blocked:
        finish(found, Outcome::of(Outcome::Kind::cancelled));
        return;
    case Phase::Kind::proposing:
    case Phase::Kind::coordinating:
        // The proposal and the coordinator were handed the chain's cancel handle: they stop
        // their own steps. The drive notices at its next look and finishes the run.
        found->m_chain->cancel();
        return;
    case Phase::Kind::finished:
        return;
    }
}

// The slot belongs to a run that proposes or coordinates, and also to a finished one whose models
// still report a job. Replaced runs count as well, since their jobs go on after they have left
// m_runs.
bool AutoCutQueue::slotTaken() const
{
    QList<std::shared_ptr<AutoCutRun>> all = m_runs.values();
    all += m_retiring;
    for (const auto &run : std::as_const(all)) {
        const Phase::Kind kind = run->m_phase.kind;
        if (kind == Phase::Kind::proposing || kind == Phase::Kind::coordinating)
            return true;
        // armStopCap() has given up on this run's jobs. What they still report must not hold up
        // the queue any longer.
        if (run->m_slotForcedFree)
            continue;
        const QList<support::JobBearingSurfaceModel *> models = run->ownedJobModels();
        for (support::JobBearingSurfaceModel *model : models) {
            if (model->hasRunningJob())
                return true;
        }
    }
    return false;
}

// From here on pump() neither starts nor checks a waiting run. The run at work is not stopped by
// this.
void AutoCutQueue::holdForQuit()
{
    m_heldForQuit = true;
}

// Passes over the waiting runs in order, checks their gates afresh and gives out the slot and the
// places in line. With A, B and C waiting and B blocked, a free slot starts A and gives C place 1;
// a taken slot gives A place 1 and C place 2. Blocked runs use up no place, so a clear run
// overtakes them.
void AutoCutQueue::pump()
{
    if (!m_gates || m_heldForQuit)
        return;
    bool taken = slotTaken();
    int place = 0;
    // Starting a run or setting its phase emits signals, and a handler may enqueue or cancel,
    // which changes m_order. The loop walks a copy and looks each run up again, so an entry that
    // has gone is skipped.
    const QList<project::ProjectId> order = m_order;
    for (const project::ProjectId &id : order) {
        const std::shared_ptr<AutoCutRun> candidate = m_runs.value(id);
        if (!candidate)
            continue;
        const Phase::Kind kind = candidate->m_phase.kind;
        if (kind != Phase::Kind::queued && kind != Phase::Kind::blocked)
            continue;
        const Gate gate = preflight(*candidate);
        if (!gate.clear) {
            candidate->setPhase(Phase::blocked(gate.fix, gate.reason));
            continue;
        }
        if (!taken) {
            start(candidate);
        } else {
            ++place;
            candidate->setPhase(Phase::queued(place));
        }
        // Set after a start as well as for a waiting run, so one pass starts at most one cut.
        taken = true;
    }
}

// --- Gates -----------------------------------------------------------------------------------

void AutoCutQueue::attach(readiness::ReadinessSource *readiness)
{
    // The first source stays for good: a later call, or one with null, is ignored.
    if (m_gates || !readiness)
        return;
    m_readiness = readiness;
    // The gates may be asked after the source has been destroyed. They then answer "checking",
    // which does not block on the engine and leaves the speech model to the download consent, as
    // preflight() shows.
    QPointer<readiness::ReadinessSource> model(readiness);
    const auto read = [model](readiness::ReadinessCheck check) {
        return
            [model, check] { return model ? model->status(check) : readiness::ReadinessStatus::checking(); };
    };
    m_gates = Gates{read(readiness::ReadinessCheck::engine), read(readiness::ReadinessCheck::speechModel),
                    read(readiness::ReadinessCheck::assistant)};
    watchGates();
    pump();
}

void AutoCutQueue::watchGates()
{
    // A change of the engine or speech-model readiness, or of the download consent, re-evaluates
    // the waiting runs once the change has settled; the assistant alone does not.
    const auto schedule = [this] {
        // Several changes in one turn of the event loop share a single pass: if the engine and the
        // speech model both change, the first schedules pump() and the second finds the flag set.
        // The flag is cleared before pump() so that changes made during the pass can schedule
        // another.
        if (m_pumpScheduled)
            return;
        m_pumpScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_pumpScheduled = false;
            if (m_gates)
                pump();
        });
    };
    connect(m_readiness, &readiness::ReadinessSource::statusChanged, this,
            [this, schedule](readiness::ReadinessCheck check) {
                if (check != readiness::ReadinessCheck::assistant)
                    schedule();
                else
                    refreshVisionCheckNotices();
            });
    connect(m_deps.settings->voice(), &preferences::VoicePreferences::speechModelDownloadAcknowledgedChanged,
            this, schedule);
    // Allowing frames, or the assistant becoming ready, answers a notice at once: its row and fix
    // must not stay on screen until the next run.
    preferences::AssistantPreferences *assistant = m_deps.settings->assistant();
    connect(assistant, &preferences::AssistantPreferences::copilotSendsFramesChanged, this,
            &AutoCutQueue::refreshVisionCheckNotices);
    connect(assistant, &preferences::AssistantPreferences::copilotCloudConsentChanged, this,
            &AutoCutQueue::refreshVisionCheckNotices);
    connect(assistant, &preferences::AssistantPreferences::brainProviderChanged, this,
            &AutoCutQueue::refreshVisionCheckNotices);
}

void AutoCutQueue::refreshVisionCheckNotices()
{
    // Only a notice that stands is brought up to date: a run that never had one (the judge ran, or
    // another assistant took its place) gets none now.
    for (const std::shared_ptr<AutoCutRun> &run : std::as_const(m_runs)) {
        if (!run->visionCheckNotice())
            continue;
        // A waiting run may still get another assistant when it starts, so it takes the wording of
        // enqueueNotice(). For a run at work or finished that choice is past, and it gets the
        // plain verdict.
        const Phase::Kind kind = run->m_phase.kind;
        const bool waiting = kind == Phase::Kind::queued || kind == Phase::Kind::blocked;
        run->setVisionCheckNotice(waiting ? enqueueNotice(*run) : visionCheckNotice(*run, nullptr));
    }
}

// A run that only proposes makes a new cut even over an existing one; an automatic cut proposes
// just when the cut file is missing. The disk is asked rather than hasEDL, because the run holds a
// copy of the project from the time it was enqueued. preflight() and start() each ask anew.
bool AutoCutQueue::needsPropose(const AutoCutRun &run) const
{
    if (run.m_mode == Mode::proposeOnly)
        return true;
    return !QFileInfo::exists(support::EditFolder(run.m_project.editDirPath()).cut());
}

// The source may have been relinked while the run waited, so the state recorded in the edit folder
// replaces the run's older copy. Path, bookmark and identity move together: a new path with the
// old identity would make preflight() treat the right video as missing. Without a recorded state
// the copy stays as it is.
void AutoCutQueue::adoptRecordedSource(AutoCutRun &run)
{
    const std::optional<project::ProjectState> recorded =
        project::SourceRelinkService::recordedState(run.m_project.editDirPath());
    if (!recorded)
        return;
    project::Project updated = run.m_project;
    updated.state.sourcePath = recorded->sourcePath;
    updated.state.sourceBookmark = recorded->sourceBookmark;
    updated.state.sourceIdentity = recorded->sourceIdentity;
    run.setProject(std::move(updated));
}

// Returns the first obstacle, with its reason and, where there is one, a fix to offer. It runs
// again at each pump(), so a blocked run becomes clear by itself once the obstacle is gone. The
// source is refreshed first because the later checks read its path and identity.
AutoCutQueue::Gate AutoCutQueue::preflight(AutoCutRun &run)
{
    adoptRecordedSource(run);

    const readiness::ReadinessStatus engine = m_gates->engine();
    // Just a needed action holds the run back. An engine that is still being checked does not.
    if (engine.kind() == readiness::ReadinessStatus::Kind::needsAction)
        return {false, engine.fix(), engine.message()};

    // The speech model matters for proposing alone, so a project that already has a cut can go on
    // without it.
    if (needsPropose(run)) {
        const readiness::ReadinessStatus speech = m_gates->speechModel();
        switch (speech.kind()) {
        case readiness::ReadinessStatus::Kind::needsAction:
            return {false, speech.fix(), speech.message()};
        case readiness::ReadinessStatus::Kind::working:
            // There is nothing for the user to do but wait, hence no fix. The next status change
            // of the speech model schedules another pass.
            return {false, std::nullopt, speech.message()};
        case readiness::ReadinessStatus::Kind::checking:
        case readiness::ReadinessStatus::Kind::notApplicable:
            // With no verdict on the model yet, the consent to download it decides: given, the run
            // may start; not given, the user is asked for it first.
            if (!m_deps.settings->voice()->speechModelDownloadAcknowledged()) {
                return {false, readiness::FixAction::downloadSpeechModel(),
                        readiness::ReadinessCopy::speechModelMissing()};
            }
            break;
        case readiness::ReadinessStatus::Kind::ready:
            break;
        }
    }

    const QString source = run.m_project.sourcePath();
    bool present = source.startsWith(u'/') && QFileInfo(source).isFile();
    // Another file at the same path counts as a missing source, since the cut was made for the
    // recorded one. If the current identity can't be read, the file is accepted on its presence
    // alone.
    if (present && run.m_project.state.sourceIdentity) {
        const std::optional<project::SourceIdentity> current = project::SourceRelinkService::identity(source);
        if (current && *current != *run.m_project.state.sourceIdentity)
            present = false;
    }
    if (!present) {
        //: Auto-cut queue: the source file is missing before the cut starts
        return {false, readiness::FixAction::retry(),
                QCoreApplication::translate("AutoCutQueue",
                                            "The video is no longer where it was imported from. "
                                            "Connect its drive or put it back, then check again.")};
    }

    // An empty verdict means the free space is unknown, and that does not block the run.
    const std::optional<DiskVerdict> disk = m_deps.diskSpace(run.m_project);
    if (disk && !disk->enough) {
        return {false, readiness::FixAction::freeDiskSpace(disk->missingBytes),
                readiness::ReadinessCopy::diskShort(disk->volume, disk->missingBytes)};
    }
    return {};
}

// Compares the free space on the volume of the edit folder with the size of the source plus one
// GiB. A 3 GiB source needs 4 GiB; with 2.5 GiB free the verdict is not enough, with 1.5 GiB
// missing. Returns nothing when the volume can't be read.
std::optional<AutoCutQueue::DiskVerdict> AutoCutQueue::defaultDiskSpace(const project::Project &project)
{
    const QStorageInfo volume(QDir::cleanPath(project.editDirPath()));
    if (!volume.isValid() || !volume.isReady())
        return std::nullopt;
    const qint64 available = volume.bytesAvailable();
    if (available < 0)
        return std::nullopt;
    const QFileInfo source(project.sourcePath());
    // A source that is no file adds nothing to the need. preflight() has already turned such a run
    // away before it asks for space.
    const qint64 need = (source.isFile() ? source.size() : 0) + oneGiB;
    DiskVerdict verdict;
    verdict.volume = volume.displayName();
    if (available < need) {
        verdict.enough = false;
        verdict.missingBytes = need - available;
    }
    return verdict;
}

// No notice means that the vision check can run. Otherwise the fix follows the obstacle: a usable
// assistant without permission for frames leads to allowing them, one that needs action brings its
// own message and fix, and any other state leads to setting it up.
std::optional<VisionCheckNotice> AutoCutQueue::visionCheckNotice(const readiness::ReadinessStatus &assistant,
                                                                 bool framesAllowed)
{
    if (readiness::ReadinessModel::assistantIsUsable(assistant)) {
        if (framesAllowed)
            return std::nullopt;
        //: Auto-cut queue: the cut leaves out the vision check because frames are not allowed
        return VisionCheckNotice{
            QCoreApplication::translate("AutoCutQueue", "Runs without the vision check: the assistant may "
                                                        "not receive video frames yet."),
            readiness::FixAction::allowAssistant()};
    }
    if (assistant.is(readiness::ReadinessStatus::Kind::needsAction)) {
        return VisionCheckNotice{Copy::withoutVisionCheck(assistant.message()),
                                 assistant.fix().value_or(readiness::FixAction::setUpAssistant())};
    }
    //: Auto-cut queue: the cut leaves out the vision check because the assistant is not ready
    return VisionCheckNotice{
        QCoreApplication::translate("AutoCutQueue", "Runs without the vision check: the assistant is not "
                                                    "set up yet."),
        readiness::FixAction::setUpAssistant()};
}

std::optional<VisionCheckNotice>
AutoCutQueue::visionCheckNotice(const AutoCutRun &run,
                                const std::shared_ptr<assistant::BrainProvider> &given) const
{
    // A check left out by choice needs no notice. Both the run's fixed choice and the current
    // preference must say so, the same test coordinate() uses to skip the judge; if the preference
    // was switched off meanwhile, the judge is wanted again and its obstacles are worth showing.
    if (run.m_skipsJudge && m_deps.settings->autoCut()->autoCutSkipJudge())
        return std::nullopt;
    std::shared_ptr<assistant::BrainProvider> provider = given;
    // Without a given provider a new one is made, so the answer follows the current selection.
    // With no provider, or one whose destination is unusable, frames count as not allowed.
    if (!provider && m_deps.makeBrainProvider)
        provider = m_deps.makeBrainProvider(run.m_project.id());
    bool framesAllowed = false;
    if (provider) {
        const assistant::AssistantDestination destination = provider->consentDestination();
        if (destination.isUsable()) {
            framesAllowed = m_deps.settings->assistant()->copilotSendsFrames();
            const assistant::BrainEgress egress = provider->egress();
            // An assistant on the device needs just the general permission to send frames. Any
            // other also needs a stored consent for this provider and origin: provider "p" at
            // origin "o" is looked up as "v4|p|o". A consent given for another origin does not
            // match, and the format must stay equal to that of the stored entries.
            if (!egress.isOnDevice()) {
                const QString entry = u"v4|"_s + egress.provider + u'|' + destination.origin;
                framesAllowed =
                    framesAllowed && m_deps.settings->assistant()->copilotCloudConsent().contains(entry);
            }
        }
    }
    const readiness::ReadinessStatus assistant =
        m_gates ? m_gates->assistant() : readiness::ReadinessStatus::checking();
    return visionCheckNotice(assistant, framesAllowed);
}

std::optional<VisionCheckNotice> AutoCutQueue::enqueueNotice(const AutoCutRun &run) const
{
    std::optional<VisionCheckNotice> notice = visionCheckNotice(run, nullptr);
    if (!notice)
        return std::nullopt;
    // Another assistant is considered just when the chosen one is not usable. A usable assistant
    // that lacks permission for frames keeps its own notice, so the user is asked for that
    // permission.
    if (!m_gates || !readiness::ReadinessModel::assistantIsUsable(m_gates->assistant())) {
        const std::shared_ptr<VisionFallback> fallback =
            m_deps.makeVisionFallback ? m_deps.makeVisionFallback(run.m_project.id()) : nullptr;
        // This merely asks whether a fallback is possible; coordinate() resolves it once the run
        // is under way. The reason is replaced, while the fix still points at the chosen
        // assistant.
        if (fallback && fallback->mayFallBack()) {
            //: Auto-cut queue, before the start: the selected assistant is not ready, but another allowed
            //: assistant may receive the frames when the cut starts
            notice->reason = QCoreApplication::translate(
                "AutoCutQueue",
                "The chosen assistant is not ready. Another assistant you allowed may run the "
                "vision check when the cut starts.");
        }
    }
    return notice;
}

// --- Start, finish and the slot ----------------------------------------------------------------

void AutoCutQueue::start(const std::shared_ptr<AutoCutRun> &run)
{
    // Claimed before the phase changes, so whoever reacts to the new phase finds the folder
    // already taken. freeSlotWhenStopped() releases it with the same run id.
    project::EDLWriteGate::claim(run->m_project.editDirPath(), run->m_id);
    run->setPhase(needsPropose(*run) ? Phase::proposing() : Phase::coordinating());
    // The drive begins from the event loop, so a run that ends at once never re-enters pump().
    // A rewrite of the cut that began before the claim (a cut level the user applied) ends first:
    // the claim refuses every later one, and the run's steps start from what it wrote.
    run->m_chain->begin();
    QTimer::singleShot(0, this, [this, run] { support::detach(claimAndDrive(run)); });
}

// The coroutine holds the run by its own shared pointer, so the run survives each wait even if the
// queue drops it. The queue itself is not held: here and in the coroutines below, its members are
// touched after a wait just when queue.still() says so.
QCoro::Task<> AutoCutQueue::claimAndDrive(std::shared_ptr<AutoCutRun> run)
{
    const execution::RunGuard queue = execution::RunGuard::of(this);
    //: the step that holds the cut while the automatic cut rewrites it
    const project::EDLWriteStep step{u"autoCut"_s, AutoCutQueue::tr("the automatic cut")};
    QCoro::Task<std::optional<project::CutLease>> waiting = project::CutRegistry::lease(
        support::EditFolder(run->m_project.editDirPath()), project::CutOwner::run(run->m_id), step);
    std::optional<project::CutLease> lease = co_await std::move(waiting);
    // Waiting was the purpose: once the lease arrives, an earlier rewrite of the cut has ended. It
    // is given back at once, as the claim made in start() goes on keeping other writers out.
    lease.reset();
    if (!queue.still())
        co_return;
    QCoro::Task<> driving = drive(run);
    co_await std::move(driving);
}

// Ends a run once; later calls are ignored, so a cancel and the drive may both arrive here. The
// run leaves the line but stays in m_runs, where its outcome can be read until the project is
// enqueued again.
void AutoCutQueue::finish(const std::shared_ptr<AutoCutRun> &run, Outcome outcome)
{
    if (run->isFinished())
        return;
    // A run cancelled while waiting has not begun its chain, so there is nothing to close. A
    // failure without a message is reported under the name of its step, for example "load".
    if (run->m_chain->isRunning()) {
        if (outcome.kind == Outcome::Kind::failed)
            run->m_chain->fail(outcome.message.isEmpty() ? outcome.step : outcome.message);
        else if (outcome.kind == Outcome::Kind::cancelled)
            run->m_chain->cancel();
        else
            run->m_chain->succeed();
    }
    // The phase has to change before the slot is looked at: slotTaken() counts a proposing or
    // coordinating run as busy whatever its jobs say, so the pump() at the end would start
    // nothing.
    run->setPhase(Phase::finished(std::move(outcome)));
    run->setExportStage(std::nullopt);
    m_order.removeAll(run->m_project.id());
    freeSlotWhenStopped(run);
}

// Releases the slot if no owned job runs, and otherwise watches for the next change and comes
// back. It may run several times for one run, so the watches of the previous look are dropped
// first.
void AutoCutQueue::freeSlotWhenStopped(const std::shared_ptr<AutoCutRun> &run)
{
    run->dropSlotWatch();

    bool running = false;
    if (!run->m_slotForcedFree) {
        const QList<support::JobBearingSurfaceModel *> models = run->ownedJobModels();
        for (support::JobBearingSurfaceModel *model : models)
            running = running || model->hasRunningJob();
    }
    if (running) {
        // Look again at the first change of any owned model's running job.
        std::weak_ptr<AutoCutRun> weak = run;
        // Models that have been destroyed or have no such signal are passed over. The stop cap
        // still covers a run for which no watch could be set.
        for (const QPointer<QObject> &object : std::as_const(run->m_ownedJobModels)) {
            if (!object)
                continue;
            const int index = object->metaObject()->indexOfSignal("hasRunningJobChanged()");
            if (index < 0)
                continue;
            // The models share no base QObject class with that signal, so it is found by its
            // meta-method; a single-shot timer turns the first emission into one later look.
            auto *relay = new QTimer(run.get());
            relay->setSingleShot(true);
            relay->setInterval(0);
            // The relay is a child of the run and so goes with it. A weak pointer is enough, and a
            // strong one would let the run's own timer keep it alive.
            connect(relay, &QTimer::timeout, this, [this, weak] {
                if (const std::shared_ptr<AutoCutRun> alive = weak.lock())
                    freeSlotWhenStopped(alive);
            });
            connect(object.data(), object->metaObject()->method(index), relay,
                    relay->metaObject()->method(relay->metaObject()->indexOfSlot("start()")));
            run->m_slotWatch.append(relay);
        }
        // Later looks can come back to this point, but the time limit counts from the first one
        // and is armed once per run.
        if (!run->m_stopCapArmed) {
            run->m_stopCapArmed = true;
            armStopCap(run);
        }
        return;
    }
    // enqueue() reads this flag to decide whether a replaced run must be kept in m_retiring.
    run->m_slotReleased = true;
    m_retiring.removeAll(run);
    // The claim goes before pump(), because the next run to start may belong to the same project
    // and needs this folder.
    project::EDLWriteGate::release(run->m_project.editDirPath(), run->m_id);
    pump();
}

// The limit on waiting for a finished run's jobs. If they stopped in time, the watches have
// released the slot and nothing happens here. Otherwise the jobs are told to cancel once more and
// the slot is freed whatever they report.
QCoro::Task<> AutoCutQueue::armStopCap(std::shared_ptr<AutoCutRun> run)
{
    const execution::RunGuard queue = execution::RunGuard::of(this);
    QCoro::Task<> waiting = m_deps.stopCapWait();
    co_await std::move(waiting);
    if (!queue.still() || run->m_slotForcedFree)
        co_return;
    bool running = false;
    const QList<support::JobBearingSurfaceModel *> models = run->ownedJobModels();
    for (support::JobBearingSurfaceModel *model : models)
        running = running || model->hasRunningJob();
    if (!running)
        co_return;
    qCCritical(Log::app).noquote()
        << u"auto-cut: a cancelled run still reports a running job after the cap — freeing its slot"_s;
    for (support::JobBearingSurfaceModel *model : models)
        model->cancelRunningJobs();
    // Set before the call below, which otherwise would see the same running job and go back to
    // waiting. slotTaken() honours the flag too.
    run->m_slotForcedFree = true;
    freeSlotWhenStopped(run);
}

// More than a question: a true answer has also finished the run, so the caller must return without
// setting another outcome. The drive calls it after its waits, since a cancel can arrive during
// any of them.
bool AutoCutQueue::cancelled(const std::shared_ptr<AutoCutRun> &run)
{
    if (!run->m_chain->cancelled())
        return false;
    finish(run, Outcome::of(Outcome::Kind::cancelled));
    return true;
}

// --- The drive -------------------------------------------------------------------------------

QCoro::Task<> AutoCutQueue::drive(std::shared_ptr<AutoCutRun> run)
{
    const execution::RunGuard queue = execution::RunGuard::of(this);
    if (cancelled(run))
        co_return;
    // start() has already chosen the phase. Coordinating here means that a cut exists, so
    // proposing is left out and the cut is passed on as not fresh.
    if (run->m_phase.kind != Phase::Kind::proposing) {
        QCoro::Task<> coordinating = coordinate(run, false);
        co_await std::move(coordinating);
        co_return;
    }

    // A copy, so the steps of this proposal keep the same source and folder even if the run's
    // project is replaced during a wait.
    const project::Project project = run->m_project;
    QCoro::Task<std::optional<double>> probing = m_deps.probeDuration(project.sourcePath());
    const std::optional<double> duration = co_await std::move(probing);
    if (!queue.still())
        co_return;
    if (cancelled(run))
        co_return;
    QCoro::Task<> proposing = run->m_jobManager->runPipeline(
        project.sourcePath(), QDir::cleanPath(project.editDirPath()),
        execution::EngineClient::CutGrade::preset(run->m_grade), duration, run->m_chain->token());
    co_await std::move(proposing);
    if (!queue.still())
        co_return;
    // Read before the reload, so the outcome rests on how the pipeline ended and not on what
    // changes during that wait.
    const pipeline::JobManager::Status status = run->m_jobManager->status();
    // Reloads after a failed or cancelled pipeline too, as it may have written to the project
    // before it stopped.
    if (m_deps.reload) {
        QCoro::Task<> reloading = m_deps.reload(project.id());
        co_await std::move(reloading);
        if (!queue.still())
            co_return;
    }
    if (cancelled(run))
        co_return;
    switch (status.kind()) {
    // The pipeline has returned, so Idle or Running means it ended without a result. The run is
    // then closed as cancelled rather than left holding the slot.
    case pipeline::JobManager::StatusKind::Idle:
    case pipeline::JobManager::StatusKind::Running:
    case pipeline::JobManager::StatusKind::Cancelled:
        finish(run, Outcome::of(Outcome::Kind::cancelled));
        co_return;
    case pipeline::JobManager::StatusKind::Failed:
        // A failure that names no stage is reported under the first fallback given here,
        // Transcribe, so the outcome still carries a step name.
        finish(run, Outcome::failed(pipeline::PipelineStages::stepName(
                                        status.failedStage().value_or(pipeline::PipelineStage::Transcribe)),
                                    status.error() ? status.error()->detail() : QString()));
        co_return;
    case pipeline::JobManager::StatusKind::Succeeded:
        break;
    }
    if (run->m_mode == Mode::proposeOnly) {
        finish(run, Outcome::of(Outcome::Kind::proposed));
        co_return;
    }
    run->setPhase(Phase::coordinating());
    QCoro::Task<> coordinating = coordinate(run, true);
    co_await std::move(coordinating);
}

// Second half of a run, with a cut on disk: reads the cut, builds the models around it, settles
// whether the vision check can run, lets the coordinator work and turns its final state into the
// outcome. `freshEDL` tells the coordinator whether this run has just proposed the cut.
QCoro::Task<> AutoCutQueue::coordinate(std::shared_ptr<AutoCutRun> run, bool freshEDL)
{
    const execution::RunGuard queue = execution::RunGuard::of(this);
    const project::Project project = run->m_project;
    const support::EditFolder folder(project.editDirPath());

    // The cut is read on the worker, so a slow disk does not stall the event loop. The folder is
    // captured by value because the job runs on another thread.
    std::shared_ptr<support::SerialWorker> worker = std::make_shared<support::SerialWorker>();
    QFuture<project::EDLResult<project::EDL>> reading =
        worker->run([folder] { return project::CutDocument::readNow(folder).result(); });
    const project::EDLResult<project::EDL> loaded = co_await std::move(reading);
    if (!queue.still())
        co_return;
    if (!loaded.ok()) {
        finish(run, Outcome::failed(u"load"_s, project::describe(loaded.error())));
        co_return;
    }

    const auto makeProvider = m_deps.makeBrainProvider;
    const project::ProjectId id = project.id();
    std::shared_ptr<assistant::BrainProvider> assistant = makeProvider ? makeProvider(id) : nullptr;
    // `assistant` is the provider chosen now, while `live` asks for the current one at each call,
    // so a change of the selection during the run can be followed.
    std::function<std::shared_ptr<assistant::BrainProvider>()> live;
    if (makeProvider)
        live = [makeProvider, id] { return makeProvider(id); };
    // The models write under the run id that start() claimed the folder with. No fallback is
    // handed over; it is resolved further down and its result given to the judge.
    RunModels models =
        m_deps.makeModels(project, loaded.value(), run->m_engine, assistant, live, m_deps.settings,
                          project::EDLWriteGate::Owner::run(run->m_id), nullptr, m_deps.models);
    std::weak_ptr<AutoCutRun> weakRun = run;
    // The run holds the export model through m_models, so capturing the run strongly here would
    // keep both alive for good.
    models.exportModel->setOnRunningStageChanged([weakRun](std::optional<pipeline::PipelineStage> stage) {
        if (const std::shared_ptr<AutoCutRun> alive = weakRun.lock())
            alive->setExportStage(stage);
    });
    run->m_models = models;
    // The approve model starts with approvedOnDisk false. Its state is read from disk before the
    // coordinator is built on it.
    QCoro::Task<> readingApproval = models.approve->reload();
    co_await std::move(readingApproval);
    if (!queue.still())
        co_return;

    AutoCutCoordinator::Parameters parameters = RunCoordination::parameters(
        run, models, {this, m_deps.reload, m_deps.isYouTubeConnected, m_deps.models.registry});
    auto coordinator = std::shared_ptr<AutoCutCoordinator>(new AutoCutCoordinator(std::move(parameters)),
                                                           [](AutoCutCoordinator *c) { c->deleteLater(); });
    run->setCoordinator(coordinator);
    // These are the objects freeSlotWhenStopped() watches for running jobs. A model that can run a
    // job but is left out would let the slot go to the next cut too early. QPointer turns null
    // when a model is destroyed.
    run->m_ownedJobModels = {QPointer<QObject>(run->m_jobManager), QPointer<QObject>(models.approve.get()),
                             QPointer<QObject>(models.judge.get()),
                             QPointer<QObject>(models.exportModel.get()),
                             QPointer<QObject>(coordinator.get())};
    Q_EMIT run->ownedJobModelsChanged();

    std::optional<VisionCheckNotice> notice = visionCheckNotice(*run, assistant);
    if (notice && (!m_gates || !readiness::ReadinessModel::assistantIsUsable(m_gates->assistant()))) {
        const std::shared_ptr<VisionFallback> fallback =
            m_deps.makeVisionFallback ? m_deps.makeVisionFallback(id) : nullptr;
        if (fallback) {
            std::optional<cut::VisionResolution> resolution;
            try {
                // The callback lets the search for a fallback ask whether the run is still wanted.
                // It turns false after a cancel or once the run is gone.
                QCoro::Task<std::optional<cut::VisionResolution>> resolving = fallback->resolve([weakRun] {
                    const std::shared_ptr<AutoCutRun> alive = weakRun.lock();
                    return alive && !alive->m_chain->cancelled();
                });
                resolution = co_await std::move(resolving);
            } catch (...) {
                // An error while resolving counts as no fallback: the notice stays and the cut
                // goes on without the vision check instead of failing.
                resolution.reset();
            }
            if (!queue.still())
                co_return;
            if (cancelled(run))
                co_return;
            if (resolution) {
                // With the fallback in place the judge can run. Clearing the notice matters for
                // more than the display, since a standing one makes skipJudge true below.
                models.judge->setResolvedFallback(*resolution);
                notice.reset();
            }
        }
    }
    run->setVisionCheckNotice(notice);
    if (cancelled(run))
        co_return;

    // The judge is left out by choice or because a notice still stands, so what the user reads and
    // what the run does agree.
    const bool skipJudge =
        (run->m_skipsJudge && m_deps.settings->autoCut()->autoCutSkipJudge()) || notice.has_value();
    const bool autoApprove = run->m_autoApprove && m_deps.settings->autoCut()->autoCutAutoApprove();
    QCoro::Task<> coordinating =
        coordinator->start(true, freshEDL, skipJudge, autoApprove, run->m_chain->token());
    co_await std::move(coordinating);
    if (!queue.still())
        co_return;
    // Recorded before the cancel check, so the lasting notices of a cancelled run are kept as
    // well.
    const QList<execution::EngineNotice> sticky = coordinator->engineNotices().stickyNotices;
    if (!sticky.isEmpty()) {
        QCoro::Task<> recording = run->m_ledger->record(sticky);
        co_await std::move(recording);
        if (!queue.still())
            co_return;
    }
    if (cancelled(run))
        co_return;

    const AutoCutCoordinator::State &state = coordinator->state();
    switch (state.kind()) {
    case AutoCutCoordinator::State::Kind::landedOnApproval:
        finish(run, Outcome::of(Outcome::Kind::landedOnApproval));
        break;
    case AutoCutCoordinator::State::Kind::rendered:
        finish(run, Outcome::of(Outcome::Kind::rendered));
        break;
    case AutoCutCoordinator::State::Kind::failed:
        finish(run, Outcome::failed(state.step().name, state.error() ? state.error()->detail() : QString(),
                                    state.step().failureLabel));
        break;
    // The coordinator has returned without reaching an end state, which is treated as a cancelled
    // run so that the slot is released.
    case AutoCutCoordinator::State::Kind::running:
    case AutoCutCoordinator::State::Kind::idle:
        finish(run, Outcome::of(Outcome::Kind::cancelled));
        break;
    }
}

// --- Texts -----------------------------------------------------------------------------------

QString AutoCutQueue::Copy::sidebarWaiting(int position)
{
    //: Sidebar label for a project whose cut waits in line; place in line
    return QCoreApplication::translate("AutoCutQueue", "waiting, place %1").arg(position);
}

QString AutoCutQueue::Copy::sidebarAtWork()
{
    //: Sidebar label for a project whose automatic cut is at work between two of its stages
    return QCoreApplication::translate("AutoCutQueue", "cutting\u2026");
}

// `position` is the one-based place from pump(): the first clear run behind the cut at work reads
// "Waiting, place 1 in line."
QString AutoCutQueue::Copy::queued(int position)
{
    //: Auto-cut queue: the run waits for the cut before it; place in line
    return QCoreApplication::translate("AutoCutQueue", "Waiting, place %1 in line. Starts by itself.")
        .arg(position);
}

QString AutoCutQueue::Copy::withoutVisionCheck(const QString &reason)
{
    //: Auto-cut queue: the cut leaves out the vision check; reason from the assistant check
    return QCoreApplication::translate("AutoCutQueue", "Runs without the vision check: %1").arg(reason);
}

} // namespace lumvarde::autocut

#include "moc_AutoCutQueue.cpp"
