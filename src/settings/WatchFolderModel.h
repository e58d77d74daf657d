#pragma once

#include "projects/FolderWatcher.h"
#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::preferences {
class Settings;
} // namespace lumvarde::preferences

namespace lumvarde::settings {

// What the watch-folder row of the settings and the sidebar strip show and do, over the
// application's one watcher and the settings it works on. It watches nothing itself: the switch
// and the folder choice go to the watcher, and every property follows the watcher's status and
// the watch-folder settings. GUI thread only; the watcher and the settings must outlive it.
class WatchFolderModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application.")
    // The switch: the setting, not the watcher (an unreachable folder keeps the switch on).
    LUMVARDE_COMPUTED(bool, enabled)
    LUMVARDE_COMPUTED(QString, statusLine)
    // The same sentence with the whole path ("~" for the home folder).
    LUMVARDE_COMPUTED(QString, statusToolTip)
    // Whether the sidebar strip shows: only while the watcher watches or waits for its folder.
    LUMVARDE_COMPUTED(bool, stripShown)
    LUMVARDE_COMPUTED(bool, unreachable)
    // Where the folder panel opens: the chosen folder, else the home folder.
    LUMVARDE_COMPUTED(QUrl, panelFolder)

public:
    // `home` is the folder written "~" in the status line.
    WatchFolderModel(projects::FolderWatcher *watcher, preferences::Settings *settings, QString home,
                     QObject *parent = nullptr);

    // The user flipped the switch. Off stops watching and keeps the chosen folder; on with a
    // folder chosen starts watching anew (videos already there are left alone). On without a
    // folder changes nothing and returns true: the caller then shows the folder panel, whose
    // choice turns watching on through choose().
    Q_INVOKABLE bool flipSwitch(bool on);
    // Makes the folder the watch folder and turns watching on; a URL that is not a local folder
    // path is ignored.
    Q_INVOKABLE void choose(const QUrl &folder);

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] QString chosenPath() const;
    [[nodiscard]] projects::FolderWatcher::Status status() const;

    QPointer<projects::FolderWatcher> m_watcher;
    QPointer<preferences::Settings> m_settings;
    QString m_home;
};

} // namespace lumvarde::settings
