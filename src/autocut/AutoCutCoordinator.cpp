#include "autocut/AutoCutCoordinator.h"

#include "cut/ApproveModel.h"
#include "cut/TrackedJobModel.h"
#include "execution/Job.h"
#include "export/ExportModel.h"
#include "pipeline/JobManager.h"
#include "project/CutDocument.h"
#include "support/EditFolder.h"
#include "support/Log.h"
#include "support/Property.h"
#include "support/SerialWorker.h"
#include "ui/WarningsSection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::autocut {

namespace {

// Halves away from zero, as the user texts round.
long long roundAwayFromZero(double value)
{
    return static_cast<long long>(std::round(value));
}

} // namespace

AutoCutCoordinator::AutoCutCoordinator(Parameters parameters, QObject *parent)
    : QObject(parent), m_p(std::move(parameters)), m_run(new execution::Run(this)),
      m_worker(std::make_shared<support::SerialWorker>())
{
    Q_ASSERT(m_p.registry);
    m_p.registry->registerModel(this);
}

AutoCutCoordinator::~AutoCutCoordinator() = default;

QString AutoCutCoordinator::stateName() const
{
    return support::rawValue(m_state.kind());
}

void AutoCutCoordinator::setState(State state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    // The run settles once, when the state first reaches an end; dropping acknowledged warnings
    // later changes only what the state lists.
    switch (m_run->isRunning() ? m_state.kind() : State::Kind::idle) {
    case State::Kind::landedOnApproval:
    case State::Kind::rendered:
        m_run->succeed();
        break;
    case State::Kind::failed:
        m_run->fail(m_state.error() ? m_state.error()->reason() : QString());
        break;
    case State::Kind::running:
    case State::Kind::idle:
        break;
    }
    Q_EMIT stateChanged();
    refreshHasRunningJob();
}

void AutoCutCoordinator::setMessage(std::optional<QString> message)
{
    if (m_message == message)
        return;
    m_message = std::move(message);
    m_run->setMessage(m_message.value_or(QString()));
    Q_EMIT messageChanged();
}

void AutoCutCoordinator::setEngineNotices(execution::HeldEngineNotices notices)
{
    if (support::assignIfChanged(m_engineNotices, std::move(notices)))
        Q_EMIT engineNoticesChanged();
}

void AutoCutCoordinator::setStoppingJob(std::shared_ptr<execution::Job> job)
{
    if (m_stoppingJob)
        disconnect(m_stoppingJob.get(), nullptr, this, nullptr);
    m_stoppingJob = std::move(job);
    if (m_stoppingJob)
        connect(m_stoppingJob.get(), &execution::Job::aliveChanged, this,
                &AutoCutCoordinator::refreshHasRunningJob);
    refreshHasRunningJob();
}

bool AutoCutCoordinator::hasRunningJob() const
{
    return isRunning() || (m_stoppingJob && m_stoppingJob->isAlive());
}

void AutoCutCoordinator::refreshHasRunningJob()
{
    const bool running = hasRunningJob();
    if (running == m_hasRunningJob)
        return;
    m_hasRunningJob = running;
    Q_EMIT hasRunningJobChanged();
}

std::optional<execution::EngineRunNotices> AutoCutCoordinator::gateRunNotices() const
{
    std::optional<execution::EngineRunNotices> judge;
    if (m_p.judgeModel)
        judge = m_p.judgeModel->engineNotices().lastRun;
    return execution::EngineRunNotices::latest({m_engineNotices.lastRun, judge});
}

QStringList AutoCutCoordinator::rerunArguments(
    const support::EditFolder &folder, const QString &source, const execution::EngineClient::CutGrade &grade,
    const std::optional<execution::EngineClient::ContentProfile> &contentProfile)
{
    QStringList arguments{folder.cleanTranscript(), u"-o"_s, folder.cut()};
    arguments += grade.arguments();
    arguments << u"--cut-grade"_s << execution::EngineClient::gradeName(grade) << u"--video"_s << source;
    // Without a profile named the engine keeps the one the cut records (and its keep-more trim);
    // naming "auto" here would undo a profile the user chose.
    if (contentProfile)
        arguments << u"--content-profile"_s << execution::EngineClient::rawValue(*contentProfile);
    return arguments;
}

project::EDLWriteStep AutoCutCoordinator::rerunStep()
{
    //: The step that holds the cut while the automatic cut decides it again
    return {u"autoCutRerun"_s, tr("the automatic cut")};
}

QCoro::Task<> AutoCutCoordinator::start(bool hasEDL, bool freshEDL, bool skipJudge, bool autoApprove,
                                        support::CancellationToken cancel)
{
    Q_UNUSED(hasEDL)
    if (m_p.jobManager)
        m_p.jobManager->cancel();
    if (m_p.judgeModel)
        m_p.judgeModel->cancel();
    const execution::RunGuard guard = m_run->begin();
    // The card reads this run from its first moment, not the last run's end while the first step
    // is still waiting for what it reads.
    setState(State::running(!freshEDL ? Step::cutGrade : !skipJudge ? Step::judge : Step::approve));
    setMessage(std::nullopt);
    if (cancel.isCancelled()) {
        this->cancel();
        co_return;
    }
    connect(cancel.notifier(), &support::CancellationNotifier::cancelled, m_run, [this, guard] {
        if (guard.still())
            this->cancel();
    });
    QStringList warnings;

    if (!freshEDL) {
        QCoro::Task<bool> rerun = rerunCutDecision(guard);
        const bool goesOn = co_await std::move(rerun);
        if (!goesOn || !guard.still())
            co_return;
    }
    if (!skipJudge) {
        QCoro::Task<bool> judging = runJudge(guard, &warnings);
        const bool goesOn = co_await std::move(judging);
        if (!goesOn || !guard.still())
            co_return;
    }
    QCoro::Task<> rest = gateApproveRender(guard, autoApprove, std::move(warnings));
    co_await std::move(rest);
}

QCoro::Task<bool> AutoCutCoordinator::approvedOnDisk(support::EditFolder folder)
{
    std::shared_ptr<support::SerialWorker> worker = m_worker;
    QFuture<bool> reading =
        worker->run([folder] { return cut::ApproveModel::approvedByOnDisk(folder).has_value(); });
    co_return co_await std::move(reading);
}

QCoro::Task<bool> AutoCutCoordinator::reloaded(execution::RunGuard guard)
{
    if (m_p.onReloaded) {
        QCoro::Task<> reloading = m_p.onReloaded();
        co_await std::move(reloading);
    }
    co_return guard.still();
}

QCoro::Task<bool> AutoCutCoordinator::rerunCutDecision(execution::RunGuard guard)
{
    setState(State::running(Step::cutGrade));
    setMessage(std::nullopt);
    // One rewrite of the cut at a time, the run's own steps included: the document holds the
    // folder's lease around the engine step and its reload, and reads the cut again after it.
    bool goesOn = false;
    const std::shared_ptr<project::CutDocument> document = project::CutDocument::of(m_p.folder);
    QCoro::Task<bool> rewriting =
        document->rewrite(m_p.owner, rerunStep(), [this, guard, &goesOn](project::CutLease) -> QCoro::Task<> {
            QCoro::Task<bool> running = runCutDecision(guard);
            goesOn = co_await std::move(running);
        });
    const bool leased = co_await std::move(rewriting);
    if (!guard.still())
        co_return false;
    if (!leased) {
        setState(State::failed(Step::cutGrade, execution::EngineError::appRefusal(
                                                   u"cut_decision"_s, project::CutRegistry::refusalText())));
        co_return false;
    }
    co_return goesOn;
}

QCoro::Task<bool> AutoCutCoordinator::runCutDecision(execution::RunGuard guard)
{
    if (!guard.still())
        co_return false;
    // The re-run starts from the cut as it stands now, not as it stood when the run was queued:
    // a level or profile the user applied meanwhile is kept.
    std::shared_ptr<support::SerialWorker> worker = m_worker;
    QFuture<std::optional<project::EDL>> reading =
        worker->run([folder = m_p.folder] { return project::CutDocument::readNow(folder).edl; });
    const std::optional<project::EDL> current = co_await std::move(reading);
    if (!guard.still())
        co_return false;
    const execution::EngineClient::CutGrade grade =
        current ? cut::TrackedJobModel::gradeOf(*current) : m_p.grade;
    const std::optional<execution::EngineClient::ContentProfile> profile =
        current ? cut::TrackedJobModel::profileOf(*current) : std::nullopt;
    const QStringList arguments = rerunArguments(m_p.folder, m_p.source, grade, profile);
    std::shared_ptr<execution::Job> job =
        m_p.engine.start(u"cut_decision"_s, u"helpers.cut_decision"_s, arguments, {}, {}, guard.token());
    m_run->setJob(job);
    QCoro::Task<execution::Job::State> waiting =
        job->awaitTerminal(0.02, [this, guard](execution::Job *progress) {
            if (guard.still())
                setMessage(progress->message());
        });
    const execution::Job::State final = co_await std::move(waiting);
    if (!guard.still())
        co_return false;
    m_run->setJob(nullptr);
    execution::HeldEngineNotices notices = m_engineNotices;
    notices.absorb(*job);
    setEngineNotices(std::move(notices));

    switch (final.kind()) {
    case execution::Job::StateKind::Succeeded: {
        QCoro::Task<bool> reloading = reloaded(guard);
        co_return co_await std::move(reloading);
    }
    case execution::Job::StateKind::Failed: {
        const execution::EngineError error = final.error().value_or(
            execution::EngineError::launchFailed(u"helpers.cut_decision"_s, u"cut-grade re-run failed"_s));
        qCCritical(Log::engine).noquote()
            << u"auto-cut: cut-grade re-run failed: %1"_s.arg(Log::priv(error.description()));
        setState(State::failed(Step::cutGrade, error));
        co_return false;
    }
    case execution::Job::StateKind::Idle:
    case execution::Job::StateKind::Running:
        break;
    }
    setState(State::failed(Step::cutGrade, execution::EngineError::launchFailed(
                                               u"helpers.cut_decision"_s,
                                               u"cut-grade re-run did not reach a terminal state"_s)));
    co_return false;
}

QCoro::Task<bool> AutoCutCoordinator::runJudge(execution::RunGuard guard, QStringList *warnings)
{
    setState(State::running(Step::judge));
    //: auto-cut step message
    setMessage(tr("Vision judge is running…"));
    std::shared_ptr<VisionJudge> judge = m_p.judgeModel;
    if (judge) {
        QCoro::Task<> judging = judge->run(guard.token());
        co_await std::move(judging);
        if (!guard.still())
            co_return false;
        execution::HeldEngineNotices notices = m_engineNotices;
        notices.holdSticky(judge->engineNotices().stickyNotices);
        setEngineNotices(std::move(notices));
    }
    const VisionJudge::State state = judge ? judge->state() : VisionJudge::State{};
    switch (state.kind) {
    case VisionJudge::StateKind::skipped:
        *warnings = {state.skipReason};
        if (judge->preFilterRan()) {
            QCoro::Task<bool> reloading = reloaded(guard);
            co_return co_await std::move(reloading);
        }
        co_return true;
    case VisionJudge::StateKind::failed: {
        const execution::EngineError error =
            state.error.value_or(execution::EngineError::appRefusal(u"judge"_s, u"Vision judge failed."_s));
        qCCritical(Log::engine).noquote()
            << u"auto-cut: vision judge soft-failed: %1"_s.arg(Log::priv(error.description()));
        //: auto-cut soft-fail warning
        *warnings = {tr("Vision judge: ") + error.reason()};
        co_return true;
    }
    case VisionJudge::StateKind::idle:
    case VisionJudge::StateKind::running:
        //: auto-cut soft-fail warning
        *warnings = {tr("Vision judge did not reach a terminal state.")};
        co_return true;
    case VisionJudge::StateKind::succeeded: {
        warnings->clear();
        QCoro::Task<bool> reloading = reloaded(guard);
        co_return co_await std::move(reloading);
    }
    }
    co_return true;
}

QCoro::Task<> AutoCutCoordinator::gateApproveRender(execution::RunGuard guard, bool autoApprove,
                                                    QStringList warnings)
{
    if (!guard.still())
        co_return;

    QStringList external;
    if (m_p.externalWarnings) {
        QCoro::Task<QStringList> asking = m_p.externalWarnings();
        external = co_await std::move(asking);
        if (!guard.still())
            co_return;
    }
    const QStringList blocking = ui::WarningsSection::merged({m_engineNotices.sticky(), external});
    warnings = blocking + warnings;

    const std::optional<execution::EngineRunNotices> runNotices = execution::EngineRunNotices::latest(
        {gateRunNotices(), m_p.externalRunNotices ? m_p.externalRunNotices() : std::nullopt});
    const QStringList blockingRunTexts =
        runNotices ? runNotices->texts(execution::MessageCodes::NoticeClass::Warning) : QStringList();

    QFuture<std::optional<project::EDL>> reading =
        m_worker->run([folder = m_p.folder] { return project::CutDocument::readNow(folder).edl; });
    const std::optional<project::EDL> cut = co_await std::move(reading);
    if (!guard.still())
        co_return;
    const std::optional<QString> keepRatio = autoApproveKeepRatioWarning(cut);
    if (keepRatio) {
        qCCritical(Log::engine).noquote() << u"auto-cut: keep-ratio guard tripped: %1"_s.arg(*keepRatio);
        warnings.append(*keepRatio);
    }

    const bool approves = autoApprove && !keepRatio && blocking.isEmpty() && blockingRunTexts.isEmpty() &&
                          m_p.approveModel && m_p.exportModel;
    if (!approves) {
        setMessage(std::nullopt);
        setState(State::landedOnApproval(warnings));
        co_return;
    }

    std::shared_ptr<cut::ApproveModel> approve = m_p.approveModel;
    QCoro::Task<bool> checking = approvedOnDisk(approve->folder());
    const bool alreadyApproved = co_await std::move(checking);
    if (!guard.still())
        co_return;
    if (!alreadyApproved) {
        setState(State::running(Step::approve));
        //: auto-cut step message
        setMessage(tr("Approval is being set automatically…"));
        QCoro::Task<> approving = approve->approve(autoApprover(m_p.appVersion), false);
        co_await std::move(approving);
        if (!guard.still())
            co_return;
        QCoro::Task<bool> rechecking = approvedOnDisk(approve->folder());
        const bool stamped = co_await std::move(rechecking);
        if (!guard.still())
            co_return;
        if (stamped) {
            if (approve->state().kind() == cut::ApproveModel::StateKind::Failed && approve->state().error()) {
                //: auto-cut decision-trail warning
                warnings.append(tr("Decision note: ") + approve->state().error()->reason());
            }
            QCoro::Task<bool> reloading = reloaded(guard);
            const bool goesOn = co_await std::move(reloading);
            if (!goesOn)
                co_return;
        } else {
            const execution::EngineError error =
                approve->state().kind() == cut::ApproveModel::StateKind::Failed && approve->state().error()
                    ? *approve->state().error()
                    //: auto-cut approve failure
                    : execution::EngineError::appRefusal(u"approve"_s, tr("Automatic approval failed."));
            qCCritical(Log::engine).noquote()
                << u"auto-cut: auto-approve refused: %1"_s.arg(Log::priv(error.description()));
            setState(State::failed(Step::approve, error));
            co_return;
        }
    }

    std::shared_ptr<ExportModel> exportModel = m_p.exportModel;
    setState(State::running(Step::render));
    //: auto-cut step message
    setMessage(tr("Export is running…"));
    QCoro::Task<> exporting = exportModel->exportCut(false);
    co_await std::move(exporting);
    if (!guard.still())
        co_return;
    switch (exportModel->stateKind()) {
    case ExportModel::StateKind::Done: {
        warnings += exportModel->warnings();
        QCoro::Task<bool> reloading = reloaded(guard);
        const bool goesOn = co_await std::move(reloading);
        if (!goesOn)
            co_return;
        const QString master = m_p.folder.file(support::EditFile::master);
        if (exportModel->renderedMP4() && QDir::cleanPath(*exportModel->renderedMP4()) == master) {
            //: auto-cut final message after ProRes fallback
            setMessage(tr("ProRes master exported. MP4 rejected. Upload is not available."));
        } else if (m_p.isYouTubeConnected && m_p.isYouTubeConnected()) {
            //: auto-cut final message
            setMessage(tr("Export done: ready to publish."));
        } else {
            //: auto-cut final message
            const QString text = tr("Export done: YouTube not connected.");
            setMessage(text);
            warnings.append(text);
        }
        setState(State::rendered(warnings));
        co_return;
    }
    case ExportModel::StateKind::NotApproved:
        //: auto-cut render refusal
        setState(State::failed(
            Step::render, execution::EngineError::appRefusal(
                              u"render"_s, tr("The export was refused because the cut is not approved."))));
        co_return;
    case ExportModel::StateKind::Failed: {
        const execution::EngineError error = exportModel->state().error().value_or(
            execution::EngineError::launchFailed(u"helpers.render"_s, u"export failed"_s));
        qCCritical(Log::engine).noquote()
            << u"auto-cut: render failed: %1"_s.arg(Log::priv(error.description()));
        setState(State::failed(Step::render, error));
        QCoro::Task<bool> reloading = reloaded(guard);
        co_await std::move(reloading);
        co_return;
    }
    default:
        break;
    }
    setState(State::failed(Step::render,
                           execution::EngineError::launchFailed(u"helpers.render"_s,
                                                                u"export did not reach a terminal state"_s)));
}

void AutoCutCoordinator::cancel()
{
    // The re-run's step was started with the run's cancel handle and stops with the run; a run
    // already settled only goes stale.
    const std::shared_ptr<execution::Job> rerun = m_run->sharedJob();
    if (m_run->isRunning())
        m_run->cancel();
    else
        m_run->invalidate();
    m_run->setJob(nullptr);
    if (rerun)
        setStoppingJob(rerun);
    if (m_p.jobManager)
        m_p.jobManager->cancel();
    if (m_p.judgeModel)
        m_p.judgeModel->cancel();
    if (m_p.approveModel)
        m_p.approveModel->cancel();
    if (m_p.exportModel)
        m_p.exportModel->cancel();
    if (m_state.kind() == State::Kind::running) {
        setState(State::idle());
        setMessage(std::nullopt);
    }
}

void AutoCutCoordinator::acknowledgeEngineWarnings(const QStringList &texts)
{
    execution::HeldEngineNotices notices = m_engineNotices;
    notices.dismissSticky(texts);
    setEngineNotices(std::move(notices));
    if (m_state.kind() != State::Kind::landedOnApproval && m_state.kind() != State::Kind::rendered)
        return;
    QStringList kept = m_state.warnings();
    kept.removeIf([&texts](const QString &warning) { return texts.contains(warning); });
    setState(m_state.kind() == State::Kind::landedOnApproval ? State::landedOnApproval(kept)
                                                             : State::rendered(kept));
}

// --- Keep-ratio guard -------------------------------------------------------------------------

const QSet<QString> &AutoCutCoordinator::keepRatioGuardedProfiles()
{
    static const QSet<QString> profiles{u"screencast-demo"_s, u"mixed"_s};
    return profiles;
}

double AutoCutCoordinator::coveredSeconds(double start, double end,
                                          const QList<QPair<double, double>> &ranges)
{
    QList<QPair<double, double>> clipped;
    for (const auto &range : ranges) {
        const double s = std::max(range.first, start);
        const double e = std::min(range.second, end);
        if (s < e)
            clipped.append({s, e});
    }
    std::stable_sort(clipped.begin(), clipped.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    double cursor = start;
    double total = 0;
    for (const auto &range : clipped) {
        if (cursor < range.second) {
            total += range.second - std::max(cursor, range.first);
            cursor = range.second;
        }
    }
    return total;
}

std::optional<QString> AutoCutCoordinator::autoApproveKeepRatioWarning(const std::optional<project::EDL> &edl)
{
    if (!edl || edl->segments.isEmpty())
        return std::nullopt;
    double total = 0;
    double kept = 0;
    for (const auto &segment : edl->segments) {
        total += segment.endS - segment.startS;
        if (segment.keep)
            kept += segment.endS - segment.startS;
    }
    if (!(total > 0))
        return std::nullopt;
    const double ratio = kept / total;
    const QString profile = edl->audit.contentProfile.value_or(QString());
    if (ratio < 0.5 && keepRatioGuardedProfiles().contains(profile)) {
        //: auto-cut keep-ratio warning; %1 percent kept, %2 content profile
        return QCoreApplication::translate("AutoCutCoordinator",
                                           "An unusually large portion was cut (%1 % kept, profile “%2”). "
                                           "Please review the cut.")
            .arg(roundAwayFromZero(ratio * 100))
            .arg(profile);
    }

    QList<QPair<double, double>> personMade;
    for (const auto &span : edl->audit.forceCutSpans)
        personMade.append({span.start, span.end});
    for (const auto &span : edl->audit.redactSpans)
        personMade.append({span.start, span.end});
    QList<QPair<double, double>> confirmed;
    if (edl->pauseAnalysis) {
        for (const auto &pause : edl->pauseAnalysis->pauses) {
            if (pause.decidedBy != u"mechanical"_s)
                confirmed.append({pause.startS, pause.endS});
        }
    }
    for (const auto &segment : edl->segments) {
        if (segment.keep)
            continue;
        const double length = segment.endS - segment.startS;
        if (!(length > 90))
            continue;
        if (!(length - coveredSeconds(segment.startS, segment.endS, personMade) > 90))
            continue;
        const bool overlapsConfirmed =
            std::any_of(confirmed.cbegin(), confirmed.cend(), [&](const auto &pause) {
                return pause.first < segment.endS && segment.startS < pause.second;
            });
        if (overlapsConfirmed)
            continue;
        //: auto-cut single-cut warning; %1 length in whole seconds
        return QCoreApplication::translate("AutoCutCoordinator",
                                           "A single %1 s cut was decided purely mechanically: please check.")
            .arg(roundAwayFromZero(length));
    }
    return std::nullopt;
}

QString AutoCutCoordinator::autoApprover(const std::optional<QString> &appVersion)
{
    return u"auto:"_s + (appVersion && !appVersion->isEmpty() ? *appVersion : u"unknown"_s);
}

} // namespace lumvarde::autocut
