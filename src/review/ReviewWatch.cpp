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

void ReviewWatch::watch(ReviewSession *session, QObject *context, std::function<void()> changed)
{
    stop();
    m_session = session;
    m_context = context;
    m_changed = std::move(changed);
    if (!session || !context)
        return;
    const auto call = [this] {
        if (m_changed)
            m_changed();
    };
    auto &c = m_fixed;
    c << QObject::connect(session, &ReviewSession::projectChanged, context, call)
      << QObject::connect(session, &ReviewSession::phaseChanged, context, call)
      << QObject::connect(session, &ReviewSession::artifactFactsChanged, context, call)
      << QObject::connect(session, &ReviewSession::noticesChanged, context, call)
      << QObject::connect(session, &ReviewSession::showsFirstAutoCutGuideChanged, context, call)
      // A step took or gave up the cut: the controls that would rewrite it follow.
      << QObject::connect(&project::EDLWriteGate::claims(), &project::EDLWriteGateClaims::byEditDirChanged,
                          context, call);
    for (cut::TrackedJobModel *model : std::initializer_list<cut::TrackedJobModel *>{
             session->cutGradeModel(), session->keepMoreModel(), session->forceCutModel(),
             session->contentProfileModel(), session->anomalyJudgeModel()}) {
        if (!model)
            continue;
        c << QObject::connect(model, &cut::TrackedJobModel::stateChanged, context, call)
          << QObject::connect(model, &cut::TrackedJobModel::messageChanged, context, call)
          << QObject::connect(model, &cut::TrackedJobModel::engineNoticesChanged, context, call);
    }
    if (cut::JudgeModel *judge = session->judgeModel()) {
        c << QObject::connect(judge, &cut::JudgeModel::stateChanged, context, call)
          << QObject::connect(judge, &cut::JudgeModel::messageChanged, context, call)
          << QObject::connect(judge, &cut::JudgeModel::lastErrorChanged, context, call)
          << QObject::connect(judge, &cut::JudgeModel::runNoteChanged, context, call)
          << QObject::connect(judge, &cut::JudgeModel::engineNoticesChanged, context, call);
    }
    if (cut::ApproveModel *approve = session->approveModel()) {
        c << QObject::connect(approve, &cut::ApproveModel::stateChanged, context, call)
          << QObject::connect(approve, &cut::ApproveModel::edlChanged, context, call)
          << QObject::connect(approve, &cut::ApproveModel::feedbackDraftChanged, context, call)
          << QObject::connect(approve, &cut::ApproveModel::approvedOnDiskChanged, context, call);
    }
    if (cut::PauseMapModel *pauses = session->pauseMapModel())
        c << QObject::connect(pauses, &cut::SingleSegmentEditor::edlChanged, context, call);
    if (cut::AnomalyRowModel *anomalies = session->anomalyModel())
        c << QObject::connect(anomalies, &cut::SingleSegmentEditor::edlChanged, context, call);
    if (project::RedactionWarningLedger *ledger = session->redactionWarnings())
        c << QObject::connect(ledger, &project::RedactionWarningLedger::stateChanged, context, call);
    if (ExportModel *exportModel = session->exportModel())
        c << QObject::connect(exportModel, &ExportModel::stateChanged, context, call);
    if (EnhanceModel *enhance = session->enhanceModel())
        c << QObject::connect(enhance, &EnhanceModel::stateChanged, context, call);
    if (preferences::Settings *settings = session->settings()) {
        preferences::AutoCutPreferences *autoCut = settings->autoCut();
        c << QObject::connect(autoCut, &preferences::AutoCutPreferences::autonomyLevelChanged, context, call)
          << QObject::connect(autoCut, &preferences::AutoCutPreferences::autoCutSkipJudgeChanged, context,
                              call)
          << QObject::connect(autoCut, &preferences::AutoCutPreferences::autoCutAutoApproveChanged, context,
                              call);
    }
    if (autocut::AutoCutQueue *queue = session->autoCutQueue()) {
        const auto runMoved = [this] {
            followRun();
            if (m_changed)
                m_changed();
        };
        c << QObject::connect(queue, &autocut::AutoCutQueue::runsChanged, context, runMoved)
          << QObject::connect(queue, &autocut::AutoCutQueue::runStatesChanged, context, runMoved);
    }
    followRun();
}

void ReviewWatch::followRun()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_run))
        QObject::disconnect(connection);
    m_run.clear();
    if (!m_session || !m_context)
        return;
    const auto call = [this] {
        if (m_changed)
            m_changed();
    };
    autocut::AutoCutRun *run = m_session->autoCutRun();
    if (!run)
        return;
    const auto coordinatorMoved = [this] {
        followRun();
        if (m_changed)
            m_changed();
    };
    m_run << QObject::connect(run, &autocut::AutoCutRun::phaseChanged, m_context, call)
          << QObject::connect(run, &autocut::AutoCutRun::visionCheckNoticeChanged, m_context, call)
          << QObject::connect(run, &autocut::AutoCutRun::coordinatorChanged, m_context, coordinatorMoved);
    if (autocut::VisionJudge *judge = run->visionJudge())
        m_run << QObject::connect(judge, &autocut::VisionJudge::runNoteChanged, m_context, call);
    if (autocut::AutoCutCoordinator *coordinator = run->coordinator()) {
        m_run << QObject::connect(coordinator, &autocut::AutoCutCoordinator::stateChanged, m_context, call)
              << QObject::connect(coordinator, &autocut::AutoCutCoordinator::messageChanged, m_context, call)
              << QObject::connect(coordinator, &autocut::AutoCutCoordinator::engineNoticesChanged, m_context,
                                  call);
    }
}

void ReviewWatch::stop()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_fixed))
        QObject::disconnect(connection);
    for (const QMetaObject::Connection &connection : std::as_const(m_run))
        QObject::disconnect(connection);
    m_fixed.clear();
    m_run.clear();
}

} // namespace lumvarde::review
