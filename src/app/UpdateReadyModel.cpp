/*
 * Drives an update banner: it holds a downloaded version and the callback that installs it, and
 * refuses to run that callback while other work is active. The updater side supplies both through
 * updateWillInstallOnQuit(); setting the version starts a poll timer that keeps the banner in step
 * with the active work, and clearing it stops the timer. Version and refusal reason change through
 * setters that signal real changes only, and both signals lead to bannerChanged(). The second half
 * decides whether an update feed is configured and wraps the check as an action, which is left
 * empty when there is none.
 */
#include "app/UpdateReadyModel.h"

#include "support/ActiveJobRegistry.h"
#include "support/Log.h"
#include "support/Property.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

#ifndef LUMVARDE_UPDATE_FEED_URL
#define LUMVARDE_UPDATE_FEED_URL ""
#endif

namespace lumvarde::app {

UpdateReadyModel::UpdateReadyModel(ActiveWorkProbe probe, QObject *parent)
    : QObject(parent), m_probe(std::move(probe)), m_poll(new QTimer(this))
{
    m_lastActiveWork = activeWork();
    m_poll->setInterval(kActiveWorkPollMs);
    connect(m_poll, &QTimer::timeout, this, &UpdateReadyModel::refreshActiveWork);
    // The timer runs only while a version is pending. The work state is read again here because
    // nothing refreshed it while the timer was stopped, so the first tick compares with a current
    // value.
    connect(this, &UpdateReadyModel::pendingVersionChanged, this, [this] {
        m_lastActiveWork = activeWork();
        if (m_pendingVersion)
            m_poll->start();
        else
            m_poll->stop();
        Q_EMIT bannerChanged();
    });
    connect(this, &UpdateReadyModel::installBlockedReasonChanged, this, &UpdateReadyModel::bannerChanged);
}

std::unique_ptr<UpdateReadyModel>
UpdateReadyModel::overJobRegistry(const support::ActiveJobRegistry &registry)
{
    // The registry is captured by reference and asked again on each probe, so it must outlive the
    // model.
    return withJobsProbe([&registry] { return registry.hasActiveJobs(); });
}

std::unique_ptr<UpdateReadyModel> UpdateReadyModel::withJobsProbe(std::function<bool()> hasActiveJobs)
{
    return std::make_unique<UpdateReadyModel>([hasActiveJobs = std::move(hasActiveJobs)] {
        // A boolean probe cannot tell a render from other work, so a busy one counts as `other`
        // and gives the general message. An empty function counts as no work.
        return hasActiveJobs && hasActiveJobs() ? ActiveWork::other : ActiveWork::none;
    });
}

QString UpdateReadyModel::activeJobBlockedMessage()
{
    //: Why installing an update is blocked
    return QCoreApplication::translate("UpdateReadyModel",
                                       "A render is running: please finish or cancel it first.");
}

QString UpdateReadyModel::activeWorkBlockedMessage()
{
    //: Why installing an update is blocked while engine or assistant work other than a render runs
    return QCoreApplication::translate(
        "UpdateReadyModel", "An engine or assistant job is running: please finish or cancel it first.");
}

QString UpdateReadyModel::blockedMessage(ActiveWork work)
{
    return work == ActiveWork::render ? activeJobBlockedMessage() : activeWorkBlockedMessage();
}

bool UpdateReadyModel::isInstallBlocked() const
{
    return activeWork() != ActiveWork::none;
}

QString UpdateReadyModel::title() const
{
    //: Update banner title; %1 is the version of the downloaded update
    return QCoreApplication::translate("UpdateReadyModel", "Update to %1 is ready").arg(pendingVersionText());
}

QString UpdateReadyModel::reasonLine() const
{
    if (!m_pendingVersion)
        return {};
    const ActiveWork work = activeWork();
    if (work == ActiveWork::none)
        return {};
    // A recorded refusal wins over the live message while work is running. Once the work ends, the
    // check above hides it even though it is still stored.
    return m_installBlockedReason.value_or(blockedMessage(work));
}

QString UpdateReadyModel::installHelp() const
{
    return reasonLine();
}

QString UpdateReadyModel::accessibilityLabel() const
{
    // Read once, so the choice of label and the reason inside it come from the same probe.
    const QString reason = reasonLine();
    if (reason.isEmpty()) {
        //: Accessibility label, ready state
        return QCoreApplication::translate(
                   "UpdateReadyModel", "Update to %1 is ready. Restart and install, or get reminded later.")
            .arg(pendingVersionText());
    }
    //: Accessibility label, blocked state
    return QCoreApplication::translate("UpdateReadyModel",
                                       "Update to %1 is ready. %2 Installing is disabled.")
        .arg(pendingVersionText(), reason);
}

bool UpdateReadyModel::updateWillInstallOnQuit(const QString &displayVersion, std::function<void()> install)
{
    // Stored before any signal goes out, so a listener that reacts at once already finds the new
    // callback.
    m_installBlock = std::move(install);
    // Announcing the same version twice changes nothing in setPendingVersion(), which then stays
    // silent; the banner signal is sent by hand. A different version reaches bannerChanged()
    // through pendingVersionChanged().
    if (m_pendingVersion == displayVersion)
        Q_EMIT bannerChanged();
    setPendingVersion(displayVersion);
    return true;
}

void UpdateReadyModel::updateDownloaded(const QString &displayVersion)
{
    qCInfo(Log::app) << "update downloaded:" << displayVersion;
}

void UpdateReadyModel::updateExtracted(const QString &displayVersion)
{
    qCInfo(Log::app) << "update extracted:" << displayVersion;
}

void UpdateReadyModel::willRelaunch()
{
    m_installBlock = nullptr;
    setPendingVersion(std::nullopt);
    setInstallBlockedReason(std::nullopt);
}

void UpdateReadyModel::installAndRelaunch()
{
    // Probed afresh, since m_lastActiveWork can be one poll interval old.
    const ActiveWork work = activeWork();
    if (work != ActiveWork::none) {
        setInstallBlockedReason(blockedMessage(work));
        qCInfo(Log::app) << "update install refused: an engine job is still running";
        return;
    }
    setInstallBlockedReason(std::nullopt);
    if (m_installBlock)
        m_installBlock();
}

void UpdateReadyModel::dismiss()
{
    // Unlike willRelaunch(), this leaves m_installBlock in place; only the banner's state is
    // cleared.
    setPendingVersion(std::nullopt);
    setInstallBlockedReason(std::nullopt);
}

void UpdateReadyModel::refreshActiveWork()
{
    const ActiveWork work = activeWork();
    // Only a change between two ticks is signalled; work that starts and ends between them goes
    // unnoticed.
    if (work == m_lastActiveWork)
        return;
    m_lastActiveWork = work;
    Q_EMIT bannerChanged();
}

void UpdateReadyModel::setPendingVersion(std::optional<QString> version)
{
    if (support::assignIfChanged(m_pendingVersion, std::move(version)))
        Q_EMIT pendingVersionChanged();
}

void UpdateReadyModel::setInstallBlockedReason(std::optional<QString> reason)
{
    if (support::assignIfChanged(m_installBlockedReason, std::move(reason)))
        Q_EMIT installBlockedReasonChanged();
}

std::optional<QString> UpdateCheckAction::feedURL()
{
    const QString configured = QString::fromUtf8(LUMVARDE_UPDATE_FEED_URL);
    if (configured.isEmpty())
        return std::nullopt;
    return configured;
}

bool UpdateCheckAction::isPlaceholderFeed()
{
    return isPlaceholderFeed(feedURL());
}

bool UpdateCheckAction::isPlaceholderFeed(const std::optional<QString> &feedURL)
{
    // The match covers the whole text, so ".invalid", a top-level domain reserved for names that
    // never resolve, marks a placeholder wherever it stands.
    return !feedURL || feedURL->isEmpty() || feedURL->contains(u".invalid"_s);
}

QString UpdateCheckAction::menuTitle()
{
    //: Application menu item that checks for a new version
    return QCoreApplication::translate("UpdateCheckAction", "Check for Updates…");
}

QString UpdateCheckAction::placeholderMenuTitle()
{
    //: Disabled application menu item while this build has no update feed
    return QCoreApplication::translate("UpdateCheckAction", "Automatic updates not active yet");
}

QString UpdateCheckAction::placeholderSettingsLine()
{
    //: Settings, General tab: shown instead of the update check button while this build has no update feed
    return QCoreApplication::translate("UpdateCheckAction", "Automatic updates are not active yet.");
}

UpdateCheckAction NullUpdater::checkAction()
{
    if (UpdateCheckAction::isPlaceholderFeed())
        return {};
    // The action captures this updater, which must outlive every copy of it.
    return UpdateCheckAction{[this] { checkForUpdates(); }};
}

UpdateCheckModel::UpdateCheckModel(UpdateCheckAction action, QObject *parent)
    : QObject(parent), m_action(std::move(action))
{
}

QString UpdateCheckModel::menuTitle() const
{
    return available() ? UpdateCheckAction::menuTitle() : UpdateCheckAction::placeholderMenuTitle();
}

QString UpdateCheckModel::settingsLine() const
{
    return available() ? QString() : UpdateCheckAction::placeholderSettingsLine();
}

void UpdateCheckModel::check()
{
    if (m_action.perform)
        m_action.perform();
}

} // namespace lumvarde::app

#include "moc_UpdateReadyModel.cpp"
