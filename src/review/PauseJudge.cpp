/*
 * Lets the automatic cut drive the pause judge through its VisionJudge interface. The work is done
 * by an inner cut::JudgeModel, whose signals are forwarded and whose state is translated each time
 * it is asked for.
 */
#include "review/PauseJudge.h"

#include "preferences/SettingsAssistantPermissions.h"
#include "review/UnavailableVisionJudge.h"

#include <QPointer>

namespace lumvarde::review {

PauseJudge::PauseJudge(autocut::VisionJudgeSetup setup, QObject *parent) : VisionJudge(parent)
{
    // The registry is dereferenced below and must be set.
    Q_ASSERT(setup.registry);
    m_permissions = new preferences::SettingsAssistantPermissions(setup.settings, this);
    cut::JudgeModel::LiveProvider live;
    // Wrapped only when a provider was given, so that `live` otherwise stays empty and can be
    // tested as such.
    if (setup.liveBrainProvider) {
        live = [provider = setup.liveBrainProvider]() -> std::shared_ptr<const assistant::BrainProvider> {
            return provider();
        };
    }
    m_judge = new cut::JudgeModel(setup.engine, setup.folder, setup.source, setup.grade, setup.pauseMap,
                                  setup.brainProvider, m_permissions, std::move(live), {}, {}, 0.02,
                                  *setup.registry, this);
    m_judge->setEditOwner(setup.owner);
    connect(m_judge, &cut::JudgeModel::stateChanged, this, &VisionJudge::stateChanged);
    // Whether a job runs follows from the state, so the same signal announces both.
    connect(m_judge, &cut::JudgeModel::stateChanged, this, &VisionJudge::hasRunningJobChanged);
    connect(m_judge, &cut::JudgeModel::runNoteChanged, this, &VisionJudge::runNoteChanged);
}

PauseJudge::~PauseJudge() = default;

QCoro::Task<> PauseJudge::run(support::CancellationToken cancel)
{
    QPointer<cut::JudgeModel> judge(m_judge);
    // No callback for a missing frame permission is passed, so this run does not ask for the
    // settings to open.
    QCoro::Task<> running = judge->run({}, std::move(cancel));
    co_await std::move(running);
}

autocut::VisionJudge::State PauseJudge::state() const
{
    const cut::JudgeModel::State &state = m_judge->state();
    // The skip reason and the error are filled in only for their own state; in the others they
    // keep their defaults.
    State mapped;
    switch (state.kind()) {
    case cut::JudgeModel::StateKind::Skipped:
        mapped.kind = StateKind::skipped;
        mapped.skipReason = state.reason();
        break;
    case cut::JudgeModel::StateKind::Failed:
        mapped.kind = StateKind::failed;
        mapped.error = state.error();
        break;
    case cut::JudgeModel::StateKind::Idle:
        mapped.kind = StateKind::idle;
        break;
    case cut::JudgeModel::StateKind::Running:
        mapped.kind = StateKind::running;
        break;
    case cut::JudgeModel::StateKind::Succeeded:
        mapped.kind = StateKind::succeeded;
        break;
    }
    return mapped;
}

std::unique_ptr<autocut::VisionJudge> makePauseJudge(autocut::VisionJudgeSetup setup)
{
    // A judge needs both an assistant and the settings its permissions are read from. Lacking
    // either, the caller still gets an object, not null.
    if (!setup.brainProvider || !setup.settings)
        return std::make_unique<UnavailableVisionJudge>();
    return std::make_unique<PauseJudge>(std::move(setup));
}

} // namespace lumvarde::review

#include "moc_PauseJudge.cpp"
