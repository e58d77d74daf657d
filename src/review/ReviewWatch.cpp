/*
 * Joins the signals of a session, its models, the write gate, the settings and the automatic run
 * into one callback. The connections sit in two lists: the fixed ones last until the watch stops
 * or moves, those of the run are rebuilt whenever the queue reports a change or the run gets
 * another coordinator. watch drops the old connections before it makes new ones and does not call
 * back itself, so its caller has to read the facts once. The context is the receiver of each
 * connection, so Qt ends them with it.
 */
#include "review/ReviewWatch.h"

#include "autocut/AutoCutCoordinator.h"
#include "autocut/AutoCutQueue.h"
#include "autocut/VisionJudge.h"
#include "cut/AnomalyJudgeModel.h"
#include "cut/AnomalyRowModel.h"
#include "cut/ApproveModel.h"
#include "cut/ContentProfileModel.h"
#include "cut/CutGradeModel.h"
#include "cut/ForceCutModel.h"
#include "cut/JudgeModel.h"
#include "cut/KeepMoreModel.h"
#include "cut/PauseMapModel.h"
#include "export/EnhanceModel.h"
#include "export/ExportModel.h"
#include "preferences/Settings.h"
#include "project/EDLWriteGate.h"
#include "project/RedactionWarningLedger.h"
#include "review/ReviewSession.h"

namespace lumvarde::review {

namespace {

using Connections = QList<QMetaObject::Connection>;

// Connects each of `changes`, signals of `sender`, to `slot`; nothing when there is no sender.
template <typename Sender, typename Slot, typename... Changes>
void connectEach(Connections &into, Sender *sender, QObject *context, const Slot &slot, Changes... changes)
{
    if (!sender)
        return;
    (into.append(QObject::connect(sender, changes, context, slot)), ...);
}

void disconnectAll(Connections &connections)
{
    for (const QMetaObject::Connection &connection : std::as_const(connections))
        QObject::disconnect(connection);
    // An emptied list makes a repeated call harmless: stop runs at the start of each watch and
    // again in the destructor.
    connections.clear();
}

} // namespace

void ReviewWatch::watch(ReviewSession *session, QObject *context, std::function<void()> changed)
{
    stop();
    m_session = session;
    m_context = context;
    m_changed = std::move(changed);
    // A null session or context leaves the watch idle, with the old connections already gone.
    if (!session || !context)
        return;
    const auto call = [this] { notify(); };
    Connections &c = m_fixed;
    connectEach(c, session, context, call, &ReviewSession::projectChanged, &ReviewSession::phaseChanged,
                &ReviewSession::artifactFactsChanged, &ReviewSession::noticesChanged,
                &ReviewSession::showsFirstAutoCutGuideChanged);
    // A step took or gave up the cut: the controls that would rewrite it follow.
    connectEach(c, &project::EDLWriteGate::claims(), context, call,
                &project::EDLWriteGateClaims::byEditDirChanged);
    // These models share the signals of one base class, so one loop serves them. A null model in
    // the list is skipped by connectEach.
    for (cut::TrackedJobModel *model : std::initializer_list<cut::TrackedJobModel *>{
             session->cutGradeModel(), session->keepMoreModel(), session->forceCutModel(),
             session->contentProfileModel(), session->anomalyJudgeModel()}) {
        connectEach(c, model, context, call, &cut::TrackedJobModel::stateChanged,
                    &cut::TrackedJobModel::messageChanged, &cut::TrackedJobModel::engineNoticesChanged);
    }
    connectEach(c, session->judgeModel(), context, call, &cut::JudgeModel::stateChanged,
                &cut::JudgeModel::messageChanged, &cut::JudgeModel::lastErrorChanged,
                &cut::JudgeModel::runNoteChanged, &cut::JudgeModel::engineNoticesChanged);
    connectEach(c, session->approveModel(), context, call, &cut::ApproveModel::stateChanged,
                &cut::ApproveModel::edlChanged, &cut::ApproveModel::feedbackDraftChanged,
                &cut::ApproveModel::approvedOnDiskChanged);
    connectEach(c, session->pauseMapModel(), context, call, &cut::SingleSegmentEditor::edlChanged);
    connectEach(c, session->anomalyModel(), context, call, &cut::SingleSegmentEditor::edlChanged);
    connectEach(c, session->redactionWarnings(), context, call,
                &project::RedactionWarningLedger::stateChanged);
    connectEach(c, session->exportModel(), context, call, &ExportModel::stateChanged);
    connectEach(c, session->enhanceModel(), context, call, &EnhanceModel::stateChanged);
    if (preferences::Settings *settings = session->settings()) {
        connectEach(c, settings->autoCut(), context, call,
                    &preferences::AutoCutPreferences::autonomyLevelChanged,
                    &preferences::AutoCutPreferences::autoCutSkipJudgeChanged,
                    &preferences::AutoCutPreferences::autoCutAutoApproveChanged);
    }
    // The queue's signals do not go straight to the callback: they can mean that the project has
    // another run, whose signals must be connected first.
    const auto runMoved = [this] { refollowRun(); };
    connectEach(c, session->autoCutQueue(), context, runMoved, &autocut::AutoCutQueue::runsChanged,
                &autocut::AutoCutQueue::runStatesChanged);
    followRun();
}

void ReviewWatch::followRun()
{
    // Dropped before the checks below, so that a run that has ended or been replaced no longer
    // calls back even when there is no new one to follow.
    disconnectAll(m_run);
    if (!m_session || !m_context)
        return;
    const auto call = [this] { notify(); };
    autocut::AutoCutRun *run = m_session->autoCutRun();
    if (!run)
        return;
    const auto coordinatorMoved = [this] { refollowRun(); };
    connectEach(m_run, run, m_context, call, &autocut::AutoCutRun::phaseChanged,
                &autocut::AutoCutRun::visionCheckNoticeChanged);
    connectEach(m_run, run, m_context, coordinatorMoved, &autocut::AutoCutRun::coordinatorChanged);
    connectEach(m_run, run->visionJudge(), m_context, call, &autocut::VisionJudge::runNoteChanged);
    // A run without a coordinator adds no connections here; its coordinatorChanged, connected
    // above, comes back through refollowRun and picks up the new one.
    connectEach(m_run, run->coordinator(), m_context, call, &autocut::AutoCutCoordinator::stateChanged,
                &autocut::AutoCutCoordinator::messageChanged,
                &autocut::AutoCutCoordinator::engineNoticesChanged);
}

void ReviewWatch::refollowRun()
{
    // The order matters: the callback may read the new run, and a change after that reading must
    // already be connected to be noticed.
    followRun();
    notify();
}

void ReviewWatch::notify() const
{
    // Calling an empty std::function would throw, and watch accepts one.
    if (m_changed)
        m_changed();
}

void ReviewWatch::stop()
{
    disconnectAll(m_fixed);
    disconnectAll(m_run);
}

} // namespace lumvarde::review
