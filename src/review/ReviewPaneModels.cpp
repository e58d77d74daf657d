/*
 * Passes the models of the current review session on to the views, each getter going through one
 * helper that turns a missing session into null. Nothing is cached but the session pointer, so a
 * getter returns what the session holds at the moment of the call. The owner sets the session, and
 * one shared signal then tells the views to read again.
 */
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

// The session is not owned. The QPointer turns null by itself when the session is destroyed, but
// changed() is emitted only from here.
void ReviewPaneModels::setSession(ReviewSession *session)
{
    if (support::assignIfChanged(m_session, session))
        Q_EMIT changed();
}

// The return type is deduced, so this definition has to stand above the getters that call it.
// `pick` must point to a const-callable or plain member of ReviewSession that takes no argument
// and returns a pointer, since the other branch is nullptr.
template <typename Pick> auto ReviewPaneModels::of(Pick pick) const
{
    return m_session ? (m_session->*pick)() : nullptr;
}

cut::ApproveModel *ReviewPaneModels::approveModel() const
{
    return of(&ReviewSession::approveModel);
}
cut::PauseMapModel *ReviewPaneModels::pauseMapModel() const
{
    return of(&ReviewSession::pauseMapModel);
}
QObject *ReviewPaneModels::judgeModel() const
{
    // Returning the model as a QObject needs its full class definition for the conversion to the
    // base, hence the model headers included above.
    return of(&ReviewSession::judgeModel);
}
cut::ContentProfileModel *ReviewPaneModels::contentProfileModel() const
{
    return of(&ReviewSession::contentProfileModel);
}
cut::CutGradeModel *ReviewPaneModels::cutGradeModel() const
{
    return of(&ReviewSession::cutGradeModel);
}
cut::KeepMoreModel *ReviewPaneModels::keepMoreModel() const
{
    return of(&ReviewSession::keepMoreModel);
}
cut::AnomalyRowModel *ReviewPaneModels::anomalyModel() const
{
    return of(&ReviewSession::anomalyModel);
}
QObject *ReviewPaneModels::anomalyJudgeModel() const
{
    return of(&ReviewSession::anomalyJudgeModel);
}
cut::ForceCutModel *ReviewPaneModels::forceCutModel() const
{
    return of(&ReviewSession::forceCutModel);
}
ExportModel *ReviewPaneModels::exportModel() const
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

#include "moc_ReviewPaneModels.cpp"
