/*
 * Asks the desktop's file manager over the session bus to show a file, and falls back to opening
 * its folder. The fallback is taken at once when there is no bus, or later from the reply handler
 * when the call ends in an error.
 */
#include "export/RevealInFiles.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace lumvarde {

namespace {

void openHoldingFolder(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace

void revealInFiles(const QString &path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openHoldingFolder(path);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
                                       u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    // The interface takes a list of URIs, even for one file. The path is made absolute because the
    // file manager does not share this process's working directory.
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString()} << QString();
    // The watcher has no parent and outlives this function, so its handler holds a copy of the
    // path and deletes the watcher when the reply is in.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [path](QDBusPendingCallWatcher *w) {
                         if (QDBusPendingReply<>(*w).isError())
                             openHoldingFolder(path);
                         w->deleteLater();
                     });
}

} // namespace lumvarde
