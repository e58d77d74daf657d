/*
 * Routes tab requests to a selected tab and builds the detail models behind two of the tabs.
 * Opening the window first makes the shared account model, then reads, maps and clears the pending
 * request. The accounts tab borrows that account model, so it can only be made after shown() has
 * run.
 */
#include "settings/SettingsViewModel.h"

#include "publish/YouTubeAccountModel.h"
#include "settings/AccountsSettings.h"
#include "settings/ImageGenSettings.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace lumvarde::settings {

const QStringList &SettingsViewModel::tabs()
{
    static const QStringList keys{u"engine"_s, u"brain"_s, u"imageGen"_s, u"accounts"_s, u"general"_s};
    return keys;
}

std::optional<QString> SettingsViewModel::tabForRequest(const QString &request)
{
    if (tabs().contains(request))
        return request;
    // Older callers name the brain tab by what the user reads.
    if (request == u"assistant"_s)
        return u"brain"_s;
    return std::nullopt;
}

SettingsViewModel::SettingsViewModel(preferences::Settings *settings, Hooks hooks, QObject *parent)
    : QObject(parent), m_settings(settings), m_hooks(std::move(hooks)), m_selectedTab(u"engine"_s)
{
    // Checked only where assertions are compiled in; elsewhere makeImageGenTab() falls back to
    // true and leaves the keyring alone.
    Q_ASSERT(m_hooks.keyringLeftAlone.has_value());
}

void SettingsViewModel::selectTab(const QString &tab)
{
    if (!tabs().contains(tab) || tab == m_selectedTab)
        return;
    // Stored before the signal, so that handlers already read the new tab.
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged();
}

void SettingsViewModel::shown()
{
    // The pointer is weak: a repeated opening keeps a living model, and one that was destroyed is
    // made again.
    if (!m_youtube && m_hooks.makeYouTubeAccountModel) {
        m_youtube = m_hooks.makeYouTubeAccountModel(this);
        Q_EMIT youtubeAccountModelChanged();
    }
    applyRequestedTab();
}

void SettingsViewModel::applyRequestedTab()
{
    if (!m_hooks.readRequest)
        return;
    // Held as a copy, since the request is cleared below. If clearing calls back into this method,
    // the then empty request ends it above.
    const QString request = m_hooks.readRequest();
    if (request.isEmpty())
        return;
    if (const std::optional<QString> tab = tabForRequest(request))
        selectTab(*tab);
    // An unknown request is dropped too, or it would be applied on every later opening.
    if (m_hooks.clearRequest)
        m_hooks.clearRequest();
}

ImageGenSettingsModel *SettingsViewModel::makeImageGenTab()
{
    auto *tab = new ImageGenSettingsModel(m_settings, m_hooks.openRouterBase, nullptr,
                                          m_hooks.keyringLeftAlone.value_or(true));
    // Hands the tab's lifetime to the QML engine, which may collect it once no script refers to
    // it.
    QQmlEngine::setObjectOwnership(tab, QQmlEngine::JavaScriptOwnership);
    return tab;
}

AccountsSettingsModel *SettingsViewModel::makeAccountsTab()
{
    // Without the account model there is nothing to show, so the caller must handle null.
    if (!m_youtube)
        return nullptr;
    auto *tab = new AccountsSettingsModel(m_settings, m_youtube, m_hooks.clientSecretDestination);
    QQmlEngine::setObjectOwnership(tab, QQmlEngine::JavaScriptOwnership);
    return tab;
}

} // namespace lumvarde::settings

#include "moc_SettingsViewModel.cpp"
