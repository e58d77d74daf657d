/*
 * Tests how the application quits and how its main window comes back. The quit tests drive an
 * AppDelegate through hooks: QuitProbe plays the application and counts the calls, so that no test
 * ends its own process. One test replaces it with a real job registry and a shell that ignores
 * signals, to see that the process tree is gone by the time the terminate hook has run. The window
 * tests use MainWindowOpener alone, with plain raster windows. Ending the application may follow
 * the call that starts the quit with a delay, hence the QTRY macros.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "app/AppDelegate.h"
#include "execution/Subprocess.h"
#include "support/ActiveJobRegistry.h"

#include <QDir>
#include <QFile>
#include <QRasterWindow>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using lumvarde::app::AppDelegate;
using lumvarde::app::ChildShutdown;
using lumvarde::app::MainWindowOpener;
using lumvarde::execution::SubprocessRequest;
using lumvarde::support::ActiveJobRegistry;
using lumvarde::support::CancellableJobModel;
using lumvarde::support::CancellationToken;
using lumvarde::test::TempDir;

namespace {

// Its query answers false, its actions do nothing and its wait is 0 ms, so tests with pretended
// work signal no real process and lose no time.
const ChildShutdown kNoChildren{{[] {}, [] { return false; }, [] {}}, std::chrono::milliseconds(0)};

// Plays the application for a delegate: a test sets `running` and `render` and reads the two
// counters. The hooks capture `this`, so the probe must be declared before the delegate and
// outlive it.
struct QuitProbe
{
    bool running = false;
    bool render = false;
    int cancelAllCalls = 0;
    int terminated = 0;

    AppDelegate::Hooks hooks(bool skipQuestion = false)
    {
        return {[this] { return running; },
                [this] {
                    // `running` stays true after the cancel, so a quit that was confirmed has to
                    // go ahead without first seeing the work end.
                    ++cancelAllCalls;
                    return running ? 1 : 0;
                },
                [this] { return render; }, [this] { ++terminated; }, skipQuestion};
    }
};

// A process (and the one it starts) is gone once it cannot be signalled or is only a zombie.
bool isGone(pid_t pid)
{
    // Signal 0 delivers nothing and only tests whether the process can be signalled.
    if (::kill(pid, 0) != 0)
        return true;
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The process name stands in parentheses and may itself contain one, so the last one counts.
    // The state letter follows two places on: in "123 (sh) Z 1" the parenthesis is at 7 and the Z
    // at 9.
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "Z";
}

// A model whose work is a real tool that ignores the interrupt and leaves a grandchild, and
// whose cancel does not stop it: only the application's own shutdown of the process groups
// can end it.
class StubbornJobModel : public QObject, public CancellableJobModel
{
public:
    StubbornJobModel(QString folder, ActiveJobRegistry &registry) : m_folder(std::move(folder))
    {
        // Makes the job visible to `hasActiveJobs()` and `cancelAll()`, which the quit hooks ask.
        registry.registerModel(this);
    }

    void start()
    {
        SubprocessRequest request;
        request.executablePath = u"/bin/sh"_s;
        // Ignored signals are inherited, so the `sleep` ignores INT and TERM just like the shell.
        // `$!` is the pid of the `sleep` and `$$` that of the shell, and `wait` keeps the shell
        // alive as its parent. Both the 60 seconds and the timeout below are far longer than the
        // test, so neither ends the tree for it.
        request.argv = {u"-c"_s,
                        u"trap '' INT TERM; sleep 60 & echo $! > '%1/grandchild'; echo $$ > '%1/child'; "
                        u"wait"_s.arg(m_folder)};
        request.timeoutSeconds = 120;
        // Set before the coroutine starts, so the registry counts the job as active from the first
        // moment.
        m_running = true;
        run(std::move(request));
    }

    [[nodiscard]] bool isRunning() const override { return m_running; }
    void cancel() override { ++cancelled; }

    int cancelled = 0;

private:
    QCoro::Task<> run(SubprocessRequest request)
    {
        // Whether the killed tool comes back as a result or as an exception makes no difference
        // here; the model must stop counting as running either way.
        try {
            QCoro::Task<lumvarde::execution::SubprocessResult> running =
                lumvarde::execution::runSubprocess(std::move(request));
            co_await std::move(running);
        } catch (...) {
        }
        m_running = false;
    }

    QString m_folder;
    bool m_running = false;
};

// None while the file is missing or still empty, since the shell creates it before `echo` writes
// the number; a caller can therefore poll until a pid appears.
std::optional<pid_t> readPid(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const pid_t pid = file.readAll().trimmed().toInt(&ok);
    return ok ? std::optional<pid_t>(pid) : std::nullopt;
}

} // namespace

class AppDelegateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void quitsAtOnceWithoutRunningWork()
    {
        QuitProbe probe;
        AppDelegate delegate(probe.hooks(), kNoChildren);
        delegate.requestQuit();
        QVERIFY(!delegate.quitQuestionShown());
        QTRY_COMPARE(probe.terminated, 1);
        // With nothing running there is nothing to cancel, so the hook must not be called at all.
        QCOMPARE(probe.cancelAllCalls, 0);
    }

    // Positions 0 and 1 are the two buttons. The values outside them, 2 and -1, must act like
    // "Keep running", so that an unexpected answer never costs the user a running step.
    void answersTheQuestionByButtonPosition_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("cancelAllCalls");
        QTest::addColumn<int>("terminated");
        QTest::newRow("keep running") << 0 << 0 << 0;
        QTest::newRow("cancel and quit") << 1 << 1 << 1;
        QTest::newRow("any other answer") << 2 << 0 << 0;
        QTest::newRow("dismissed") << -1 << 0 << 0;
    }

    void answersTheQuestionByButtonPosition()
    {
        QFETCH(int, position);
        QuitProbe probe;
        probe.running = true;
        AppDelegate delegate(probe.hooks(), kNoChildren);
        QSignalSpy changed(&delegate, &AppDelegate::quitQuestionChanged);

        delegate.requestQuit();
        QVERIFY(delegate.quitQuestionShown());
        QCOMPARE(changed.size(), 1);
        // Asking again while the question is open changes nothing.
        delegate.requestQuit();
        QCOMPARE(changed.size(), 1);

        delegate.answerQuitQuestion(position);
        QVERIFY(!delegate.quitQuestionShown());
        QFETCH(int, cancelAllCalls);
        QFETCH(int, terminated);
        QCOMPARE(probe.cancelAllCalls, cancelAllCalls);
        // Only a started quit ends the application, and it starts at the answer or never.
        QCOMPARE(delegate.quitting(), terminated == 1);
        // Where 0 is expected this passes at the first look without waiting; the check of
        // `quitting()` above is what rules out a later end.
        QTRY_COMPARE(probe.terminated, terminated);
    }

    void aTestHostCancelsAndQuitsWithoutAsking()
    {
        QuitProbe probe;
        probe.running = true;
        AppDelegate delegate(probe.hooks(true), kNoChildren);
        delegate.requestQuit();
        QVERIFY(!delegate.quitQuestionShown());
        // Compared without waiting: the cancel has to happen inside `requestQuit()` itself.
        QCOMPARE(probe.cancelAllCalls, 1);
        QTRY_COMPARE(probe.terminated, 1);
    }

    void theQuestionNamesARenderOnlyWhenOneRuns_data()
    {
        QTest::addColumn<bool>("render");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("render")
            << true << u"A render is still running"_s
            << u"Lumvarde is processing video right now. Quitting cancels the running step. "
               u"The half-finished file in the edit folder stays incomplete."_s;
        QTest::newRow("other work") << false << u"A step is still running"_s
                                    << u"Quitting cancels the running step. A half-finished file in the edit "
                                       u"folder stays incomplete."_s;
    }

    void theQuestionNamesARenderOnlyWhenOneRuns()
    {
        QFETCH(bool, render);
        QuitProbe probe;
        // Needed in both rows: `render` only chooses the wording, while `running` is what makes
        // the question appear.
        probe.running = true;
        probe.render = render;
        AppDelegate delegate(probe.hooks(), kNoChildren);
        delegate.requestQuit();
        QTEST(delegate.quitQuestionTitle(), "title");
        QTEST(delegate.quitQuestionText(), "text");
        // The order is part of the contract, because `answerQuitQuestion()` takes a position:
        // swapped labels would make "Keep running" quit.
        QCOMPARE(AppDelegate::terminationAlertButtons(),
                 QStringList({u"Keep running"_s, u"Cancel and quit"_s}));
    }

    // The question follows the line while it is open, and says for each video what the next
    // start does with it: one without a cut waits to be transcribed, one at its run's later
    // steps keeps its cut.
    void theOpenQuestionFollowsTheLine()
    {
        QuitProbe probe;
        QStringList waiting{u"Talk"_s};
        QStringList withCut;
        AppDelegate::Hooks hooks = probe.hooks();
        // Captured by reference, so later changes to the lists reach the delegate the next time it
        // asks.
        hooks.waitingVideos = [&waiting] { return waiting; };
        hooks.videosWithCut = [&withCut] { return withCut; };
        AppDelegate delegate(hooks, kNoChildren);
        delegate.requestQuit();
        // Nothing runs yet; a waiting video alone is enough to open the question.
        QVERIFY(delegate.quitQuestionShown());
        QCOMPARE(delegate.quitQuestionTitle(), u"Videos are waiting to be cut"_s);

        // Talk's cut starts and Demo arrives while the question is open.
        QSignalSpy changed(&delegate, &AppDelegate::quitQuestionChanged);
        probe.running = true;
        waiting << u"Demo"_s;
        delegate.workChanged();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(delegate.quitQuestionTitle(), u"A step is still running"_s);
        QVERIFY2(delegate.quitQuestionText().contains(u"cut:\nTalk\nDemo\nAfter the next start they wait to "
                                                      u"be transcribed"_s),
                 qPrintable(delegate.quitQuestionText()));

        // Talk's proposal is behind it: it keeps its cut, and is no longer promised a transcription.
        withCut << u"Talk"_s;
        delegate.workChanged();
        QCOMPARE(changed.size(), 2);
        // Talk is still in `waiting` as well, so the text has to leave videos with a cut out of
        // the first list and name each one once.
        const QString text = delegate.quitQuestionText();
        QVERIFY2(text.contains(u"cut:\nDemo\nAfter the next start they wait to be transcribed"_s),
                 qPrintable(text));
        QVERIFY2(text.contains(u"keep their cut, and their automatic run stops:\nTalk\n"_s),
                 qPrintable(text));
        // Nothing changed: nothing is told.
        delegate.workChanged();
        QCOMPARE(changed.size(), 2);
        QVERIFY(delegate.quitQuestionShown());
    }

    void cancelAndQuitLeavesNoChildProcessBehind()
    {
        TempDir folder;
        ActiveJobRegistry registry;
        StubbornJobModel model(folder.path(), registry);
        model.start();
        std::optional<pid_t> child, grandchild;
        // Waits until both files hold a pid; the assignments inside the condition keep the values
        // for the checks that follow.
        QTRY_VERIFY((child = readPid(folder.filePath(u"child"_s))) &&
                    (grandchild = readPid(folder.filePath(u"grandchild"_s))));
        // Without these two checks the test would also pass if the tools had ended by themselves.
        QVERIFY(!isGone(*child));
        QVERIFY(!isGone(*grandchild));

        int terminated = 0;
        AppDelegate::Hooks hooks{[&registry] { return registry.hasActiveJobs(); },
                                 [&registry] { return registry.cancelAll(); }, [] { return false; },
                                 [&terminated] { ++terminated; }, false};
        // Uses the real process groups. The tools ignore the gentle signals, so the wait is kept
        // at 300 ms, well within the 5 seconds QTRY_COMPARE allows by default.
        AppDelegate delegate(hooks,
                             ChildShutdown(ChildShutdown::launchedGroups(), std::chrono::milliseconds(300)));
        delegate.requestQuit();
        QVERIFY(delegate.quitQuestionShown());
        delegate.answerQuitQuestion(1);
        // The model was asked once and did not stop its tool, so what ends the processes below is
        // the shutdown of their groups.
        QCOMPARE(model.cancelled, 1);
        QTRY_COMPARE(terminated, 1);
        // Gone before the application would exit, not just eventually.
        QVERIFY(isGone(*child));
        QVERIFY(isGone(*grandchild));
        QVERIFY(!lumvarde::execution::hasLiveSubprocessGroups());
    }

    void reopenShowsAClosedWindowAndRestoresAMinimisedOne()
    {
        QRasterWindow window;
        window.resize(200, 100);
        MainWindowOpener opener;
        // With neither a window nor a maker set, this call must simply return.
        opener.reopen();
        opener.setMainWindow(&window);
        // A window that is known but was not shown yet does not count as available.
        QVERIFY(!opener.hasAvailableMainWindow());

        opener.reopen();
        QVERIFY(window.isVisible());
        QVERIFY(opener.hasAvailableMainWindow());

        // Closing hides the window but leaves the object alive, so the same one can be shown
        // again.
        window.close();
        QVERIFY(!window.isVisible());
        opener.reopen();
        QVERIFY(window.isVisible());

        window.setWindowStates(Qt::WindowMinimized);
        opener.reopen();
        QVERIFY(!(window.windowStates() & Qt::WindowMinimized));
    }

    // Whatever destroyed the kept window, a later start still gets a main window on screen.
    void reopenMakesTheWindowAgainWhenItIsGone()
    {
        MainWindowOpener opener;
        std::unique_ptr<QRasterWindow> made;
        int makes = 0;
        // The maker registers the new window with the opener and also returns it, and `made` keeps
        // it alive for the checks.
        opener.setMaker([&]() -> QWindow * {
            ++makes;
            made = std::make_unique<QRasterWindow>();
            made->resize(200, 100);
            opener.setMainWindow(made.get());
            return made.get();
        });
        auto kept = std::make_unique<QRasterWindow>();
        opener.setMainWindow(kept.get());
        opener.reopen();
        // The kept window was only hidden, so it is shown and the maker stays unused.
        QCOMPARE(makes, 0);
        QVERIFY(kept->isVisible());

        // Destroys the window while the opener still refers to it; the opener has to notice that
        // instead of using a dangling pointer.
        kept.reset();
        QVERIFY(!opener.hasAvailableMainWindow());
        opener.reopen();
        QCOMPARE(makes, 1);
        QVERIFY(made && made->isVisible());
        QCOMPARE(opener.mainWindow(), made.get());
        QVERIFY(opener.hasAvailableMainWindow());

        // Closed, not gone: the same window comes back.
        made->close();
        opener.reopen();
        QCOMPARE(makes, 1);
        QVERIFY(made->isVisible());
    }
};

// The class declares Q_OBJECT in a source file, so its moc output has to be included below, after
// the class definition.
LUMVARDE_TEST(AppDelegateTest)
#include "AppDelegateTest.moc"
