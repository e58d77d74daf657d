/*
 * show() sets a provisional name synchronously and detaches confirm(), which may replace it later;
 * textChanged is emitted only when the text really differs.
 */
#include "copilot/CopilotHeaderName.h"

#include "execution/Run.h"
#include "support/Detach.h"

namespace lumvarde::copilot {

CopilotHeaderName::CopilotHeaderName(QObject *owner) : QObject(owner) {}

void CopilotHeaderName::show(const Provider &provider)
{
    // While the text is empty, the same provider is asked again.
    if (provider == m_provider && !m_text.isEmpty())
        return;
    m_provider = provider;
    const QString name = provider ? provider->unconfirmedDisplayName() : QString();
    if (m_text != name) {
        m_text = name;
        Q_EMIT textChanged();
    }
    if (provider)
        support::detach(confirm(provider));
}

QCoro::Task<> CopilotHeaderName::confirm(Provider provider)
{
    // Watches the owner, and is taken before the coroutine first suspends.
    const execution::RunGuard alive = execution::RunGuard::of(parent());
    const QString name = co_await provider->servedDisplayName();
    // The guard is tested first, because the members may be gone after the await.
    if (!alive.still() || m_provider != provider || m_text == name)
        co_return;
    m_text = name;
    Q_EMIT textChanged();
}

} // namespace lumvarde::copilot

#include "moc_CopilotHeaderName.cpp"
