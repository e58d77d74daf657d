#include "review/ReviewWatch.h"

#include "autocut/AutoCutCoordinator.h"
#include "autocut/AutoCutQueue.h"
#include "autocut/VisionJudge.h"
#include "cutlevel/ContentProfileModel.h"
#include "cutlevel/CutGradeModel.h"
#include "export/EnhanceModel.h"
#include "export/ExportModel.h"
#include "guards/AnomalyJudgeModel.h"
#include "guards/AnomalyRowModel.h"
#include "guards/ApproveModel.h"
#include "guards/ForceCutModel.h"
#include "guards/RedactionWarningLedger.h"
#include "pauses/JudgeModel.h"
#include "pauses/KeepMoreModel.h"
#include "pauses/PauseMapModel.h"
#include "preferences/Settings.h"
#include "project/EDLWriteGate.h"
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
      << QObject::connect(&EDLWriteGate::claims(), &EDLWriteGateClaims::byEditDirChanged, context, call);
    for (guards::TrackedJobModel *model : std::initializer_list<guards::TrackedJobModel *>{
             session->cutGradeModel(), session->keepMoreModel(), session->forceCutModel(),
             session->contentProfileModel(), session->anomalyJudgeModel()}) {
        if (!model)
            continue;
        c << QObject::connect(model, &guards::TrackedJobModel::stateChanged, context, call)
          << QObject::connect(model, &guards::TrackedJobModel::messageChanged, context, call)
          << QObject::connect(model, &guards::TrackedJobModel::engineNoticesChanged, context, call);
    }
    if (pauses::JudgeModel *judge = session->judgeModel()) {
        c << QObject::connect(judge, &pauses::JudgeModel::stateChanged, context, call)
          << QObject::connect(judge, &pauses::JudgeModel::messageChanged, context, call)
          << QObject::connect(judge, &pauses::JudgeModel::lastErrorChanged, context, call)
          << QObject::connect(judge, &pauses::JudgeModel::runNoteChanged, context, call)
          << QObject::connect(judge, &pauses::JudgeModel::engineNoticesChanged, context, call);
    }
    if (guards::ApproveModel *approve = session->approveModel()) {
        c << QObject::connect(approve, &guards::ApproveModel::stateChanged, context, call)
          << QObject::connect(approve, &guards::ApproveModel::edlChanged, context, call)
          << QObject::connect(approve, &guards::ApproveModel::feedbackDraftChanged, context, call)
          << QObject::connect(approve, &guards::ApproveModel::approvedOnDiskChanged, context, call);
    }
    if (pauses::PauseMapModel *pauses = session->pauseMapModel())
        c << QObject::connect(pauses, &guards::SingleSegmentEditor::edlChanged, context, call);
    if (guards::AnomalyRowModel *anomalies = session->anomalyModel())
        c << QObject::connect(anomalies, &guards::SingleSegmentEditor::edlChanged, context, call);
    if (guards::RedactionWarningLedger *ledger = session->redactionWarnings())
        c << QObject::connect(ledger, &guards::RedactionWarningLedger::stateChanged, context, call);
    if (ExportModel *exportModel = session->exportModel())
        c << QObject::connect(exportModel, &ExportModel::stateChanged, context, call);
    if (EnhanceModel *enhance = session->enhanceModel())
        c << QObject::connect(enhance, &EnhanceModel::stateChanged, context, call);
    if (Settings *settings = session->settings()) {
        AutoCutPreferences *autoCut = settings->autoCut();
        c << QObject::connect(autoCut, &AutoCutPreferences::autonomyLevelChanged, context, call)
          << QObject::connect(autoCut, &AutoCutPreferences::autoCutSkipJudgeChanged, context, call)
          << QObject::connect(autoCut, &AutoCutPreferences::autoCutAutoApproveChanged, context, call);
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
