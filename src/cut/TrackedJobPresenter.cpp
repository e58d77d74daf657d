/*
 * Relays one job model's state to a card. The getters read the followed model afresh on each call
 * and fall back to idle values without one, so runChanged is the cue to read again.
 */
#include "cut/TrackedJobPresenter.h"

namespace lumvarde::cut {

void TrackedJobPresenter::followRun(TrackedJobModel *model)
{
    // Otherwise the earlier model would still raise runChanged here, and following the same model
    // twice would double each signal.
    if (m_run)
        disconnect(m_run, nullptr, this, nullptr);
    m_run = model;
    if (m_run) {
        for (auto signal : {&TrackedJobModel::stateChanged, &TrackedJobModel::messageChanged,
                            &TrackedJobModel::engineNoticesChanged})
            connect(m_run, signal, this, &TrackedJobPresenter::runChanged);
    }
    Q_EMIT runChanged();
}

bool TrackedJobPresenter::running() const
{
    return m_run && m_run->isRunning();
}

QString TrackedJobPresenter::runningText() const
{
    const QString message = m_run ? m_run->messageText() : QString();
    return message.isEmpty() ? tr("Recomputing cut…") : message;
}

QStringList TrackedJobPresenter::stickyNotices() const
{
    return m_run ? m_run->stickyNotices() : QStringList();
}

void TrackedJobPresenter::cancel()
{
    if (m_run)
        m_run->cancel();
}

} // namespace lumvarde::cut

#include "moc_TrackedJobPresenter.cpp"
