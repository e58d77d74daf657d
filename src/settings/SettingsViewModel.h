#pragma once

#include "publish/YouTubeAccountModel.h"
#include "settings/OpenRouterCatalogue.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace lumvarde::preferences {
class Settings;
} // namespace lumvarde::preferences

namespace lumvarde::settings {

class AccountsSettingsModel;
class ImageGenSettingsModel;

// The settings window's state: which tab is shown, the routing of tab requests from the rest of
// the application, and the one YouTube account model that lives as long as the window (so a
// running connection keeps its progress while another tab shows). Tabs are made anew each time
// they are selected. GUI thread only.
//
// A requester writes the wanted tab's key into the application's request and opens the window;
// the window calls applyRequestedTab() when shown and on every change of the request, which
// selects the tab and clears the request.
class SettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application.")
    Q_PROPERTY(QString selectedTab READ selectedTab WRITE selectTab NOTIFY selectedTabChanged)
    Q_PROPERTY(lumvarde::publish::YouTubeAccountModel *youtubeAccountModel READ youtubeAccountModel NOTIFY
                   youtubeAccountModelChanged)

public:
    // Tab keys, in sidebar order.
    [[nodiscard]] static const QStringList &tabs();
    // A request's tab: a tab key, or "assistant" for the brain tab; none for anything else.
    [[nodiscard]] static std::optional<QString> tabForRequest(const QString &request);

    struct Hooks
    {
        // The pending request, empty when none; and its clearing.
        std::function<QString()> readRequest;
        std::function<void()> clearRequest;
        // Makes the window's YouTube account model (registered with the job registry).
        std::function<publish::YouTubeAccountModel *(QObject *parent)> makeYouTubeAccountModel;
        // The installed copy of the client-secret file; none without a data folder.
        std::optional<QString> clientSecretDestination;
        // The OpenRouter API base the Image generation tab asks.
        QString openRouterBase = openRouterApiBase();
        // Whether the Image generation tab leaves the keyring alone, as the launch decided for this
        // run. Required.
        std::optional<bool> keyringLeftAlone;
    };

    SettingsViewModel(preferences::Settings *settings, Hooks hooks, QObject *parent = nullptr);

    [[nodiscard]] QString selectedTab() const { return m_selectedTab; }
    // A sidebar click; an unknown key changes nothing.
    void selectTab(const QString &tab);
    [[nodiscard]] publish::YouTubeAccountModel *youtubeAccountModel() const { return m_youtube; }

    // The window came on screen: makes the account model once, then applies a pending request.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void applyRequestedTab();

    // The detail models of the two tabs this folder builds, owned by the caller (QML).
    Q_INVOKABLE lumvarde::settings::ImageGenSettingsModel *makeImageGenTab();
    Q_INVOKABLE lumvarde::settings::AccountsSettingsModel *makeAccountsTab();

Q_SIGNALS:
    void selectedTabChanged();
    void youtubeAccountModelChanged();

private:
    QPointer<preferences::Settings> m_settings;
    Hooks m_hooks;
    QString m_selectedTab;
    QPointer<publish::YouTubeAccountModel> m_youtube;
};

} // namespace lumvarde::settings
