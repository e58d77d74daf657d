/*
 * Gathers the engine notices kept by a review's models and by the project's automatic-cut
 * coordinator into one view of warnings and latest runs. Each query reads the sources afresh and
 * merges what they hold at that moment, so only the last merged list of warning texts is cached.
 * That list is compared whenever a model reports changed notices, and a signal goes out only when
 * the merged texts differ. The pause judge and the coordinator may be missing and are then left
 * out; the other five models are used without a check, so they must be alive at every query.
 */
#include "review/ReviewNotices.h"

#include "autocut/AutoCutCoordinator.h"
#include "autocut/VisionJudge.h"
#include "cut/AnomalyJudgeModel.h"
#include "cut/ContentProfileModel.h"
#include "cut/CutGradeModel.h"
#include "cut/ForceCutModel.h"
#include "cut/JudgeModel.h"
#include "cut/KeepMoreModel.h"
#include "cut/TrackedJobModel.h"
#include "ui/WarningsSection.h"

namespace lumvarde::review {

ReviewNotices::ReviewNotices(Sources sources, QObject *parent)
    : QObject(parent), m_sources(std::move(sources))
{
    // These five share the TrackedJobModel base and so one signal; the pause judge's model
    // declares its own and is connected separately below.
    for (cut::TrackedJobModel *model : std::initializer_list<cut::TrackedJobModel *>{
             m_sources.cutGrade, m_sources.keepMore, m_sources.forceCut, m_sources.contentProfile,
             m_sources.anomalyJudge}) {
        connect(model, &cut::TrackedJobModel::engineNoticesChanged, this,
                &ReviewNotices::noticesMayHaveChanged);
    }
    if (m_sources.judgeModel) {
        connect(m_sources.judgeModel, &cut::JudgeModel::engineNoticesChanged, this,
                &ReviewNotices::noticesMayHaveChanged);
    }
    // The baseline is taken at construction, so warnings already held by then are not announced as
    // a change.
    m_lastWarnings = heldEngineWarnings();
}

void ReviewNotices::noticesMayHaveChanged()
{
    const QStringList warnings = heldEngineWarnings();
    if (warnings == m_lastWarnings)
        return;
    // Stored before the signal, so a handler that causes another notice change is compared against
    // the new list and not the old one.
    m_lastWarnings = warnings;
    Q_EMIT warningsChanged();
}

autocut::AutoCutCoordinator *ReviewNotices::coordinator() const
{
    // Calling an empty std::function throws, so it is tested first. The result is asked for on
    // each use and not kept, because the run and its coordinator can change.
    return m_sources.coordinator ? m_sources.coordinator() : nullptr;
}

QList<execution::EngineNotice> ReviewNotices::heldStickyNotices() const
{
    // The coordinator comes first in the list, then the models. The queries named after the
    // surfaces leave it out and cover the models alone.
    const autocut::AutoCutCoordinator *coordinator = this->coordinator();
    const autocut::VisionJudge *judge = m_sources.judge;
    return execution::EngineNotice::merged({
        coordinator ? coordinator->engineNotices().stickyNotices : QList<execution::EngineNotice>(),
        m_sources.cutGrade->engineNotices().stickyNotices,
        m_sources.keepMore->engineNotices().stickyNotices,
        m_sources.forceCut->engineNotices().stickyNotices,
        m_sources.contentProfile->engineNotices().stickyNotices,
        judge ? judge->engineNotices().stickyNotices : QList<execution::EngineNotice>(),
        m_sources.anomalyJudge->engineNotices().stickyNotices,
    });
}

QStringList ReviewNotices::heldEngineWarnings() const
{
    QStringList texts;
    for (const execution::EngineNotice &notice : heldStickyNotices())
        texts.append(notice.text);
    return ui::WarningsSection::merged({texts});
}

QStringList ReviewNotices::surfacesWarnings() const
{
    const autocut::VisionJudge *judge = m_sources.judge;
    return ui::WarningsSection::merged({
        m_sources.cutGrade->engineNotices().sticky(),
        m_sources.keepMore->engineNotices().sticky(),
        m_sources.forceCut->engineNotices().sticky(),
        m_sources.contentProfile->engineNotices().sticky(),
        judge ? judge->engineNotices().sticky() : QStringList(),
        m_sources.anomalyJudge->engineNotices().sticky(),
    });
}

std::optional<execution::EngineRunNotices> ReviewNotices::surfacesLatestRun() const
{
    const autocut::VisionJudge *judge = m_sources.judge;
    // Picks one run out of the models' last runs; a missing pause judge contributes an empty
    // optional.
    return execution::EngineRunNotices::latest({
        m_sources.cutGrade->engineNotices().lastRun,
        m_sources.keepMore->engineNotices().lastRun,
        m_sources.contentProfile->engineNotices().lastRun,
        judge ? judge->engineNotices().lastRun : std::nullopt,
        m_sources.anomalyJudge->engineNotices().lastRun,
    });
}

std::optional<execution::EngineRunNotices> ReviewNotices::latestRun() const
{
    const autocut::AutoCutCoordinator *coordinator = this->coordinator();
    // The models' runs are first reduced to one by surfacesLatestRun(), then compared with the
    // other two candidates. The cut-decision run is a value handed over at construction, while the
    // gate runs are read live from the coordinator.
    return execution::EngineRunNotices::latest({m_sources.proposeRun,
                                                coordinator ? coordinator->gateRunNotices() : std::nullopt,
                                                surfacesLatestRun()});
}

// The coordinator is not cleared here, so its sticky notices can still appear in
// heldEngineWarnings() afterwards. The pause judge is cleared through its model, although its
// notices are read through the judge.
void ReviewNotices::clearWarnings()
{
    m_sources.cutGrade->clearWarnings();
    m_sources.keepMore->clearWarnings();
    m_sources.forceCut->clearWarnings();
    m_sources.contentProfile->clearWarnings();
    if (m_sources.judgeModel)
        m_sources.judgeModel->clearWarnings();
    m_sources.anomalyJudge->clearWarnings();
}

} // namespace lumvarde::review

#include "moc_ReviewNotices.cpp"
