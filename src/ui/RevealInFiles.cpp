/*
 * Tries the ways of showing a file in turn, each one only after the one before has failed.
 * revealInFiles() clears the old notice, asks the file manager over D-Bus, and leaves the rest to
 * a callback that opens the folder or, failing that, sets the notice text. The callback may run
 * before revealInFiles() returns, when there is no bus, or later from the event loop. Both the
 * notice and the replaceable desktop functions live in the one RevealNotice.
 */
#include "ui/RevealInFiles.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace lumvarde::ui {

namespace {

void showItemsOverTheBus(const QUrl &file, std::function<void(bool shown)> answer)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        answer(false);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
                                       u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    call << QStringList{file.toString()} << QString();
    // Has no parent, so it deletes itself once it has answered.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [answer = std::move(answer)](QDBusPendingCallWatcher *w) {
                         // The reply carries no value of interest; only an error, such as no
                         // service owning the name, counts as not shown.
                         answer(!QDBusPendingReply<>(*w).isError());
                         w->deleteLater();
                     });
}

RevealNotice::Desktop realDesktop()
{
    return {showItemsOverTheBus, [](const QUrl &folder) { return QDesktopServices::openUrl(folder); }};
}

QString noFileManagerText(const QString &folder)
{
    //: Main window notice after "Show in Files" found nothing to show the file with
    return QCoreApplication::translate("RevealInFiles",
                                       "No file manager was found to show the file. It is in the folder %1")
        .arg(QDir::toNativeSeparators(folder));
}

} // namespace

RevealNotice *RevealNotice::instance()
{
    // Created on first use and never deleted, so a late bus reply still finds it.
    static RevealNotice *notice = new RevealNotice;
    return notice;
}

RevealNotice *RevealNotice::create(QQmlEngine *, QJSEngine *)
{
    RevealNotice *notice = instance();
    // Otherwise the QML engine would own the object and delete it along with itself, while C++
    // code still holds the pointer.
    QQmlEngine::setObjectOwnership(notice, QQmlEngine::CppOwnership);
    return notice;
}

void RevealNotice::setDesktop(std::optional<Desktop> desktop)
{
    instance()->m_desktop = std::move(desktop);
}

void revealInFiles(const QString &path)
{
    RevealNotice *notice = RevealNotice::instance();
    notice->dismiss();
    // Taken as a copy, so a later setDesktop() does not change a reveal already under way.
    const RevealNotice::Desktop desktop = notice->m_desktop.value_or(realDesktop());
    const QString folder = QFileInfo(path).absolutePath();
    desktop.showItems(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()),
                      [openFolder = desktop.openFolder, folder](bool shown) {
                          // The folder is opened only when the file was not shown, and the notice
                          // appears only when both have failed.
                          if (shown || openFolder(QUrl::fromLocalFile(folder)))
                              return;
                          RevealNotice::instance()->setText(noFileManagerText(folder));
                      });
}

} // namespace lumvarde::ui

#include "moc_RevealInFiles.cpp"
