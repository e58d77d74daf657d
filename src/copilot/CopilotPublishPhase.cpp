/*
 * Builds the publish model on demand and runs it along two paths. Both pass the gate, get an idle
 * model and report the entry before awaiting start(), then ask the gate again once it ends. A
 * proposal's run is held by m_run, so stopRun() reaches it through the guard's token; run() passes
 * no token and is stopped through the model instead.
 */
#include "copilot/CopilotPublishPhase.h"

#include "copilot/CopilotNotes.h"
#include "support/Detach.h"

namespace lumvarde::copilot {

CopilotPublishPhase::CopilotPublishPhase(Setup setup, QObject *owner)
    : QObject(owner), m_setup(std::move(setup)), m_run(new execution::Run(this))
{
}

CopilotPublishModel *CopilotPublishPhase::ensureModel()
{
    if (!m_setup.engineClient || !m_setup.edlPath || !m_setup.transcriptPath)
        return nullptr;
    if (m_model)
        return m_model;
    // Copied, not moved: after close() drops the model, the next start builds a new one from the
    // same setup.
    CopilotPublishModel::Setup setup = m_setup.model;
    setup.transcript = *m_setup.transcriptPath;
    auto *model = new CopilotPublishModel(*m_setup.engineClient, std::move(setup), this);
    connect(model, &CopilotPublishModel::phaseChanged, this, &CopilotPublishPhase::modelPhaseChanged);
    setModel(model);
    return model;
}

CopilotPublishModel *CopilotPublishPhase::modelToStart()
{
    if (m_setup.refusedByGate())
        return nullptr;
    CopilotPublishModel *model = ensureModel();
    if (!model) {
        m_setup.note(CopilotNotes::publishUnavailable());
        return nullptr;
    }
    return model->isBusy() ? nullptr : model;
}

bool CopilotPublishPhase::startFromProposal()
{
    CopilotPublishModel *model = modelToStart();
    // A model that is not busy is not enough, since the proposal's coroutine may still be
    // unfinished.
    if (!model || m_run->isRunning())
        return false;
    m_setup.entered();
    support::detach(runFromProposal(m_run->begin()));
    return true;
}

QCoro::Task<> CopilotPublishPhase::runFromProposal(execution::RunGuard guard)
{
    QPointer<CopilotPublishModel> model = m_model;
    // Asked again because entered() has run since the first check and the answer may have changed.
    if (m_setup.refusedByGate()) {
        guard.succeed();
        co_return;
    }
    if (model) {
        QCoro::Task<> starting = model->start(guard.token());
        co_await std::move(starting);
    }
    if (!guard.still())
        co_return;
    (void)m_setup.refusedByGate();
    guard.succeed();
}

QCoro::Task<> CopilotPublishPhase::run()
{
    // The owner may be destroyed during the await, and this object with it, so the guard is
    // checked before m_setup is touched.
    const execution::RunGuard alive = execution::RunGuard::of(parent());
    QPointer<CopilotPublishModel> model = modelToStart();
    if (!model)
        co_return;
    m_setup.entered();
    QCoro::Task<> starting = model->start();
    co_await std::move(starting);
    if (!alive.still())
        co_return;
    (void)m_setup.refusedByGate();
}

void CopilotPublishPhase::cancelModel()
{
    if (m_model)
        m_model->cancel();
}

void CopilotPublishPhase::setModel(CopilotPublishModel *model)
{
    if (m_model == model)
        return;
    // The member is swapped first, so a phaseChanged raised by cancel() finds model() already
    // showing the new value.
    CopilotPublishModel *previous = m_model;
    m_model = model;
    if (previous) {
        // A run of the dropped phase must not go on writing under a card that no longer exists.
        previous->cancel();
        previous->deleteLater();
    }
    Q_EMIT modelChanged();
}

} // namespace lumvarde::copilot

#include "moc_CopilotPublishPhase.cpp"
