#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

class QJSEngine;
class QQuickWindow;

namespace lumvarde::review {

// The video outputs the previews show a player's picture in. An output makes the player a graphics
// context of its own when it enters a window, and the thread that puts it there waits until the
// context's own thread has made it: a fifth of a second with a software renderer on a small
// machine, which on the GUI thread would freeze the review as it opens. So one output is made
// ahead for the main window, its context made on a worker, and the first preview that shows the
// picture takes it; the next is then made ahead the same way. A preview with none made ahead for
// its window makes its own at once, as before. One per process; QML reaches the same instance.
class PreviewOutputs : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static PreviewOutputs *instance();
    static PreviewOutputs *create(QQmlEngine *, QJSEngine *);

    // Makes an output ahead, in `engine`, for the previews of `window`, and again each time one is
    // taken. Call it once the window has drawn and the media library has started: making an output
    // starts the media library's players' side. A null window makes none.
    void prepare(QQuickWindow *window, QQmlEngine *engine);
    // A video output that fills `container` and goes with it: the one made ahead when it is ready
    // for the container's window, else one made now. Null when none could be made.
    Q_INVOKABLE QQuickItem *take(QQuickItem *container);
    // Whether an output made ahead is ready for a preview.
    bool hasSpare() const { return !m_spare.isNull(); }

Q_SIGNALS:
    void spareChanged();

private:
    explicit PreviewOutputs(QObject *parent = nullptr) : QObject(parent) {}
    QCoro::Task<> makeSpare();

    QPointer<QQuickWindow> m_window;
    QPointer<QQmlEngine> m_engine;
    // Ready, in the window's care until taken; it has not entered the window yet.
    QPointer<QQuickItem> m_spare;
    bool m_making = false;
};

} // namespace lumvarde::review
