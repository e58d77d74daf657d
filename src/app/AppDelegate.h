#pragma once

#include "app/ChildShutdown.h"

#include <QCoroTask>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace lumvarde::app {

// The application's answers to quitting and reopening. Closing the last window does not quit;
// quitting while engine work runs first asks whether to keep it running or to cancel it and
// quit; and a quit always ends the application's child process groups before the process goes.
//
// The question is asynchronous: requestQuit() raises it through quitQuestionShown and the view
// answers with answerQuitQuestion(). Lives on the GUI thread.
class AppDelegate : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes its delegate.")
    Q_PROPERTY(bool quitQuestionShown READ quitQuestionShown NOTIFY quitQuestionChanged)
    Q_PROPERTY(QString quitQuestionTitle READ quitQuestionTitle NOTIFY quitQuestionChanged)
    Q_PROPERTY(QString quitQuestionText READ quitQuestionText NOTIFY quitQuestionChanged)
    Q_PROPERTY(QStringList terminationAlertButtons READ terminationAlertButtons CONSTANT)
    Q_PROPERTY(bool quitting READ quitting NOTIFY quittingChanged)

public:
    struct Hooks
    {
        // Whether any registered model has a running job.
        std::function<bool()> hasActiveJobs;
        // Tells every running model to cancel; returns how many were told.
        std::function<int()> cancelAll;
        // Whether a render is among the running work (the question then says so).
        std::function<bool()> renderRunning;
        // Ends the process once the children are gone.
        std::function<void()> terminate;
        // A test host or interface automation: never ask, cancel and quit.
        bool skipQuestion = false;
        // The videos in the automatic cut's line (waiting, or at work): quitting drops them from
        // the line, so the question is put for them too and names them.
        std::function<QStringList()> waitingVideos;
        // Those among them that already have their cut: the next start keeps it, and their row
        // tells what their run had still to do.
        std::function<QStringList()> videosWithCut;
        // Stops the user's own work that outlives its screen (the exports they started) and
        // records in each project that quitting stopped it; the quit waits for the records.
        std::function<QCoro::Task<>()> stopUserWork;
    };

    AppDelegate(Hooks hooks, ChildShutdown shutdown, QObject *parent = nullptr);

    // The question's buttons in order: the first keeps running, the second cancels and quits.
    [[nodiscard]] static QStringList terminationAlertButtons();
    [[nodiscard]] static QString quitQuestionTitle(bool renderRunning);
    [[nodiscard]] static QString quitQuestionText(bool renderRunning);
    // The same with the videos in line: with no running work the question is about them alone;
    // with some, their sentences follow the one about the running step. Each video is named with
    // what the next start does with it: those without a cut wait to be transcribed, those with
    // one (`withCut`, a part of `waitingVideos`) keep it.
    [[nodiscard]] static QString quitQuestionTitle(bool workRunning, bool renderRunning,
                                                   const QStringList &waitingVideos);
    [[nodiscard]] static QString quitQuestionText(bool workRunning, bool renderRunning,
                                                  const QStringList &waitingVideos,
                                                  const QStringList &withCut = {});

    [[nodiscard]] bool quitQuestionShown() const { return m_questionShown; }
    [[nodiscard]] QString quitQuestionTitle() const
    {
        return quitQuestionTitle(m_workRunning, m_renderRunning, m_waitingVideos);
    }
    [[nodiscard]] QString quitQuestionText() const
    {
        return quitQuestionText(m_workRunning, m_renderRunning, m_waitingVideos, m_videosWithCut);
    }
    // The running work or the line changed: an open question follows, so it always speaks of
    // what quitting would stop now.
    void workChanged();
    [[nodiscard]] bool quitting() const { return m_quitting; }

    // The quit rule: quit at once without running work, otherwise ask (or, without asking,
    // cancel and quit). A request while the question is open or while quitting changes nothing.
    Q_INVOKABLE void requestQuit();
    // The answer by button position: 1 cancels the running work and quits; anything else
    // closes the question and keeps everything running.
    Q_INVOKABLE void answerQuitQuestion(int position);

Q_SIGNALS:
    void quitQuestionChanged();
    void quittingChanged();

private:
    void cancelAndQuit();
    // Reads the running work and the line; true when any work runs or any video is in line.
    bool readWork();
    // Ends the children and the process once `recording` has ended.
    QCoro::Task<> quit(QCoro::Task<> recording);

    Hooks m_hooks;
    ChildShutdown m_shutdown;
    bool m_questionShown = false;
    bool m_renderRunning = false;
    bool m_workRunning = false;
    QStringList m_waitingVideos;
    QStringList m_videosWithCut;
    bool m_quitting = false;
};

// Brings the main window back: a closed window is shown again, a minimised one restored, and
// either is raised; a window that is gone altogether (destroyed, whatever destroyed it) is made
// anew by the maker. Used by a second start of the application and by the window menu.
class MainWindowOpener : public QObject
{
    Q_OBJECT
public:
    // Makes a new main window and presents it (setMainWindow included); none when it could not.
    using Maker = std::function<QWindow *()>;

    using QObject::QObject;

    void setMainWindow(QWindow *window) { m_window = window; }
    void setMaker(Maker maker) { m_maker = std::move(maker); }
    [[nodiscard]] QWindow *mainWindow() const { return m_window; }
    // Whether the main window is visible or minimised (a closed one is neither).
    [[nodiscard]] bool hasAvailableMainWindow() const;
    void reopen();

private:
    QPointer<QWindow> m_window;
    Maker m_maker;
};

} // namespace lumvarde::app
