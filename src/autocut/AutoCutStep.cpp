/*
 * Holds what the steps of one automatic cut share and gives them a common way to fail. A step asks
 * the context for the folder's cut or its approval, which a worker reads away from the calling
 * thread, and for a reload once the cut was rewritten. Steps settle a failure through a run guard,
 * so one that was overtaken changes nothing.
 */
#include "autocut/AutoCutStep.h"

#include "cut/ApproveModel.h"
#include "execution/SequentialRun.h"
#include "project/CutDocument.h"
#include "support/Property.h"
#include "support/SerialWorker.h"

#include <QCoroFuture>

namespace lumvarde::autocut {

AutoCutContext::AutoCutContext(AutoCutParameters parameters)
    : m_parameters(std::move(parameters)), m_worker(std::make_shared<support::SerialWorker>())
{
}

AutoCutContext::~AutoCutContext() = default;

void AutoCutContext::setEngineNotices(execution::HeldEngineNotices notices)
{
    if (support::assignIfChanged(m_engineNotices, std::move(notices)))
        Q_EMIT engineNoticesChanged();
}

std::optional<execution::EngineRunNotices> AutoCutContext::gateRunNotices() const
{
    std::optional<execution::EngineRunNotices> judge;
    if (m_parameters.judgeModel)
        judge = m_parameters.judgeModel->engineNotices().lastRun;
    return execution::EngineRunNotices::latest({m_engineNotices.lastRun, judge});
}

QCoro::Task<bool> AutoCutContext::reloaded(execution::RunGuard guard)
{
    // A copy: the callback may outlive nothing it was handed, but this context may go meanwhile.
    const std::function<QCoro::Task<>()> onReloaded = m_parameters.onReloaded;
    if (onReloaded) {
        QCoro::Task<> reloading = onReloaded();
        co_await std::move(reloading);
    }
    // Touches no member after the wait, because the context may be gone by then.
    co_return guard.still();
}

QCoro::Task<std::optional<project::EDL>> AutoCutContext::readCut()
{
    // The coroutine's own reference keeps the worker alive while the read is pending, even if the
    // context is destroyed.
    std::shared_ptr<support::SerialWorker> worker = m_worker;
    QFuture<std::optional<project::EDL>> reading =
        worker->run([folder = m_parameters.folder] { return project::CutDocument::readNow(folder).edl; });
    co_return co_await std::move(reading);
}

QCoro::Task<bool> AutoCutContext::approvedOnDisk(support::EditFolder folder)
{
    std::shared_ptr<support::SerialWorker> worker = m_worker;
    QFuture<bool> reading =
        worker->run([folder] { return cut::ApproveModel::approvedByOnDisk(folder).has_value(); });
    co_return co_await std::move(reading);
}

AutoCutStep::AutoCutStep(AutoCutStepTexts texts, std::shared_ptr<AutoCutContext> context)
    : execution::Run(texts.label), m_context(std::move(context)), m_texts(std::move(texts))
{
}

AutoCutStep::~AutoCutStep() = default;

void AutoCutStep::failWith(const execution::RunGuard &guard, execution::EngineError error)
{
    if (!guard.isCurrent())
        return;
    // Stored before the run fails, so whoever reacts to the failure already finds error() filled.
    m_error = error;
    guard.fail(error.reason());
}

execution::SequentialRun *AutoCutStep::sequence() const
{
    return qobject_cast<execution::SequentialRun *>(parent());
}

} // namespace lumvarde::autocut

#include "moc_AutoCutStep.cpp"
