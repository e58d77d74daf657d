/*
 * Stamps an approval into the saved cut through the engine and appends notes to the project's
 * record. approve() takes the folder's lease, checks warnings, the cut on disk and the source
 * file, runs the engine step, reads the file back as proof, and then adds the note.
 * submitFeedback() runs the note step alone. Both share one run guard, which cancel() invalidates;
 * after a wait, a stale guard means returning without touching the state. File reads go to a
 * serial worker, and setters signal only real changes so that the controls follow.
 */
#include "cut/ApproveModel.h"

#include "execution/FailureCard.h"
#include "project/CutDocument.h"
#include "project/RedactionWarningLedger.h"
#include "support/Detach.h"
#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/LoginName.h"
#include "support/Property.h"
#include "support/SerialWorker.h"

#include <QCoroFuture>

#include <nlohmann/json.hpp>

#include <unistd.h>

namespace lumvarde::cut {

using namespace Qt::StringLiterals;

namespace {

const QString kApproveStep = execution::stepName(execution::EngineStep::approve);

} // namespace

// What the checks before the approve step found on disk, read in one go on the worker.
struct ApproveModel::DiskCut
{
    bool exists = false;
    std::optional<project::EDL> edl;
    std::optional<QString> error; // the cut exists but cannot be read or fails its checks
    bool approved = false;
};

// The defaults describe a project with no recorded source: no path is passed to the engine and the
// approval is not refused.
struct ApproveModel::SourceCheck
{
    std::optional<QString> sourcePath;
    bool otherFile = false;
};

// A missing file also lands in the error branch, with exists left false. Callers that accept a
// missing cut have to look at exists before error.
ApproveModel::DiskCut ApproveModel::readDiskCut(const support::EditFolder &folder)
{
    DiskCut cut;
    const project::CutRead read = project::CutDocument::readNow(folder);
    cut.exists = !read.missing;
    if (!read.edl) {
        cut.error = read.error();
        return cut;
    }
    cut.edl = read.edl;
    cut.approved = read.bytes && approvedBy(*read.bytes).has_value();
    return cut;
}

namespace {

ApproveModel::State failedState(execution::EngineError error)
{
    return ApproveModel::State::failed(std::move(error));
}

} // namespace

ApproveModel::ApproveModel(execution::EngineClient engine, project::EDL edl, support::EditFolder folder,
                           QString approver, double pollInterval, support::ActiveJobRegistry &registry,
                           project::RedactionWarningLedger *ledger, QObject *parent)
    : QObject(parent), m_engine(std::move(engine)), m_folder(std::move(folder)),
      m_approver(std::move(approver)), m_pollInterval(pollInterval), m_edl(std::move(edl)), m_ledger(ledger),
      m_currentIdentity(&project::SourceRelinkService::identity),
      m_worker(std::make_shared<support::SerialWorker>()), m_approval(new execution::Run(this))
{
    // Without a ledger blockingWarnings() is empty, so redaction warnings never hold back an
    // approval.
    if (m_ledger) {
        connect(m_ledger, &project::RedactionWarningLedger::stateChanged, this, [this] {
            Q_EMIT blockingWarningsChanged();
            Q_EMIT controlsChanged();
        });
    }
    // The enabled flags, label and progress text are computed on demand, so a change in what they
    // depend on has to be passed on as controlsChanged.
    connect(this, &ApproveModel::stateChanged, this, &ApproveModel::controlsChanged);
    connect(this, &ApproveModel::messageChanged, this, &ApproveModel::controlsChanged);
    connect(this, &ApproveModel::feedbackDraftChanged, this, &ApproveModel::controlsChanged);
    connect(this, &ApproveModel::failureContextChanged, this, &ApproveModel::controlsChanged);
    refreshApprovedOnDisk();
    registry.registerModel(this);
}

ApproveModel::~ApproveModel() = default;

// The fallback is a real word because approvedBy() takes an empty name for no approval.
QString ApproveModel::defaultApprover()
{
    const QString name = support::currentLoginName();
    return name.isEmpty() ? u"app"_s : name;
}

std::optional<QString> ApproveModel::approvedByOnDisk(const support::EditFolder &folder)
{
    const project::CutRead read = project::CutDocument::readNow(folder);
    if (!read.bytes)
        return std::nullopt;
    return approvedBy(*read.bytes);
}

// Reads the raw JSON, so it can answer even for a cut that does not decode as an EDL. Both a
// non-empty approved_by string and a non-empty source_fingerprint array are needed: a name beside
// an empty array gives no approver.
std::optional<QString> ApproveModel::approvedBy(const QByteArray &bytes)
{
    const nlohmann::json document = support::jsonread::parseOrDiscard(bytes);
    if (!document.is_object())
        return std::nullopt;
    const auto audit = document.find("audit");
    if (audit == document.end() || !audit->is_object())
        return std::nullopt;
    const auto by = audit->find("approved_by");
    if (by == audit->end() || !by->is_string() || by->get_ref<const std::string &>().empty())
        return std::nullopt;
    const auto prints = audit->find("source_fingerprint");
    if (prints == audit->end() || !prints->is_array() || prints->empty())
        return std::nullopt;
    return QString::fromStdString(by->get<std::string>());
}

QString ApproveModel::ledgerRefusalText(const QStringList &warnings)
{
    //: Approve refused while redaction warnings are open; the warnings follow
    return tr("The cut cannot be approved while redaction warnings are open. Check them and dismiss them "
              "first: %1")
        .arg(warnings.join(u' '));
}

void ApproveModel::setCurrentIdentity(project::SourceRelinkService::CurrentIdentity read)
{
    m_currentIdentity = std::move(read);
}

void ApproveModel::setEditOwner(const project::EDLWriteGate::Owner &owner)
{
    if (support::assignIfChanged(m_editOwner, owner))
        Q_EMIT editOwnerChanged();
}

void ApproveModel::setState(State state)
{
    if (m_state == state)
        return;
    // Taken before the change so that the two can be compared: Approving to Failed reports a
    // change in the running job, Idle to Failed does not.
    const bool wasBusy = isBusy();
    m_state = std::move(state);
    Q_EMIT stateChanged();
    if (wasBusy != isBusy())
        Q_EMIT hasRunningJobChanged();
}

void ApproveModel::setMessage(std::optional<QString> message)
{
    if (support::assignIfChanged(m_message, std::move(message)))
        Q_EMIT messageChanged();
}

void ApproveModel::setEdl(project::EDL edl)
{
    if (support::assignIfChanged(m_edl, std::move(edl)))
        Q_EMIT edlChanged();
}

void ApproveModel::setFailureContext(execution::EngineFailureContext context)
{
    if (support::assignIfChanged(m_failureContext, context))
        Q_EMIT failureContextChanged();
}

void ApproveModel::setActiveJob(std::shared_ptr<execution::Job> job)
{
    m_activeJob = std::move(job);
}

// Keeps a cancelled job in view until its process is gone, so hasRunningJob() can stay true after
// the state is idle again. The previous job is disconnected first, so its late signals cannot
// clear the new one.
void ApproveModel::setStoppingJob(std::shared_ptr<execution::Job> job)
{
    if (m_stoppingJob)
        disconnect(m_stoppingJob.get(), nullptr, this, nullptr);
    m_stoppingJob = std::move(job);
    if (m_stoppingJob) {
        // Once the stopped child is gone there is nothing left to report as running.
        connect(m_stoppingJob.get(), &execution::Job::aliveChanged, this, [this] {
            if (m_stoppingJob && !m_stoppingJob->isAlive())
                setStoppingJob(nullptr);
        });
    }
    Q_EMIT hasRunningJobChanged();
}

void ApproveModel::setPreparing(bool preparing)
{
    if (support::assignIfChanged(m_preparing, preparing))
        Q_EMIT controlsChanged();
}

// Covers the two engine phases only. The checks at the start of approve() are marked by
// m_preparing, which is why callers test both.
bool ApproveModel::isBusy() const
{
    return m_state.kind() == StateKind::Approving || m_state.kind() == StateKind::SubmittingFeedback;
}

bool ApproveModel::hasRunningJob() const
{
    return isBusy() || (m_stoppingJob && m_stoppingJob->isAlive());
}

QStringList ApproveModel::blockingWarnings() const
{
    return m_ledger ? m_ledger->texts() : QStringList();
}

bool ApproveModel::approveEnabled() const
{
    return !isBusy() && !m_preparing && blockingWarnings().isEmpty();
}

bool ApproveModel::feedbackEnabled() const
{
    return !isBusy();
}

// Uses the same trimming as submitFeedback(), so a draft of blanks cannot be sent.
bool ApproveModel::sendEnabled() const
{
    return !isBusy() && !m_preparing && !feedbackDraft().trimmed().isEmpty();
}

QString ApproveModel::approveLabel() const
{
    return approvedOnDisk() ? tr("Re-approve") : tr("Approve");
}

// The running job's own message wins; the fixed texts fill in until it has one.
QString ApproveModel::progressText() const
{
    if (m_message)
        return *m_message;
    if (m_state.kind() == StateKind::SubmittingFeedback)
        return tr("Saving feedback…");
    return tr("Saving approval…");
}

execution::FailureCard ApproveModel::failureValue() const
{
    if (m_state.kind() != StateKind::Failed)
        return {};
    return failureCard(m_state.error(), m_failureContext);
}

// Forces the stamp when the label says "Re-approve". If the flag is still false but the disk
// already carries an approval, approve() stops quietly after updating the flag, and the label
// changes instead.
void ApproveModel::approveFromBar()
{
    support::detach(approve(std::nullopt, approvedOnDisk()));
}

void ApproveModel::sendFeedbackFromBar()
{
    support::detach(submitFeedback(feedbackDraft()));
}

// Resets everything itself, because the coroutine it interrupts finds its guard stale and leaves
// without cleaning up.
void ApproveModel::cancel()
{
    if (m_activeJob) {
        // Handed over before the active job is cleared and before the reader is cancelled, so the
        // job is already being watched when its process ends.
        setStoppingJob(m_activeJob);
        m_activeJob->cancelReader();
    }
    setActiveJob(nullptr);
    m_approval->invalidate();
    setPreparing(false);
    if (isBusy()) {
        setState(State::idle());
        setMessage(std::nullopt);
    }
}

// The worker gets a copy of the folder, so it does not touch this object; the guard covers the
// model being destroyed while the read is under way.
QCoro::Task<> ApproveModel::refreshApprovedOnDisk()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    QFuture<bool> reading =
        m_worker->run([folder = m_folder] { return approvedByOnDisk(folder).has_value(); });
    const bool approved = co_await reading;
    if (!alive.still())
        co_return;
    setApprovedOnDisk(approved);
}

QCoro::Task<> ApproveModel::reload()
{
    const execution::RunGuard alive = execution::RunGuard::of(this);
    QFuture<DiskCut> reading = m_worker->run([folder = m_folder] {
        const project::CutRead read = project::CutDocument::readNow(folder);
        DiskCut cut;
        cut.edl = read.edl;
        cut.approved = read.bytes && approvedBy(*read.bytes).has_value();
        return cut;
    });
    DiskCut cut = co_await reading;
    if (!alive.still())
        co_return;
    // A cut that does not decode leaves the EDL already held in place, while the approval flag
    // still follows the bytes on disk.
    if (cut.edl)
        setEdl(std::move(*cut.edl));
    setApprovedOnDisk(cut.approved);
}

// Returns nothing when the guard went stale, and the caller must then stop without setting any
// state. The active job is left alone in that case, since by then it may belong to a newer run.
QCoro::Task<std::optional<execution::Job::State>> ApproveModel::awaitJob(std::shared_ptr<execution::Job> job,
                                                                         execution::RunGuard guard)
{
    setActiveJob(job);
    QCoro::Task<execution::Job::State> waiting =
        job->awaitTerminal(m_pollInterval, [this, guard](execution::Job *running) {
            if (guard.still())
                setMessage(running->message());
        });
    const execution::Job::State ended = co_await std::move(waiting);
    if (!guard.still())
        co_return std::nullopt;
    setActiveJob(nullptr);
    co_return ended;
}

// From setPreparing(true) on, a return with a live guard has to clear the flag first. Left set, it
// would turn away further approvals and feedback until a cancel().
QCoro::Task<> ApproveModel::approve(std::optional<QString> approverName, bool force)
{
    const QString name = approverName.value_or(m_approver);
    if (isBusy() || m_preparing)
        co_return;
    // Kept because a failure from an earlier call may still be showing, and its card is worded by
    // this context.
    const execution::EngineFailureContext previousContext = m_failureContext;
    setFailureContext(execution::EngineFailureContext::Approve);

    // A cancel() during these checks, or the job after them, makes the guard stale and ends the
    // call quietly.
    const execution::RunGuard checking = m_approval->begin();
    setPreparing(true);

    // The stamp goes onto the cut another rewrite left, never in the middle of one.
    //: the step that holds the cut while the approval is stamped into it
    const project::EDLWriteStep step{u"approval"_s, tr("the approval")};
    // Refused at once while an automatic cut run that is not this model's owner claims the folder.
    QCoro::Task<std::optional<project::CutLease>> acquiring =
        project::CutRegistry::lease(m_folder, m_editOwner, step);
    // The lease is a local of this coroutine and so lasts through the checks, the stamp, the
    // read-back and the note.
    const std::optional<project::CutLease> lease = co_await std::move(acquiring);
    if (!checking.still())
        co_return;
    if (!lease) {
        setPreparing(false);
        setState(failedState(
            execution::EngineError::appRefusal(kApproveStep, project::CutRegistry::refusalText())));
        co_return;
    }

    // Asked again here even though the button is disabled while warnings are open, because
    // approve() can be called without the button and the ledger may have changed during the wait.
    if (m_ledger) {
        QCoro::Task<QStringList> asking = m_ledger->blockingWarnings({});
        const QStringList warnings = co_await std::move(asking);
        if (!checking.still())
            co_return;
        if (!warnings.isEmpty()) {
            setPreparing(false);
            setState(
                failedState(execution::EngineError::appRefusal(kApproveStep, ledgerRefusalText(warnings))));
            co_return;
        }
    }

    QFuture<DiskCut> reading = m_worker->run([folder = m_folder] {
        DiskCut cut = readDiskCut(folder);
        // An empty result drops the error that readDiskCut() sets for a missing file. The approval
        // then continues with the EDL the model already holds.
        if (!cut.exists)
            return DiskCut{};
        return cut;
    });
    DiskCut onDisk = co_await reading;
    if (!checking.still())
        co_return;
    if (onDisk.error) {
        qCCritical(Log::engine) << "approve refused: on-disk EDL unreadable:" << Log::priv(*onDisk.error);
        setPreparing(false);
        //: Approving refused because edit.edl.json cannot be read; the reason follows
        setState(failedState(execution::EngineError::helper(
            kApproveStep,
            tr("The approval could not be saved: the saved cut could not be read: ") + *onDisk.error, true)));
        co_return;
    }
    // Taken over before the next two checks, so they judge the cut that is about to be stamped and
    // not an older copy in memory.
    if (onDisk.edl) {
        setEdl(std::move(*onDisk.edl));
        setApprovedOnDisk(onDisk.approved);
    }

    // Already approved and not forced is no failure: the state stays as it was, and the old
    // context is put back so that a card still on show keeps its wording.
    if (m_edl.audit.hasSourceBoundApproval() && !force) {
        setPreparing(false);
        setFailureContext(previousContext);
        co_return;
    }

    // An EDL with a newer contract than this build knows is refused before the engine is started,
    // with both versions in the error.
    if (m_edl.isNewerThanBuild()) {
        const QString found = m_edl.audit.contractVersion.value_or(QString());
        qCCritical(Log::engine).noquote() << "approve refused: EDL contract" << found << "is newer than build"
                                          << project::EDL::contractVersion();
        setPreparing(false);
        setState(
            failedState(execution::EngineError::contractMismatch(found, project::EDL::contractVersion())));
        co_return;
    }

    // The identity reader is copied into the task, so replacing it through setCurrentIdentity()
    // during the read has no effect on this check.
    QFuture<SourceCheck> checkingSource =
        m_worker->run([folder = m_folder.path(), identity = m_currentIdentity] {
            SourceCheck check;
            const auto state = project::SourceRelinkService::recordedState(folder);
            if (!state)
                return check;
            check.sourcePath = state->sourcePath;
            check.otherFile =
                project::SourceRelinkService::isOtherFile(state->sourcePath, state->sourceIdentity, identity);
            return check;
        });
    const SourceCheck source = co_await checkingSource;
    if (!checking.still())
        co_return;
    // The checks are over; from setState(Approving) on, isBusy() takes the place of this flag in
    // keeping out a second call.
    setPreparing(false);
    if (source.otherFile) {
        //: Approving refused because the source file is no longer the recorded one
        setState(failedState(execution::EngineError::appRefusal(
            kApproveStep, tr("This file belongs to a different card or version. Insert the original card or "
                             "link the right file."))));
        co_return;
    }

    setState(State::of(StateKind::Approving));
    setMessage(std::nullopt);

    QCoro::Task<std::optional<execution::Job::State>> stamping =
        awaitJob(m_engine.approve(m_folder.cut(), name, m_folder.path(), source.sourcePath, false), checking);
    const std::optional<execution::Job::State> stamped = co_await std::move(stamping);
    if (!stamped)
        co_return;
    if (stamped->kind() == execution::Job::StateKind::Failed) {
        qCCritical(Log::engine) << "approve write rejected:" << Log::priv(stamped->error()->description());
        setState(failedState(*stamped->error()));
        co_return;
    }
    // An ending that is neither success nor failure has no error of its own, so one is made here.
    if (stamped->kind() != execution::Job::StateKind::Succeeded) {
        setState(failedState(
            execution::EngineError::launchFailed(execution::engineModule(execution::EngineStep::approve),
                                                 u"approve did not reach a terminal state"_s)));
        co_return;
    }

    // A job that reports success is not taken as proof. The file is read again, and the approval
    // counts only if the cut on disk carries it.
    QFuture<DiskCut> proving = m_worker->run([folder = m_folder] { return readDiskCut(folder); });
    DiskCut proof = co_await proving;
    if (!checking.still())
        co_return;
    if (proof.error) {
        qCCritical(Log::engine) << "approve wrote but re-read failed:" << Log::priv(*proof.error);
        //: The approve step ran but edit.edl.json could not be read back; the reason follows
        setState(failedState(execution::EngineError::helper(
            kApproveStep, tr("The approval could not be saved: ") + *proof.error, true)));
        co_return;
    }
    setEdl(std::move(*proof.edl));
    setApprovedOnDisk(proof.approved);
    // Catches an engine step that ended well but left the cut without an approval tied to its
    // source.
    if (!m_edl.audit.hasSourceBoundApproval()) {
        qCCritical(Log::engine) << "approve reported done but the EDL on disk carries no approval";
        setState(failedState(
            execution::EngineError::launchFailed(execution::engineModule(execution::EngineStep::approve),
                                                 u"approve reported done but wrote no approval"_s)));
        co_return;
    }
    qCInfo(Log::engine).noquote() << "approve stamped digest:"
                                  << m_edl.audit.approvedDigest.value_or(u"none"_s);

    // Written only after the approval is proven on disk. If the note fails, the stamp stays and
    // the button still offers to approve again.
    QCoro::Task<std::optional<execution::Job::State>> noting = awaitJob(
        m_engine.projectMdFeedback(m_folder.path(), u"Cut approved by %1."_s.arg(name), u"approved"_s),
        checking);
    const std::optional<execution::Job::State> noted = co_await std::move(noting);
    if (!noted)
        co_return;
    if (noted->kind() == execution::Job::StateKind::Succeeded) {
        setState(State::idle());
        setMessage(std::nullopt);
    } else if (noted->kind() == execution::Job::StateKind::Failed) {
        qCCritical(Log::engine) << "approve decision-block append failed:"
                                << Log::priv(noted->error()->description());
        // Set before the state, so that whoever reacts to stateChanged builds the card for a
        // failed note and not for a failed approval.
        setFailureContext(execution::EngineFailureContext::ProjectNote);
        setState(failedState(*noted->error()));
    } else {
        setFailureContext(execution::EngineFailureContext::ProjectNote);
        setState(failedState(
            execution::EngineError::launchFailed(execution::engineModule(execution::EngineStep::projectMd),
                                                 u"decision-block append did not reach a terminal state"_s)));
    }
}

// Takes no lease and reads no cut. It shares the run guard with approve(), so one cancel() ends
// either of them.
QCoro::Task<> ApproveModel::submitFeedback(QString text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return;
    if (isBusy() || m_preparing)
        co_return;
    setFailureContext(execution::EngineFailureContext::ProjectNote);
    const execution::RunGuard sending = m_approval->begin();
    setState(State::of(StateKind::SubmittingFeedback));
    setMessage(std::nullopt);

    QCoro::Task<std::optional<execution::Job::State>> appending =
        awaitJob(m_engine.projectMdFeedback(m_folder.path(), trimmed, std::nullopt), sending);
    const std::optional<execution::Job::State> sent = co_await std::move(appending);
    if (!sent)
        co_return;
    if (sent->kind() == execution::Job::StateKind::Succeeded) {
        // Cleared only on success: after a failure or a cancel the text is still there to be sent
        // again.
        setFeedbackDraft(QString());
        setState(State::idle());
        setMessage(std::nullopt);
    } else if (sent->kind() == execution::Job::StateKind::Failed) {
        qCCritical(Log::engine) << "NL-feedback append failed:" << Log::priv(sent->error()->description());
        setState(failedState(*sent->error()));
    } else {
        setState(failedState(
            execution::EngineError::launchFailed(execution::engineModule(execution::EngineStep::projectMd),
                                                 u"feedback append did not reach a terminal state"_s)));
    }
}

} // namespace lumvarde::cut

#include "moc_ApproveModel.cpp"
