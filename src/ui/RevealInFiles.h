#pragma once

#include "support/Property.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace lumvarde::ui {

// Shows a file selected in the desktop's file manager (org.freedesktop.FileManager1 over the
// session bus); where no file manager answers, opens the folder that holds it; where nothing can
// open that either, RevealNotice says so with the folder's path. Returns at once: the bus is
// never waited on, and a file that has gone meanwhile gets no message of ours.
void revealInFiles(const QString &path);

// What "Show in Files" could not do, for the main window to say until it is closed or the next
// reveal starts. One per process; the window's QML reaches the same instance.
class RevealNotice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    LUMVARDE_READONLY_PROPERTY(RevealNotice, QString, text, setText)

public:
    // The desktop's two ways of showing a file, replaceable for tests: asking the file manager to
    // show items (it answers whether one did), and opening a folder (true when something took it).
    struct Desktop
    {
        std::function<void(const QUrl &file, std::function<void(bool shown)> answer)> showItems;
        std::function<bool(const QUrl &folder)> openFolder;
    };

    static RevealNotice *instance();
    static RevealNotice *create(QQmlEngine *, QJSEngine *);
    // None restores the real desktop.
    static void setDesktop(std::optional<Desktop> desktop);

    Q_INVOKABLE void dismiss() { setText({}); }

private:
    // Private, so that QML takes the one instance from create() rather than making its own.
    explicit RevealNotice(QObject *parent = nullptr) : QObject(parent) {}
    friend void revealInFiles(const QString &path);

    std::optional<Desktop> m_desktop;
};

} // namespace lumvarde::ui
