/*
 * Starts engine steps through EngineClient and checks the Job that comes back. Some tests run a
 * real shell script by way of FakeEngine, for its output, exit code and signals; the others use
 * ScriptedRunner, whose stream is already filled when it is handed over. Output lines reach the
 * job as events or raw text, and the exit then confirms or overrules them. The reader's end and
 * the child's exit are separate moments, and awaitTerminal waits for just the first.
 */
#include "FakeEngine.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "execution/Job.h"
#include "execution/requests/CleanTranscriptRequest.h"
#include "execution/requests/TranscribeRequest.h"

#include <QElapsedTimer>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

namespace {

// Counts how the launcher uses file grants: how often it asks, for which paths, and how many it
// gives back, one per path. The callbacks hold a pointer to this object, so it has to outlive the
// jobs that use them.
struct LaunchCountingGrants
{
    int asked = 0;
    QStringList paths;
    int released = 0;

    FileAccessGrants grants()
    {
        return FileAccessGrants{[this](const QStringList &given) {
            ++asked;
            paths = given;
            QList<FileAccessGrants::Release> releases;
            for (qsizetype i = 0; i < given.size(); ++i)
                releases.append([this] { ++released; });
            return releases;
        }};
    }
};

// Polls every 0.05 s until the job's reader has ended. The state returned can still be Running, as
// after a cancel whose child has not yet exited.
Job::State finish(const std::shared_ptr<Job> &job)
{
    return test::await(job->awaitTerminal(0.05));
}

} // namespace

class EngineStepLaunchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plainLinesAndACleanExitSucceed()
    {
        // No line here is a progress event, so exit code 0 alone settles the job. The last raw
        // line is kept trimmed, and the blank line after it does not replace it.
        const test::FakeEngine engine("echo 'loading things'\necho '  last words  '\necho '   '\nexit 0\n");
        const EngineClient client(engine.runner(), QString());
        const auto job = client.start(u"speech_model"_s, u"helpers.speech_model"_s, {u"--status"_s});
        QCOMPARE(job->stateKind(), Job::StateKind::Idle);
        const Job::State state = finish(job);
        QCOMPARE(state.kind(), Job::StateKind::Succeeded);
        QCOMPARE(state.output(), std::nullopt);
        QCOMPARE(job->lastRawLine(), std::optional<QString>(u"last words"_s));
        QVERIFY(job->streamEnded());
        test::await(job->awaitExit());
        QVERIFY(!job->isAlive());
    }

    void progressLinesDriveTheJob()
    {
        // The done line carries no pct, so the job keeps the 40 it reached. The line after done
        // still becomes the last raw line but leaves the state alone.
        const test::FakeEngine engine(
            "echo '{\"event\":\"start\",\"step\":\"transcribe\",\"msg\":\"loading model\"}'\n"
            "echo '{\"event\":\"progress\",\"step\":\"transcribe\",\"pct\":40}'\n"
            "echo '{\"event\":\"done\",\"step\":\"transcribe\",\"output\":\"/e/transcript.json\"}'\n"
            "echo 'a stray line after done'\n");
        const EngineClient client(engine.runner(), QString());
        const auto job = client.start(
            requests::TranscribeRequest{u"/v/a.mov"_s, u"/e/transcript.json"_s, std::nullopt, std::nullopt}
                .request());
        const Job::State state = finish(job);
        QCOMPARE(state.kind(), Job::StateKind::Succeeded);
        QCOMPARE(state.output(), std::optional<QUrl>(QUrl::fromLocalFile(u"/e/transcript.json"_s)));
        QCOMPARE(job->pct(), 40.0);
        QCOMPARE(job->lastRawLine(), std::optional<QString>(u"a stray line after done"_s));
    }

    void fatalErrorLineWinsOverTheExit()
    {
        // Exit code 1 with text on stderr would by itself give a nonZeroExit error. The fatal
        // error line came first, so that one has to stay.
        const test::FakeEngine engine(
            "echo '{\"event\":\"start\",\"step\":\"clean_transcript\"}'\n"
            "echo '{\"event\":\"error\",\"step\":\"clean_transcript\",\"error\":\"no "
            "words\",\"fatal\":true}'\n"
            "echo 'Traceback' >&2\nexit 1\n");
        const EngineClient client(engine.runner(), QString());
        const Job::State state =
            finish(client.start(requests::CleanTranscriptRequest{u"/e/t.json"_s, u"/e/c.json"_s}.request()));
        QCOMPARE(state.kind(), Job::StateKind::Failed);
        QCOMPARE(*state.error(), EngineError::helper(u"clean_transcript"_s, u"no words"_s, true));
    }

    void failingExitAfterDoneFails()
    {
        // A done line is not enough for success: exit code 3 turns the outcome into a failure,
        // with the stderr text in the error.
        const test::FakeEngine engine("echo '{\"event\":\"done\",\"step\":\"render\"}'\n"
                                      "echo 'disk full' >&2\nexit 3\n");
        const EngineClient client(engine.runner(), QString());
        const auto job = client.start(u"render"_s, u"helpers.render"_s, {});
        const Job::State state = finish(job);
        QCOMPARE(state.kind(), Job::StateKind::Failed);
        QCOMPARE(*state.error(), EngineError::nonZeroExit(u"helpers.render"_s, 3, u"disk full"_s));
        // Waiting hands out the outcome and leaves it with the job too.
        QCOMPARE(job->state(), state);
        QCOMPARE(test::await(job->awaitTerminal()), state);
    }

    void cancelledStepReadsCanceledOnceItsChildIsGone()
    {
        test::TempDir scratch;
        const QString pids = scratch.filePath(u"pids"_s);
        // The script ignores the interrupt, and so does the sleep it starts, since ignored signals
        // are inherited. It writes both pids before the start line, so the file is complete once
        // the job is Running.
        const test::FakeEngine engine("trap '' INT\nsleep 60 &\necho \"$$ $!\" > '" + pids.toUtf8() +
                                      "'\n"
                                      "echo '{\"event\":\"start\",\"step\":\"render\"}'\n"
                                      "while :; do sleep 0.2; done\n");
        // A short grace: the order of interrupt, survival and kill is what counts, not its length.
        const EngineClient client(engine.runner(0.8), QString());
        const auto job = client.start(u"render"_s, u"helpers.render"_s, {});
        QTRY_COMPARE(job->stateKind(), Job::StateKind::Running);
        // The file holds the script's pid and then the sleep's, as in "4100 4101", so index 1 is
        // the grandchild. A missing entry becomes 0 and fails the check below.
        const qint64 grandchild = test::readFile(pids).trimmed().split(' ').value(1).toLongLong();
        QVERIFY(grandchild > 0);

        QElapsedTimer clock;
        clock.start();
        job->cancelReader();
        const Job::State state = finish(job);
        // The wait ended with the reader while the child sits out its grace period, so the job
        // stays Running and alive.
        QCOMPARE(state.kind(), Job::StateKind::Running);
        QVERIFY(job->streamEnded());
        QVERIFY(job->isAlive());
        QCOMPARE(job->stateKind(), Job::StateKind::Running);

        test::await(job->awaitExit());
        // The grace is 800 ms, and 50 ms are allowed for timing differences. A shorter time would
        // mean the kill came too soon.
        QVERIFY2(clock.elapsed() >= 750, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!job->isAlive());
        QTRY_COMPARE(job->stateKind(), Job::StateKind::Failed);
        QVERIFY(job->state().error()->isCancellation());
        QCOMPARE(job->state().error()->reason(), u"Canceled"_s);
        // 137 is 128 + 9, the usual code for an end by SIGKILL.
        QCOMPARE(job->state().error()->as<EngineError::NonZeroExit>()->code, 137);
        QTRY_VERIFY(test::processIsGone(grandchild));
    }

    void progressSwitchAndGrantsOfTheLauncher()
    {
        auto shared = std::make_shared<test::ScriptedRunner>();
        LaunchCountingGrants grants;
        const EngineClient client(shared, u"/checkout"_s, grants.grants());

        // An empty path list must not ask for grants, even though an argument looks like a path.
        // The environment passed in says 0, yet the request has to carry 1, so the launcher's
        // value wins.
        const auto quiet =
            client.start(u"x"_s, u"helpers.x"_s, {u"/a"_s}, {}, {{u"LUMVARDE_PROGRESS"_s, u"0"_s}});
        QCOMPARE(finish(quiet).kind(), Job::StateKind::Succeeded);
        QCOMPARE(grants.asked, 0);
        QCOMPARE(shared->state->requests.size(), 1);
        // This reference points into the list, and the next start appends to it, so it must not be
        // used after that.
        const EngineRunRequest &request = shared->state->requests.first();
        QCOMPARE(request.module, u"helpers.x"_s);
        QCOMPARE(request.arguments, QStringList{u"/a"_s});
        QCOMPARE(request.workingDirectory, u"/checkout"_s);
        QCOMPARE(request.environment.value(u"LUMVARDE_PROGRESS"_s), u"1"_s);
        QCOMPARE(request.lifetime, quiet->processLifetime());

        const auto granted = client.start(u"x"_s, u"helpers.x"_s, {}, {u"/e"_s, u"/v.mov"_s});
        QCOMPARE(grants.asked, 1);
        QCOMPARE(grants.paths, (QStringList{u"/e"_s, u"/v.mov"_s}));
        finish(granted);
        QCOMPARE(grants.released, 2);

        // Released after a failed run too.
        shared->state->failure =
            std::make_exception_ptr(EngineError::launchFailed(u"helpers.x"_s, u"gone"_s));
        finish(client.start(u"x"_s, u"helpers.x"_s, {}, {u"/e"_s}));
        QCOMPARE(grants.released, 3);
    }

    void foreignRunnerErrorsBecomeLaunchFailures()
    {
        auto runner = std::make_shared<test::ScriptedRunner>();
        // An exception that is no EngineError: its what() text becomes the reason of a
        // launchFailed error.
        runner->state->failure = std::make_exception_ptr(std::runtime_error("pipe broke"));
        const EngineClient client(runner, QString());
        const Job::State state =
            finish(client.start(u"clean_transcript"_s, u"helpers.clean_transcript"_s, {}));
        QCOMPARE(*state.error(), EngineError::launchFailed(u"helpers.clean_transcript"_s, u"pipe broke"_s));
    }

    void cancelBeforeTheStartLaunchesNothing()
    {
        auto runner = std::make_shared<test::ScriptedRunner>();
        const EngineClient client(runner, QString());
        const auto job = client.start(u"x"_s, u"helpers.x"_s, {});
        // The scripted stream ends normally at once, so a lost cancel would show as Succeeded.
        // lastStream is set in the runner's run, so the last check looks at the stream made by
        // that call.
        job->cancelReader();
        finish(job);
        QVERIFY(job->streamEnded());
        QTRY_VERIFY(job->state().error() && job->state().error()->isCancellation());
        QVERIFY(runner->state->lastStream->isCancelled());
    }

    void theRunsCancelHandleStopsTheStep_data()
    {
        QTest::addColumn<bool>("cancelledBeforeTheStart");
        QTest::newRow("before the start") << true;
        QTest::newRow("after the start") << false;
    }

    void theRunsCancelHandleStopsTheStep()
    {
        QFETCH(bool, cancelledBeforeTheStart);
        auto runner = std::make_shared<test::ScriptedRunner>();
        const EngineClient client(runner, QString());
        support::CancellationToken cancel;
        if (cancelledBeforeTheStart)
            cancel.cancel();
        const auto job = client.start(u"x"_s, u"helpers.x"_s, {}, {}, {}, cancel);
        // The token handed to start and this one must share their cancelled flag: the reader has
        // to report it at once, before the event loop runs again.
        if (!cancelledBeforeTheStart)
            cancel.cancel();
        QVERIFY(job->reader()->isCancelled());
        finish(job);
        QTRY_VERIFY(job->state().error() && job->state().error()->isCancellation());
        QVERIFY(runner->state->lastStream->isCancelled());
    }
};

LUMVARDE_TEST(EngineStepLaunchTest)
#include "EngineStepLaunchTest.moc"
