/*
 * Applies progress events to a Job directly and checks its state, percentage, messages and output
 * file checks, with no engine running. JSON lines become events in `parse`; the coroutines `feed`
 * and `readUntilCancelled` play the launcher's reader, and an EngineProcessLifetime plays the
 * child process. A job has three ends that can come apart: its state settles, its stream ends and
 * its process exits. The waiting tests check which of these each wait needs, and what the job
 * reports in between.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "execution/Job.h"
#include "support/Paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QCoroSignal>
#include <QCoroTimer>

#include <thread>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;
using JobKind = Job::StateKind;

namespace {

ProgressEvent parse(const QString &line)
{
    return ProgressEvent::fromLine(line.toStdString()).value();
}

void applyAll(Job &job, const QStringList &lines)
{
    for (const QString &line : lines)
        job.apply(parse(line));
}

// Stands in for the launcher's reader: applies the lines one by one, each after `gapMs`, then
// ends the stream the way the launcher does.
QCoro::Task<> feed(QPointer<Job> job, std::shared_ptr<JobReader> reader, QStringList lines, int gapMs)
{
    for (const QString &line : lines) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(gapMs));
        // The job may have been destroyed or the reader cancelled during the sleep, so both are
        // checked again before a line is applied.
        if (!job || reader->isCancelled())
            break;
        job->apply(parse(line));
    }
    // finishCleanIfRunning would turn an Idle or Running job into a success, so a cancelled reader
    // must skip it.
    if (job && !reader->isCancelled())
        job->finishCleanIfRunning();
    // This comes before the reader's finish, because a waiter makes its last poll once the reader
    // has finished and expects streamEnded to be true by then.
    if (job)
        job->markStreamEnded();
    reader->finish();
}

// A reader whose child never ends by itself: it stops only when cancelled.
QCoro::Task<> readUntilCancelled(QPointer<Job> job, std::shared_ptr<JobReader> reader)
{
    // A cancel signal sent before this point would not be seen, so a reader that is already
    // cancelled skips the wait. The -1 means no time limit.
    if (!reader->isCancelled())
        co_await qCoro(reader->token().notifier(), &CancellationNotifier::cancelled,
                       std::chrono::milliseconds(-1));
    if (job)
        job->markStreamEnded();
    reader->finish();
}

// Tells whether the process was already marked as ended when awaitExit resumed; a wait that
// returned too early would give false. The job is held by a plain pointer, so it has to outlive
// the task.
QCoro::Task<bool> exitAwaited(Job *job, std::shared_ptr<EngineProcessLifetime> lifetime)
{
    co_await job->awaitExit();
    co_return !lifetime->isRunning();
}

// Checks that one exited() call wakes both waiters, not just the first. The lifetime must be
// running on entry, otherwise both waits return at once and show nothing.
QCoro::Task<int> twoWaiters(std::shared_ptr<EngineProcessLifetime> lifetime)
{
    int resumed = 0;
    auto one = [](std::shared_ptr<EngineProcessLifetime> l, int *count) -> QCoro::Task<> {
        co_await l->awaitExit();
        ++*count;
    };
    // A QCoro task starts running when it is created, so both waiters are already suspended before
    // the thread below reports the end.
    auto a = one(lifetime, &resumed);
    auto b = one(lifetime, &resumed);
    // The runner reports the end from its own thread.
    std::thread runner([lifetime] { lifetime->exited(); });
    // Both tasks write through a pointer to `resumed`, so they must finish before this frame goes
    // away. The thread has to be joined before its object is destroyed, or the program terminates.
    co_await a;
    co_await b;
    runner.join();
    co_return resumed;
}

} // namespace

class JobTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eventSequences_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("pct");

        const QString start = uR"({"event":"start","step":"s"})"_s;
        const QString done = uR"({"event":"done","step":"s"})"_s;
        const QString fatal = uR"({"event":"error","step":"s","error":"boom"})"_s;
        auto progress = [](double pct) { return uR"({"event":"progress","step":"s","pct":%1})"_s.arg(pct); };

        // The percentage is held between 0 and 100: 150 becomes 100 and, in the next row, -3 takes
        // 20 down to 0.
        QTest::newRow("pct above 100") << QStringList{start, progress(150)} << int(JobKind::Running) << 100.0;
        QTest::newRow("pct below 0") << QStringList{start, progress(20), progress(-3)}
                                     << int(JobKind::Running) << 0.0;
        QTest::newRow("no pct keeps it")
            << QStringList{start, progress(20), uR"({"event":"progress","step":"s","msg":"x"})"_s}
            << int(JobKind::Running) << 20.0;
        // done fills in 100 when no percentage was reported, but keeps one that was: 37 stays 37
        // here, while the next row goes from 0 to 100.
        QTest::newRow("done keeps a reached pct")
            << QStringList{start, progress(37), done} << int(JobKind::Succeeded) << 37.0;
        QTest::newRow("done without pct shows 100")
            << QStringList{start, done} << int(JobKind::Succeeded) << 100.0;
        QTest::newRow("progress before start stays idle")
            << QStringList{progress(10)} << int(JobKind::Idle) << 10.0;
        QTest::newRow("start after failure does not revive")
            << QStringList{start, fatal, start} << int(JobKind::Failed) << 0.0;
        QTest::newRow("start after done does not revive")
            << QStringList{start, done, start} << int(JobKind::Succeeded) << 100.0;
        QTest::newRow("done after failure") << QStringList{start, fatal, done} << int(JobKind::Failed) << 0.0;
        // A fatal error event overrules an earlier done, while a start or done after a failure
        // changes nothing. Job::fail behaves differently: it leaves a succeeded job as it is, as
        // settlingFromOutside checks.
        QTest::newRow("failure after done")
            << QStringList{start, done, fatal} << int(JobKind::Failed) << 100.0;
        QTest::newRow("non-fatal keeps running")
            << QStringList{start, uR"({"event":"error","step":"s","fatal":false,"error":"meh"})"_s}
            << int(JobKind::Running) << 0.0;
        QTest::newRow("fatal null is fatal")
            << QStringList{start, uR"({"event":"error","step":"s","fatal":null,"error":"x"})"_s}
            << int(JobKind::Failed) << 0.0;
    }

    void eventSequences()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, kind);
        QFETCH(double, pct);
        Job job(u"s"_s);
        applyAll(job, lines);
        QCOMPARE(int(job.stateKind()), kind);
        QCOMPARE(job.pct(), pct);
    }

    void doneAfterFailureKeepsNoEvent()
    {
        Job job(u"s"_s);
        applyAll(job, {uR"({"event":"error","step":"s","error":"boom"})"_s,
                       uR"({"event":"done","step":"s","output":"/x"})"_s});
        // The done event is dropped whole, not just its state change: it is not kept as the last
        // progress event, and its output does not reach the state.
        QVERIFY(!job.lastProgressEvent());
        QCOMPARE(job.state(), Job::State::failed(EngineError::helper(u"s"_s, u"boom"_s, true)));
    }

    void doneOutput_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QUrl>("url");
        QTest::newRow("file path") << u"/p/edit/render.mp4"_s << QUrl::fromLocalFile(u"/p/edit/render.mp4"_s);
        QTest::newRow("web") << u"https://youtu.be/abc"_s << QUrl(u"https://youtu.be/abc"_s);
        QTest::newRow("web in capitals") << u"HTTP://example.com/v"_s << QUrl(u"http://example.com/v"_s);
        QTest::newRow("other scheme is a path") << u"file:///x"_s << QUrl::fromLocalFile(u"file:///x"_s);
    }

    void doneOutput()
    {
        QFETCH(QString, output);
        QFETCH(QUrl, url);
        Job job(u"s"_s);
        ProgressEvent done = parse(uR"({"event":"done","step":"s","n_cues":4})"_s);
        done.output = output;
        job.apply(done);
        QCOMPARE(job.state(), Job::State::succeeded(url));
        QCOMPARE(job.lastProgressEvent()->nCues, std::optional<qint64>(4));
    }

    void doneWithoutOutputHasNoUrl()
    {
        Job job(u"s"_s);
        job.apply(parse(uR"({"event":"done","step":"s"})"_s));
        QCOMPARE(job.state(), Job::State::succeeded());
    }

    void fatalErrors_data()
    {
        // `error` is what the failed state holds and `message` what the job shows. They differ
        // where a code has a catalogue text without being a refusal, and where the engine gave no
        // error text.
        QTest::addColumn<QString>("line");
        QTest::addColumn<EngineError>("error");
        QTest::addColumn<QString>("message");

        const QString cutFile = u"The cut file is missing or invalid. Suggest a new cut."_s;
        const QString changed =
            u"The cut or the project's redaction marks changed. Generate the texts again."_s;
        QTest::newRow("refusal without detail")
            << uR"({"event":"error","step":"cut_decision","msg_code":"cut_file_unreadable","error":"bad json"})"_s
            << EngineError::appRefusal(u"cut_decision"_s, cutFile) << cutFile;
        QTest::newRow("refusal with blank detail")
            << uR"({"event":"error","step":"copy_gen","msg_code":"text_source_changed","error":"  \n "})"_s
            << EngineError::appRefusal(u"copy_gen"_s, changed) << changed;
        // Here the engine's text is kept as detail, trimmed of its space and newline. The rows for
        // cut_file_unreadable and no_speech expect no detail although an error text came along.
        QTest::newRow("refusal keeps the engine's text")
            << uR"({"event":"error","step":"copy_gen","msg_code":"text_source_changed","error":" marks moved\n"})"_s
            << EngineError::appRefusal(u"copy_gen"_s, changed, u"marks moved"_s) << changed;
        QTest::newRow("a recording without speech")
            << uR"({"event":"error","step":"cut_decision","msg_code":"no_speech","error":"no words"})"_s
            << EngineError::appRefusal(u"cut_decision"_s,
                                       u"No speech was heard in this video, so there is nothing to cut."_s)
            << u"No speech was heard in this video, so there is nothing to cut."_s;
        QTest::newRow("catalogue code that is no refusal")
            << uR"({"event":"error","step":"cut_decision","msg_code":"untranscribed_speech_kept","error":"raw"})"_s
            << EngineError::helper(u"cut_decision"_s, u"raw"_s, true)
            << u"Someone speaks in a passage the transcript has no words for. The passage stays in the cut; "
               u"the "
               u"transcript and the captions are missing it."_s;
        QTest::newRow("unknown code")
            << uR"({"event":"error","step":"s","msg_code":"new_thing","error":"raw"})"_s
            << EngineError::helper(u"s"_s, u"raw"_s, true) << u"raw"_s;
        QTest::newRow("nothing said")
            << uR"({"event":"error","step":"s"})"_s << EngineError::helper(u"s"_s, std::nullopt, true)
            << u"Earlier\u2026"_s;
        // Without error text the message from the start event stays, even though the state already
        // holds the refusal.
        QTest::newRow("refusal code without error keeps the message")
            << uR"({"event":"error","step":"s","msg_code":"cut_file_unreadable"})"_s
            << EngineError::appRefusal(u"s"_s, cutFile) << u"Earlier\u2026"_s;
    }

    void fatalErrors()
    {
        QFETCH(QString, line);
        QFETCH(EngineError, error);
        QFETCH(QString, message);
        Job job(u"s"_s);
        ProgressEvent start = parse(uR"({"event":"start","step":"s"})"_s);
        start.msg = u"Earlier\u2026"_s;
        job.apply(start);
        job.apply(parse(line));
        QCOMPARE(job.state(), Job::State::failed(error));
        QCOMPARE(job.message(), std::optional<QString>(message));
        QVERIFY(job.warnings().isEmpty());
        QVERIFY(job.notices().isEmpty());
    }

    void nonFatalErrors()
    {
        Job job(u"redact"_s);
        applyAll(
            job,
            {
                uR"({"event":"error","step":"redact","fatal":false,"msg_code":"redact_edge_word_boundary"})"_s,
                uR"({"event":"error","step":"redact","fatal":false,"msg_code":"legacy_redactions_not_carried","error":"old"})"_s,
                uR"({"event":"error","step":"redact","fatal":false})"_s,
                uR"({"event":"error","step":"redact","fatal":false,"msg":"from msg"})"_s,
                uR"({"event":"error","step":"redact","fatal":false,"msg":"from msg"})"_s,
            });
        QCOMPARE(job.stateKind(), JobKind::Idle);
        QCOMPARE(job.notices().size(), 5);
        QCOMPARE(job.notices()[0].code, std::optional<QString>(u"redact_edge_word_boundary"_s));
        QCOMPARE(job.notices()[0].text, u"A redaction was cut at a word boundary instead of in a pause. The "
                                        u"seam may sound abrupt; listen to "
                                        u"it in the preview."_s);
        QCOMPARE(job.notices()[0].fallback, u"Non-fatal error in \u201credact\u201d"_s);
        QCOMPARE(job.notices()[1].fallback, u"old"_s);
        // Equal notices are not merged. All five lines become notices but only four become
        // warnings: the one with redact_edge_word_boundary is missing from the list below.
        QCOMPARE(job.notices()[3], job.notices()[4]);
        QCOMPARE(job.warnings(),
                 (QStringList{job.notices()[1].text, u"Non-fatal error in \u201credact\u201d"_s,
                              u"from msg"_s, u"from msg"_s}));
    }

    void eventBookkeeping()
    {
        QDateTime clock = QDateTime::fromSecsSinceEpoch(1000);
        // The job reads the time through this lambda, so the test moves `clock` by hand. It is
        // declared before the job and so outlives it.
        Job job(u"transcribe"_s, [&clock] { return clock; });
        job.apply(
            parse(uR"({"event":"start","step":"transcribe","msg":"loading model","model_cached":false})"_s));
        QCOMPARE(job.lastEventAt(), std::optional<QDateTime>(clock));
        QCOMPARE(job.engineMessage(), std::optional<QString>(u"loading model"_s));
        QCOMPARE(job.message(), std::optional<QString>(u"Loading model\u2026"_s));
        QCOMPARE(job.modelCached(), std::optional<bool>(false));
        QVERIFY(!job.heartbeatSeen());

        clock = clock.addSecs(5);
        // A non-fatal error counts as an event: the time moves from 1000 to 1005 s and the
        // heartbeat is noted, while the engine's message stays.
        job.apply(
            parse(uR"({"event":"error","step":"transcribe","fatal":false,"error":"x","heartbeat":true})"_s));
        QVERIFY(job.heartbeatSeen());
        QCOMPARE(job.lastEventAt(), std::optional<QDateTime>(clock));
        QCOMPARE(job.engineMessage(), std::optional<QString>(u"loading model"_s));

        job.apply(parse(
            uR"({"event":"progress","step":"transcribe","uploaded_bytes":10,"total_bytes":100,"downloaded_mb":1.5})"_s));
        // An event without byte counts leaves the earlier numbers in place, and a false heartbeat
        // does not reset the flag once it is set.
        job.apply(parse(uR"({"event":"progress","step":"transcribe","heartbeat":false})"_s));
        QVERIFY(job.heartbeatSeen());
        QCOMPARE(job.uploadedBytes(), std::optional<qint64>(10));
        QCOMPARE(job.totalBytes(), std::optional<qint64>(100));
        QCOMPARE(job.downloadedMB(), std::optional<double>(1.5));
    }

    void notifiesOnlyOnChange()
    {
        Job job(u"s"_s);
        QSignalSpy pct(&job, &Job::pctChanged);
        QSignalSpy state(&job, &Job::stateChanged);
        QSignalSpy message(&job, &Job::messageChanged);
        // Each pair repeats itself, so the second line of a pair must stay silent. The start
        // leaves the percentage at 0, so pctChanged comes once, for 0 to 50.
        applyAll(job, {uR"({"event":"start","step":"s","msg":"unit 1/2"})"_s,
                       uR"({"event":"start","step":"s","msg":"unit 1/2"})"_s,
                       uR"({"event":"progress","step":"s","pct":50})"_s,
                       uR"({"event":"progress","step":"s","pct":50})"_s});
        QCOMPARE(state.count(), 1);
        QCOMPARE(pct.count(), 1);
        QCOMPARE(message.count(), 1);
    }

    void settlingFromOutside()
    {
        Job done(u"s"_s);
        done.apply(parse(uR"({"event":"done","step":"s"})"_s));
        done.fail(EngineError::nonZeroExit(u"helpers.s"_s, 1, QString()));
        QCOMPARE(done.stateKind(), JobKind::Succeeded);

        Job idle(u"s"_s);
        // An Idle job is settled too, which covers a step that exits cleanly without sending any
        // event.
        idle.finishCleanIfRunning();
        QCOMPARE(idle.state(), Job::State::succeeded());

        Job failed(u"s"_s);
        failed.fail(EngineError::launchFailed(u"helpers.s"_s, u"x"_s));
        failed.finishCleanIfRunning();
        failed.fail(EngineError::launchFailed(u"helpers.s"_s, u"y"_s));
        QCOMPARE(failed.state(), Job::State::failed(EngineError::launchFailed(u"helpers.s"_s, u"x"_s)));
    }

    void lifetimeWaits()
    {
        auto lifetime = std::make_shared<EngineProcessLifetime>();
        test::await(lifetime->awaitExit()); // never started: no wait
        lifetime->markRunning();
        lifetime->exited();
        test::await(lifetime->awaitExit());

        int changes = 0;
        // markRunning and exited each call the callback once, which makes 2; having two waiters
        // does not add to it.
        auto watched = std::make_shared<EngineProcessLifetime>([&changes] { ++changes; });
        watched->markRunning();
        QCOMPARE(test::await(twoWaiters(watched)), 2);
        QCOMPARE(changes, 2);
    }

    void awaitingAJobThatFailedBeforeItsReader()
    {
        Job job(u"project_md"_s);
        job.fail(EngineError::appRefusal(u"project_md"_s, u"No."_s));
        int calls = 0;
        const auto state = test::await(job.awaitTerminal(0.02, [&calls](Job *) { ++calls; }));
        QCOMPARE(state.kind(), JobKind::Failed);
        QCOMPARE(calls, 0);
    }

    void awaitingAFinishedReaderCallsTwice()
    {
        Job job(u"s"_s);
        auto reader = JobReader::create();
        job.attach(reader);
        job.apply(parse(uR"({"event":"done","step":"s"})"_s));
        job.markStreamEnded();
        reader->finish();
        int calls = 0;
        // The reader is done before the wait begins, yet the callback still comes twice, at the
        // start and at the end, so a caller gets to see the final values.
        const auto state = test::await(job.awaitTerminal(0.02, [&calls](Job *) { ++calls; }));
        QCOMPARE(state.kind(), JobKind::Succeeded);
        QCOMPARE(calls, 2);
    }

    void progressIsPolledWhileTheStepRuns()
    {
        Job job(u"s"_s);
        auto reader = JobReader::create();
        job.attach(reader);
        QStringList lines{uR"({"event":"start","step":"s"})"_s};
        for (int i = 1; i <= 8; ++i)
            lines.append(uR"({"event":"progress","step":"s","pct":%1})"_s.arg(i * 10));
        lines.append(uR"({"event":"done","step":"s"})"_s);
        // The task is not kept: the coroutine goes on in the event loop that test::await runs,
        // with its own copies of the lines and the reader pointer. Ten lines at 40 ms each make
        // 400 ms.
        feed(&job, reader, lines, 40); // about 0.4 s

        int calls = 0;
        bool lastSawTheEnd = false;
        QElapsedTimer elapsed;
        elapsed.start();
        const auto state = test::await(job.awaitTerminal(0.02, [&](Job *j) {
            ++calls;
            lastSawTheEnd = j->streamEnded();
        }));
        QCOMPARE(state.kind(), JobKind::Succeeded);
        QVERIFY(lastSawTheEnd);
        // One call per 20 ms plus the first and the last; timers on a busy machine run late, never early.
        const int expectedAtMost = int(elapsed.elapsed() / 20) + 2;
        // Over 420 ms the upper bound is 420 / 20 + 2 = 23 calls. The lower bound of 5 is loose,
        // so that a slow machine does not fail the test.
        QVERIFY2(calls >= 5 && calls <= expectedAtMost, qPrintable(u"%1 calls"_s.arg(calls)));
    }

    void stoppingOnCancelEndsTheReaderButNotTheChild()
    {
        Job job(u"render"_s);
        job.apply(parse(uR"({"event":"start","step":"render"})"_s));
        auto reader = JobReader::create();
        job.attach(reader);
        auto lifetime = job.makeProcessLifetime();
        lifetime->markRunning();
        readUntilCancelled(&job, reader);
        QVERIFY(job.isAlive());

        CancellationToken cancel;
        QTimer::singleShot(20, [cancel] { cancel.cancel(); });
        // Cancelling the token stops the reader, which marks the stream as ended. Nothing settles
        // the state, so it is still Running.
        const auto state = test::await(job.awaitTerminalStoppingOnCancel(cancel, 0.02));
        QCOMPARE(state.kind(), JobKind::Running);
        QVERIFY(job.streamEnded());
        QVERIFY(job.isAlive()); // the child is still winding down

        QSignalSpy alive(&job, &Job::aliveChanged);
        std::thread runner;
        // The thread starts from a timer so that the exit comes while the wait is under way. The
        // wait cannot end before that, so `runner` holds a thread by the time join is called.
        QTimer::singleShot(20,
                           [&runner, lifetime] { runner = std::thread([lifetime] { lifetime->exited(); }); });
        QVERIFY(test::await(exitAwaited(&job, lifetime)));
        runner.join();
        QVERIFY(!job.isAlive());
        QVERIFY(!job.processRunning());
        QCOMPARE(alive.count(), 1);
    }

    void alreadyCancelledTokenStopsAtOnce()
    {
        Job job(u"s"_s);
        auto reader = JobReader::create();
        job.attach(reader);
        readUntilCancelled(&job, reader);
        CancellationToken cancel;
        // The cancel happens before the wait, which therefore must look at the token itself and
        // not just listen for its signal. The state stays Idle, as stopping the reader does not
        // settle the job.
        cancel.cancel();
        QCOMPARE(test::await(job.awaitTerminalStoppingOnCancel(cancel)).kind(), JobKind::Idle);
        QVERIFY(reader->isFinished());
    }

    void awaitExitWithoutReaderOrProcess()
    {
        Job job(u"s"_s);
        // With no reader and no process to wait for, this has to return instead of hanging.
        test::await(job.awaitExit());
        QVERIFY(!job.isAlive());
    }

    void outputFileChecks()
    {
        test::TempDir dir;
        const QString path = dir.filePath(u"render.mp4"_s);
        QVERIFY(!paths::isNonEmptyFile(path));
        QVERIFY(!Job::fileStamp(path));
        QVERIFY(test::writeFile(path, QByteArray()));
        QVERIFY(!paths::isNonEmptyFile(path));
        QVERIFY(QDir().mkpath(dir.filePath(u"folder"_s)));
        QVERIFY(!paths::isNonEmptyFile(dir.filePath(u"folder"_s)));

        QVERIFY(test::writeFile(path, "abcd"));
        const auto before = Job::fileStamp(path);
        QVERIFY(before);
        QVERIFY(paths::isNonEmptyFile(path));
        QVERIFY(!Job::isNonEmptyFile(path, before)); // same device, inode, size and time: not rewritten
        QVERIFY(Job::isNonEmptyFile(path, std::nullopt));

        // A new file of the same size moved into place, as an atomic writer does.
        QVERIFY(test::writeFile(dir.filePath(u".render.tmp"_s), "wxyz"));
        // The size stays 4 bytes, so the change has to show in the rest of the stamp, such as the
        // inode. ::rename replaces an existing file, which QFile::rename refuses to do.
        QVERIFY(::rename(QFile::encodeName(dir.filePath(u".render.tmp"_s)).constData(),
                         QFile::encodeName(path).constData()) == 0);
        QVERIFY(Job::isNonEmptyFile(path, before));
    }

    void missingFileText()
    {
        test::TempDir dir;
        const QString path = dir.filePath(u"edit/render.mp4"_s);
        // This must be set before the call. It swallows the expected critical message, and the
        // test fails if that message does not come. The pattern stops before the path because the
        // temporary folder's name varies.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(u"^render reported success, but no usable file at "_s));
        QCOMPARE(Job::missingFileError(u"render"_s, path),
                 EngineError::appRefusal(u"render"_s, u"The step ended without a usable new file at "_s +
                                                          path + u". Try again."_s));
    }
};

LUMVARDE_TEST(JobTest)
#include "JobTest.moc"
