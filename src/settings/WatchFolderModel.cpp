/*
 * Turns the watcher's status and the stored folder settings into the texts and flags the interface
 * binds to. Nothing is cached: each getter reads afresh, and one changed() signal covers every
 * source. User actions go to the watcher, whose status and settings changes then come back through
 * that signal.
 */
#include "settings/WatchFolderModel.h"

#include "preferences/Settings.h"
#include "settings/WatchFolderStatusText.h"

using namespace Qt::StringLiterals;

namespace lumvarde::settings {

WatchFolderModel::WatchFolderModel(projects::FolderWatcher *watcher, preferences::Settings *settings,
                                   QString home, QObject *parent)
    : QObject(parent), m_watcher(watcher), m_settings(settings), m_home(std::move(home))
{
    // Either source may be null; its getters then fall back to off, an empty path or a disabled
    // switch.
    if (m_watcher)
        connect(m_watcher, &projects::FolderWatcher::statusChanged, this, &WatchFolderModel::changed);
    if (m_settings) {
        preferences::WatchFolderPreferences *prefs = m_settings->watchFolder();
        connect(prefs, &preferences::WatchFolderPreferences::watchFolderEnabledChanged, this,
                &WatchFolderModel::changed);
        connect(prefs, &preferences::WatchFolderPreferences::watchFolderPathChanged, this,
                &WatchFolderModel::changed);
    }
}

bool WatchFolderModel::enabled() const
{
    return m_settings && m_settings->watchFolder()->watchFolderEnabled();
}

QString WatchFolderModel::chosenPath() const
{
    return m_settings ? m_settings->watchFolder()->watchFolderPath() : QString();
}

projects::FolderWatcher::Status WatchFolderModel::status() const
{
    return m_watcher ? m_watcher->status() : projects::FolderWatcher::Status::off();
}

QString WatchFolderModel::statusLine() const
{
    return WatchFolderStatusText::line(status(), chosenPath(), [this](const QString &path) {
        return WatchFolderStatusText::shortPath(path, m_home);
    });
}

QString WatchFolderModel::statusToolTip() const
{
    return WatchFolderStatusText::line(status(), chosenPath(), [this](const QString &path) {
        return WatchFolderStatusText::tildePath(path, m_home);
    });
}

bool WatchFolderModel::stripShown() const
{
    // An unreachable folder counts as shown too, so the strip can report it.
    return status().kind != projects::FolderWatcher::StatusKind::off;
}

bool WatchFolderModel::unreachable() const
{
    return status().kind == projects::FolderWatcher::StatusKind::unreachable;
}

QUrl WatchFolderModel::panelFolder() const
{
    const QString chosen = chosenPath();
    return QUrl::fromLocalFile(chosen.isEmpty() ? m_home : chosen);
}

bool WatchFolderModel::flipSwitch(bool on)
{
    if (!m_watcher)
        return false;
    if (!on) {
        m_watcher->turnOff();
        return false;
    }
    // The result is inverted: a turnOn() that gives false becomes true, which asks the caller for
    // the folder panel. The early returns give false, so no panel opens for them.
    return !m_watcher->turnOn();
}

void WatchFolderModel::choose(const QUrl &folder)
{
    // The empty path is tested as well, because a bare "file:" URL still counts as local.
    if (!m_watcher || !folder.isLocalFile() || folder.toLocalFile().isEmpty())
        return;
    m_watcher->choose(folder.toLocalFile());
}

} // namespace lumvarde::settings

#include "moc_WatchFolderModel.cpp"
