#pragma once

#include "support/Property.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {
namespace support {
class ActiveJobRegistry;
}
} // namespace lumvarde

namespace lumvarde::app {

// What runs when an install of an update is asked for: nothing, a render, or other engine or
// assistant work. The refusal names a render only when a render is what runs.
enum class ActiveWork { none, render, other };

// The downloaded update that waits to be installed, announced by the banner at the top of the main
// window, and the refusal to install it while jobs run. GUI thread only.
//
// The software updater calls updateWillInstallOnQuit() when it has an update ready, with the
// update's display version and the action that installs it at once and relaunches us; the banner
// then shows "Update to <version> is ready". installAndRelaunch() runs that action unless the
// probe reports running work, in which case it sets installBlockedReason and installs nothing.
// "Later" (dismiss()) hides the banner but keeps the action, so the updater still installs on quit.
//
// The probe is asked each time a property that depends on it is read. While an update waits, the
// model asks it once a second as well and tells the banner when the answer changed, so a job that
// starts or ends disables or enables "Restart and install" without a click.
class UpdateReadyModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(QString pendingVersion READ pendingVersionText NOTIFY pendingVersionChanged)
    Q_PROPERTY(bool hasPendingUpdate READ hasPendingUpdate NOTIFY pendingVersionChanged)
    Q_PROPERTY(QString installBlockedReason READ installBlockedReasonText NOTIFY installBlockedReasonChanged)
    Q_PROPERTY(bool installBlocked READ isInstallBlocked NOTIFY bannerChanged)
    LUMVARDE_COMPUTED_ON(QString, title, pendingVersionChanged)
    // The line under the title while install is blocked: the last refusal, else the refusal the
    // running work would get; empty when not blocked.
    LUMVARDE_COMPUTED_ON(QString, reasonLine, bannerChanged)
    LUMVARDE_COMPUTED_ON(QString, installHelp, bannerChanged)
    LUMVARDE_COMPUTED_ON(QString, accessibilityLabel, bannerChanged)

public:
    using ActiveWorkProbe = std::function<ActiveWork()>;

    explicit UpdateReadyModel(ActiveWorkProbe probe, QObject *parent = nullptr);
    // For a probe that only knows whether anything runs.
    static std::unique_ptr<UpdateReadyModel> withJobsProbe(std::function<bool()> hasActiveJobs);
    // Over the application's job registry, which must outlive the model.
    static std::unique_ptr<UpdateReadyModel> overJobRegistry(const support::ActiveJobRegistry &registry);

    static constexpr int kActiveWorkPollMs = 1000;

    // "A render is running: please finish or cancel it first."
    [[nodiscard]] static QString activeJobBlockedMessage();
    // The refusal when engine or assistant work other than a render runs.
    [[nodiscard]] static QString activeWorkBlockedMessage();
    [[nodiscard]] static QString blockedMessage(ActiveWork work);

    [[nodiscard]] std::optional<QString> pendingVersion() const { return m_pendingVersion; }
    [[nodiscard]] std::optional<QString> installBlockedReason() const { return m_installBlockedReason; }
    [[nodiscard]] bool hasPendingUpdate() const { return m_pendingVersion.has_value(); }
    [[nodiscard]] bool hasInstallAction() const { return bool(m_installBlock); }

    // The banner's content, as drawn now.
    [[nodiscard]] bool isInstallBlocked() const;

    // Updater callbacks.
    // An update will be installed when the application quits; `install` installs it now. Always
    // true: the application announces the update itself.
    bool updateWillInstallOnQuit(const QString &displayVersion, std::function<void()> install);
    void updateDownloaded(const QString &displayVersion);
    void updateExtracted(const QString &displayVersion);
    void willRelaunch();

    // "Restart and install".
    Q_INVOKABLE void installAndRelaunch();
    // "Later".
    Q_INVOKABLE void dismiss();
    // Asks the probe again and tells the banner when the answer changed.
    Q_INVOKABLE void refreshActiveWork();

Q_SIGNALS:
    void pendingVersionChanged();
    void installBlockedReasonChanged();
    // Anything the drawn banner shows may have changed.
    void bannerChanged();

private:
    [[nodiscard]] QString pendingVersionText() const { return m_pendingVersion.value_or(QString()); }
    [[nodiscard]] QString installBlockedReasonText() const
    {
        return m_installBlockedReason.value_or(QString());
    }
    void setPendingVersion(std::optional<QString> version);
    void setInstallBlockedReason(std::optional<QString> reason);

    [[nodiscard]] ActiveWork activeWork() const { return m_probe ? m_probe() : ActiveWork::none; }

    ActiveWorkProbe m_probe;
    ActiveWork m_lastActiveWork = ActiveWork::none;
    QTimer *m_poll;
    std::optional<QString> m_pendingVersion;
    std::function<void()> m_installBlock;
    std::optional<QString> m_installBlockedReason;
};

// Whether checking for updates is offered. This build carries no update feed: a feed address that
// is missing, empty or contains ".invalid" is a placeholder, and then no check is offered
// anywhere: the menu item reads "Automatic updates not active yet" and is disabled, and the
// settings say "Automatic updates are not active yet.".
struct UpdateCheckAction
{
    std::function<void()> perform;

    [[nodiscard]] bool isAvailable() const { return bool(perform); }

    // The feed address this build was made with (LUMVARDE_UPDATE_FEED_URL at configure time).
    [[nodiscard]] static std::optional<QString> feedURL();
    [[nodiscard]] static bool isPlaceholderFeed();
    [[nodiscard]] static bool isPlaceholderFeed(const std::optional<QString> &feedURL);

    // "Check for Updates…"
    [[nodiscard]] static QString menuTitle();
    // "Automatic updates not active yet"
    [[nodiscard]] static QString placeholderMenuTitle();
    // "Automatic updates are not active yet."
    [[nodiscard]] static QString placeholderSettingsLine();
};

// The updater of this build: there is no release feed, so it never finds, downloads or installs
// anything and its callbacks into the model never come. It keeps the places where a real updater
// plugs in: started at launch unless under a test host, asked to check from the menu.
class NullUpdater
{
public:
    explicit NullUpdater(UpdateReadyModel *delegate) : m_delegate(delegate) {}

    void start() { m_started = true; }
    [[nodiscard]] bool isStarted() const { return m_started; }
    void checkForUpdates() {}
    [[nodiscard]] UpdateReadyModel *delegate() const { return m_delegate; }
    // The check action for the menu and the settings: none while the feed is a placeholder.
    [[nodiscard]] UpdateCheckAction checkAction();

private:
    UpdateReadyModel *m_delegate;
    bool m_started = false;
};

// The menu item and the settings line of the update check, for QML.
class UpdateCheckModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(bool available READ available CONSTANT)
    LUMVARDE_CONSTANT(QString, menuTitle)
    // Empty when a check is offered (the settings then show a button).
    LUMVARDE_CONSTANT(QString, settingsLine)
public:
    explicit UpdateCheckModel(UpdateCheckAction action, QObject *parent = nullptr);

    [[nodiscard]] bool available() const { return m_action.isAvailable(); }
    Q_INVOKABLE void check();

private:
    UpdateCheckAction m_action;
};

} // namespace lumvarde::app
