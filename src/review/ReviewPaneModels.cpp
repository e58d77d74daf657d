#include "review/ReviewPaneModels.h"

#include "review/ReviewSession.h"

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
#include "support/Property.h"

namespace lumvarde::review {

ReviewPaneModels::ReviewPaneModels(QObject *parent) : QObject(parent) {}

void ReviewPaneModels::setSession(ReviewSession *session)
{
    if (support::assignIfChanged(m_session, session))
        Q_EMIT changed();
}

template <typename Pick> QObject *ReviewPaneModels::of(Pick pick) const
{
    return m_session ? static_cast<QObject *>((m_session->*pick)()) : nullptr;
}

QObject *ReviewPaneModels::approveModel() const
{
    return of(&ReviewSession::approveModel);
}
QObject *ReviewPaneModels::pauseMapModel() const
{
    return of(&ReviewSession::pauseMapModel);
}
QObject *ReviewPaneModels::judgeModel() const
{
    return of(&ReviewSession::judgeModel);
}
QObject *ReviewPaneModels::contentProfileModel() const
{
    return of(&ReviewSession::contentProfileModel);
}
QObject *ReviewPaneModels::cutGradeModel() const
{
    return of(&ReviewSession::cutGradeModel);
}
QObject *ReviewPaneModels::keepMoreModel() const
{
    return of(&ReviewSession::keepMoreModel);
}
QObject *ReviewPaneModels::anomalyModel() const
{
    return of(&ReviewSession::anomalyModel);
}
QObject *ReviewPaneModels::anomalyJudgeModel() const
{
    return of(&ReviewSession::anomalyJudgeModel);
}
QObject *ReviewPaneModels::forceCutModel() const
{
    return of(&ReviewSession::forceCutModel);
}
QObject *ReviewPaneModels::exportModel() const
{
    return of(&ReviewSession::exportModel);
}
QObject *ReviewPaneModels::enhanceModel() const
{
    return of(&ReviewSession::enhanceModel);
}
QObject *ReviewPaneModels::youtubeAssetsModel() const
{
    return of(&ReviewSession::youtubeAssetsModel);
}
QObject *ReviewPaneModels::publishModel() const
{
    return of(&ReviewSession::publishModel);
}
QObject *ReviewPaneModels::settings() const
{
    return of(&ReviewSession::settings);
}

} // namespace lumvarde::review
