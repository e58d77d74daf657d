/*
 * Exercises the life of a run: beginning a generation, doing its work, settling once, and being
 * cancelled or replaced on the way. A guard stands for one generation and decides whether a late
 * result may still land. Some tests call begin() and use the guard directly; others start a
 * scripted step, alone or in a sequence, whose coroutine is detached and then awaited through the
 * event loop. The scripted steps write to lists owned by the test, which show what was really
 * worked on.
 */
#include "TestMain.h"

#include "execution/Job.h"
#include "execution/Run.h"
#include "execution/SequentialRun.h"
#include "support/Detach.h"
#include "support/Property.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <QCoroSignal>
#include <QCoroTimer>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

namespace {

// Stands in for a model with one stored property.
class Holder : public QObject
{
    Q_OBJECT
    LUMVARDE_PROPERTY(Holder, QString, title, setTitle)
    LUMVARDE_READONLY_PROPERTY(Holder, int, count, setCount)

public:
    using QObject::QObject;
};

// Lets the event loop turn once, then settles the run as it finds it.
QCoro::Task<> settleAfter(RunGuard guard, QString *outcome)
{
    // Even a wait of zero suspends the coroutine, so the caller goes on first and can begin
    // another generation before the guard is asked.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!guard.still()) {
        *outcome = u"stale"_s;
        co_return;
    }
    guard.succeed(u"done"_s);
    *outcome = u"landed"_s;
}

// Starts `run` under `cancel` and marks when its start has returned.
QCoro::Task<> startAndMark(Run *run, bool *returned, support::CancellationToken cancel)
{
    // The coroutine runs up to its first suspension as soon as it is called, so the run is already
    // at work before the next line awaits it.
    QCoro::Task<> starting = run->start(std::move(cancel));
    co_await std::move(starting);
    *returned = true;
}

// A step of a sequence that writes where it got to in `trail`, then waits for `gate` (none: goes
// on at once) and ends as `outcome` says: "succeed", "fail", "finish" (the sequence ends after it)
// or "leave" (returns without settling).
class TrailStep : public Run
{
public:
    // The gate matters only when `waits` is true. A default token with `waits` set is a gate
    // nobody opens, so just a cancel ends the waiting.
    TrailStep(QString label, QStringList *trail, QString outcome = u"succeed"_s,
              support::CancellationToken gate = {}, bool waits = false)
        : Run(std::move(label)), m_trail(trail), m_outcome(std::move(outcome)), m_gate(std::move(gate)),
          m_waits(waits)
    {
    }

protected:
    QCoro::Task<> work(RunGuard guard) override
    {
        // Written before the waiting, so the trail lists the steps that were entered, including
        // one that is cancelled later.
        m_trail->append(label());
        setMessage(label() + u" at work"_s);
        // An open gate is passed without waiting. That lets a restarted sequence get through the
        // same step without opening the gate again.
        if (m_waits && !m_gate.isCancelled()) {
            // Goes on when the gate opens or the run is stopped, whichever comes first.
            support::CancellationToken either;
            // Copies of a token share one state, so cancelling the captured copy wakes the wait on
            // `either` below. With `this` as context, the connection ends with the step.
            QObject::connect(m_gate.notifier(), &support::CancellationNotifier::cancelled, this,
                             [either] { either.cancel(); });
            QObject::connect(guard.token().notifier(), &support::CancellationNotifier::cancelled, this,
                             [either] { either.cancel(); });
            // Had the run been stopped before the connections were made, the signal would already
            // be over and the wait might never end.
            if (!guard.token().isCancelled())
                co_await qCoro(either.notifier(), &support::CancellationNotifier::cancelled);
        }
        // The wait may have ended because of a cancel, and a stopped step must neither settle nor
        // tell the sequence to finish.
        if (!guard.still())
            co_return;
        // "finish" and "leave" do not settle the guard; the run then settles as succeeded when the
        // work returns. "finish" also needs a SequentialRun as parent, which a step has when the
        // sequence added it.
        if (m_outcome == u"fail"_s)
            guard.fail(label() + u" broke"_s);
        else if (m_outcome == u"finish"_s)
            qobject_cast<SequentialRun *>(parent())->finishAfterThisStep();
        else if (m_outcome == u"succeed"_s)
            guard.succeed(label() + u" done"_s);
    }

private:
    // Not owned: the list must outlive the step, so the tests declare it before the run or
    // sequence.
    QStringList *m_trail;
    QString m_outcome;
    support::CancellationToken m_gate;
    bool m_waits;
};

} // namespace

class RunTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aStartedRunDoesItsWorkAndSettles_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<Run::State>("state");
        QTest::newRow("settles itself") << u"succeed"_s << Run::State::Succeeded;
        QTest::newRow("fails") << u"fail"_s << Run::State::Failed;
        // Work that simply returns counts as success, so a step has to call fail() to report an
        // error.
        QTest::newRow("returns without settling") << u"leave"_s << Run::State::Succeeded;
    }

    void aStartedRunDoesItsWorkAndSettles()
    {
        QFETCH(QString, outcome);
        QFETCH(Run::State, state);
        QStringList trail;
        TrailStep run(u"render"_s, &trail, outcome);
        QSignalSpy finished(&run, &Run::finished);
        bool returned = false;
        support::detach(startAndMark(&run, &returned, {}));
        QTRY_VERIFY(returned);
        QCOMPARE(run.state(), state);
        // The start must not settle again a run that its own work has already settled.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(trail, QStringList{u"render"_s});
    }

    void aRunStartedUnderALargerHandleIsCancelledWithIt()
    {
        QStringList trail;
        support::CancellationToken larger;
        // The gate is never opened, so the cancel of the larger handle is the only thing that can
        // end this run.
        TrailStep run(u"render"_s, &trail, u"succeed"_s, {}, true);
        bool returned = false;
        support::detach(startAndMark(&run, &returned, larger));
        // This holds without turning the event loop, because the start runs as far as the step's
        // wait before detach returns.
        QVERIFY(run.isRunning());
        larger.cancel();
        QTRY_VERIFY(returned);
        QVERIFY(run.cancelled());
    }

    void aSequenceDoesItsStepsInOrder_data()
    {
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<QStringList>("trail");
        QTest::addColumn<Run::State>("state");
        QTest::addColumn<QString>("failedStep");
        QTest::addColumn<QString>("message");
        const QStringList all{u"re-run"_s, u"judge"_s, u"render"_s};
        QTest::newRow("all succeed") << QStringList{u"succeed"_s, u"succeed"_s, u"succeed"_s} << all
                                     << Run::State::Succeeded << QString() << u"render done"_s;
        // The third step is never entered. The failure text goes to errorText, while the message
        // stays at what the failed step last reported.
        QTest::newRow("the second fails")
            << QStringList{u"succeed"_s, u"fail"_s, u"succeed"_s} << all.mid(0, 2) << Run::State::Failed
            << u"judge"_s << u"judge at work"_s;
        // Finishing early is a success, not a failure. The step settled without a text of its own,
        // so its "at work" message remains.
        QTest::newRow("the first finishes early")
            << QStringList{u"finish"_s, u"succeed"_s, u"succeed"_s} << all.mid(0, 1) << Run::State::Succeeded
            << QString() << u"re-run at work"_s;
    }

    void aSequenceDoesItsStepsInOrder()
    {
        QFETCH(QStringList, outcomes);
        QFETCH(QStringList, trail);
        QFETCH(Run::State, state);
        QFETCH(QString, failedStep);
        QFETCH(QString, message);
        QStringList walked;
        SequentialRun sequence;
        sequence.add<TrailStep>(u"re-run"_s, &walked, outcomes.at(0));
        sequence.add<TrailStep>(u"judge"_s, &walked, outcomes.at(1));
        sequence.add<TrailStep>(u"render"_s, &walked, outcomes.at(2));
        QSignalSpy finished(&sequence, &Run::finished);
        support::detach(sequence.start());
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(walked, trail);
        QCOMPARE(sequence.state(), state);
        QCOMPARE(sequence.failedStep() ? sequence.failedStep()->label() : QString(), failedStep);
        // Only a failing step leaves an error text, and the sequence takes it over unchanged:
        // "judge broke" for the second row.
        QCOMPARE(sequence.errorText(), failedStep.isEmpty() ? QString() : failedStep + u" broke"_s);
        QCOMPARE(sequence.message(), message);
        // After the end, the current step is still the last one entered: "judge" when the second
        // fails, not the "render" that was never reached.
        QCOMPARE(sequence.current()->label(), trail.last());
    }

    void aSequenceFollowsTheStepAtWorkAndIsCancelledWithIt()
    {
        QStringList walked;
        support::CancellationToken gate;
        SequentialRun sequence;
        sequence.add<TrailStep>(u"re-run"_s, &walked);
        // add() returns the step it created, so the test can watch it directly. The closed gate
        // holds the sequence here long enough to be looked at.
        auto *judge = sequence.add<TrailStep>(u"judge"_s, &walked, u"succeed"_s, gate, true);
        sequence.add<TrailStep>(u"render"_s, &walked);
        QSignalSpy finished(&sequence, &Run::finished);
        support::detach(sequence.start());
        QTRY_COMPARE(sequence.current(), judge);
        QCOMPARE(sequence.message(), u"judge at work"_s);
        QVERIFY(sequence.isRunning());
        QVERIFY(judge->isRunning());

        sequence.cancel();
        QVERIFY(sequence.cancelled());
        // The cancel reaches the step at work before cancel() returns; no turn of the event loop
        // is needed.
        QVERIFY(judge->cancelled());
        // The cancel has already released the step; the gate is opened for the second start, which
        // would otherwise wait at "judge".
        gate.cancel();
        QTRY_COMPARE(finished.size(), 1);
        // "render" is missing because a cancelled sequence does not go on to its next step.
        QCOMPARE(walked, (QStringList{u"re-run"_s, u"judge"_s}));

        // Started again, it begins from the first step.
        walked.clear();
        support::detach(sequence.start());
        QTRY_VERIFY(sequence.succeeded());
        QCOMPARE(walked, (QStringList{u"re-run"_s, u"judge"_s, u"render"_s}));
    }

    void aLateAnswerOfAnEarlierRunDoesNotLand()
    {
        QObject owner;
        auto *run = new Run(&owner);
        QString first, second;
        support::detach(settleAfter(run->begin(), &first));
        // Beginning again makes the first guard stale while its coroutine is still suspended. When
        // that resumes, it writes "stale" and leaves the run untouched, so the state and message
        // checked below come from the second one.
        const RunGuard current = run->begin();
        support::detach(settleAfter(current, &second));
        QTRY_COMPARE(second, u"landed"_s);
        QCOMPARE(first, u"stale"_s);
        QVERIFY(run->succeeded());
        QCOMPARE(run->message(), u"done"_s);
    }

    void cancellingStopsTheTokenTheJobAndEveryGuard()
    {
        Run run;
        const RunGuard guard = run.begin();
        auto job = std::make_shared<Job>(u"render"_s);
        auto reader = JobReader::create();
        // The reader shows that the cancel travels from the run through its job to whatever reads
        // the job's output.
        job->attach(reader);
        run.setJob(job);
        QSignalSpy finished(&run, &Run::finished);
        run.cancel();
        QVERIFY(guard.token().isCancelled());
        QVERIFY(reader->isCancelled());
        QVERIFY(!guard.isCurrent());
        QVERIFY(run.cancelled());
        QCOMPARE(finished.size(), 1);
        // A guard that is no longer current returns false and changes nothing, so late work cannot
        // turn a cancelled run into a failed one.
        QVERIFY(!guard.fail(u"late"_s));
        QVERIFY(run.cancelled());
        run.cancel(); // not running: nothing more
        QCOMPARE(finished.size(), 1);
    }

    // The caller's cancel handle is the generation's own; a cancelled generation stays the latest
    // (its clean-up still belongs to it) until the next one begins.
    void aGenerationBegunWithTheCallersHandleStopsWithIt()
    {
        Run run;
        const support::CancellationToken callers;
        const RunGuard guard = run.begin(callers);
        QVERIFY(guard.token() == callers);
        callers.cancel();
        // still() turns false as soon as the handle is cancelled, while isLatest() turns false
        // only when another generation begins. Clean-up after a cancel should therefore ask
        // isLatest().
        QVERIFY(!guard.still());
        QVERIFY(guard.isLatest());
        const RunGuard next = run.begin();
        QVERIFY(!guard.isLatest());
        // Without a handle, a new generation gets a fresh token. Reusing the cancelled one would
        // stop it at birth.
        QVERIFY(next.still() && !(next.token() == callers));
    }

    void aGuardOutlivingItsOwnerIsStale()
    {
        auto *owner = new QObject;
        auto *run = new Run(owner);
        const RunGuard guard = run->begin();
        // This guard belongs to a plain object without generations, so only the end of that
        // object's life makes it stale.
        const RunGuard bare = RunGuard::of(owner);
        QVERIFY(guard.isCurrent() && bare.isCurrent());
        // Deleting the owner deletes the run as its child. The guards must notice this by
        // themselves, since they can be held by coroutines that outlive both.
        delete owner;
        QVERIFY(!guard.isCurrent());
        QVERIFY(!bare.isCurrent());
        QVERIFY(!guard.succeed());
    }

    void aFollowedJobLendsItsPercentAndMessage()
    {
        Run run;
        run.begin();
        auto job = std::make_shared<Job>(u"render"_s);
        // The second argument makes the run follow the job's progress; the cancel test above
        // attaches its job without it.
        run.setJob(job, true);
        job->apply(
            ProgressEvent::fromLine(R"({"event":"progress","step":"render","pct":40,"msg":"Rendering"})")
                .value());
        QCOMPARE(run.percent(), 40.0);
        QVERIFY(!run.message().isEmpty());
        run.setJob(nullptr);
        job->apply(ProgressEvent::fromLine(R"({"event":"progress","step":"render","pct":60})").value());
        // The 60 belongs to a job that has been let go and must not show. The 40 stays until the
        // next begin() resets the percentage and the message.
        QCOMPARE(run.percent(), 40.0);
        const RunGuard next = run.begin();
        QCOMPARE(run.percent(), 0.0);
        QVERIFY(run.message().isEmpty());
        QVERIFY(next.fail(u"Render failed"_s));
        QCOMPARE(run.errorText(), u"Render failed"_s);
    }

    void storedPropertiesNotifyOnlyOnChange()
    {
        Holder holder;
        QSignalSpy changed(&holder, &Holder::titleChanged);
        holder.setTitle(u"a"_s);
        // Setting an equal value sends no signal, so bindings are not evaluated again for nothing.
        holder.setTitle(u"a"_s);
        QCOMPARE(changed.size(), 1);
        // Goes through the meta-object by name, which shows that the macro declared a writable
        // property and not just a pair of methods.
        QVERIFY(holder.setProperty("title", u"b"_s));
        QCOMPARE(holder.title(), u"b"_s);
        QVERIFY(!holder.setProperty("count", 3)); // read-only from outside
        // The C++ setter still works, so the owner can change a value that is closed to writes by
        // property name. The read by name below sees the new value.
        holder.setCount(3);
        QCOMPARE(holder.property("count").toInt(), 3);
    }
};

LUMVARDE_TEST(RunTest)
#include "RunTest.moc"
