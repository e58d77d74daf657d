#include "app/AppDelegate.h"

#include "execution/Run.h"
#include "support/Detach.h"

#include "support/Log.h"

#include <QCoreApplication>

namespace lumvarde::app {

namespace {

QCoro::Task<> nothingToRecord()
{
    co_return;
}

} // namespace

AppDelegate::AppDelegate(Hooks hooks, ChildShutdown shutdown, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_shutdown(std::move(shutdown))
{
}

QStringList AppDelegate::terminationAlertButtons()
{
    return {
        //: Quit alert button
        QCoreApplication::translate("AppDelegate", "Keep running"),
        //: Quit alert button
        QCoreApplication::translate("AppDelegate", "Cancel and quit"),
    };
}

QString AppDelegate::quitQuestionTitle(bool renderRunning)
{
    if (renderRunning)
        //: Quit alert title
        return QCoreApplication::translate("AppDelegate", "A render is still running");
    //: Quit alert title while work other than a render runs
    return QCoreApplication::translate("AppDelegate", "A step is still running");
}

QString AppDelegate::quitQuestionText(bool renderRunning)
{
    if (renderRunning)
        //: Quit alert body while a job is running
        return QCoreApplication::translate(
            "AppDelegate", "Lumvarde is processing video right now. Quitting cancels the running step. The "
                           "half-finished file in the edit folder stays incomplete.");
    //: Quit alert body while work other than a render runs
    return QCoreApplication::translate(
        "AppDelegate",
        "Quitting cancels the running step. A half-finished file in the edit folder stays incomplete.");
}

QString AppDelegate::quitQuestionTitle(bool workRunning, bool renderRunning, const QStringList &waitingVideos)
{
    if (workRunning || waitingVideos.isEmpty())
        return quitQuestionTitle(renderRunning);
    //: Quit alert title while videos wait in the automatic cut queue and nothing else runs
    return QCoreApplication::translate("AppDelegate", "Videos are waiting to be cut");
}

QString AppDelegate::quitQuestionText(bool workRunning, bool renderRunning, const QStringList &waitingVideos,
                                      const QStringList &withCut)
{
    if (waitingVideos.isEmpty())
        return quitQuestionText(renderRunning);
    QStringList toTranscribe;
    QStringList keepingCut;
    for (const QString &name : waitingVideos)
        (withCut.contains(name) ? keepingCut : toTranscribe).append(name);
    QStringList sentences;
    if (workRunning)
        sentences << quitQuestionText(renderRunning);
    if (!toTranscribe.isEmpty())
        //: Quit alert: the videos in the automatic cut's line without a cut yet; %1 is their names, one per
        //: line
        sentences << QCoreApplication::translate(
                         "AppDelegate",
                         "Quitting takes these videos out of the line for the automatic cut:\n%1\n"
                         "After the next start they wait to be transcribed until you start their cut.")
                         .arg(toTranscribe.join(u'\n'));
    if (!keepingCut.isEmpty())
        //: Quit alert: the videos whose automatic run has its cut and is at its later steps; %1 is their
        //: names, one per line
        sentences << QCoreApplication::translate(
                         "AppDelegate",
                         "These videos keep their cut, and their automatic run stops:\n%1\n"
                         "After the next start each one's row says which steps are left, and one press "
                         "finishes them.")
                         .arg(keepingCut.join(u'\n'));
    return sentences.join(QStringLiteral("\n\n"));
}

bool AppDelegate::readWork()
{
    m_workRunning = m_hooks.hasActiveJobs();
    m_waitingVideos = m_hooks.waitingVideos ? m_hooks.waitingVideos() : QStringList();
    m_videosWithCut = m_hooks.videosWithCut ? m_hooks.videosWithCut() : QStringList();
    m_renderRunning = m_workRunning && m_hooks.renderRunning && m_hooks.renderRunning();
    return m_workRunning || !m_waitingVideos.isEmpty();
}

void AppDelegate::requestQuit()
{
    if (m_questionShown || m_quitting)
        return;
    if (!readWork()) {
        support::detach(quit(nothingToRecord()));
        return;
    }
    if (m_hooks.skipQuestion) {
        cancelAndQuit();
        return;
    }
    m_questionShown = true;
    Q_EMIT quitQuestionChanged();
}

void AppDelegate::workChanged()
{
    if (!m_questionShown || m_quitting)
        return;
    const QString title = quitQuestionTitle();
    const QString text = quitQuestionText();
    // Whatever ended meanwhile, the question stays until answered: the user is reading it.
    readWork();
    if (title != quitQuestionTitle() || text != quitQuestionText())
        Q_EMIT quitQuestionChanged();
}

void AppDelegate::answerQuitQuestion(int position)
{
    if (!m_questionShown)
        return;
    m_questionShown = false;
    Q_EMIT quitQuestionChanged();
    if (position == 1)
        cancelAndQuit();
}

void AppDelegate::cancelAndQuit()
{
    // Quitting is told before the work is cancelled, so nothing that waited starts in its place.
    if (!m_quitting) {
        m_quitting = true;
        Q_EMIT quittingChanged();
    }
    // The user's exports first, so each project can say that quitting stopped its export.
    QCoro::Task<> recording = m_hooks.stopUserWork ? m_hooks.stopUserWork() : nothingToRecord();
    const int cancelled = m_hooks.cancelAll();
    qCInfo(Log::app, "quit cancelled %d running job(s)", cancelled);
    support::detach(quit(std::move(recording)));
}

QCoro::Task<> AppDelegate::quit(QCoro::Task<> recording)
{
    const execution::RunGuard self = execution::RunGuard::of(this);
    if (!m_quitting) {
        m_quitting = true;
        Q_EMIT quittingChanged();
    }
    co_await std::move(recording);
    if (!self.still())
        co_return;
    const ChildShutdown shutdown = m_shutdown;
    QCoro::Task<> ended = shutdown.run();
    co_await std::move(ended);
    if (self.still())
        m_hooks.terminate();
}

bool MainWindowOpener::hasAvailableMainWindow() const
{
    return m_window && m_window->isVisible();
}

void MainWindowOpener::reopen()
{
    if (!m_window) {
        if (!m_maker) {
            qCWarning(Log::app) << "no main window to bring back";
            return;
        }
        qCInfo(Log::app) << "the main window is gone; making a new one";
        QWindow *made = m_maker();
        if (!made) {
            qCWarning(Log::app) << "the main window could not be made again";
            return;
        }
        m_window = made;
    }
    qCInfo(Log::app) << "bringing the main window back";
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

} // namespace lumvarde::app

#include "moc_AppDelegate.cpp"
