#pragma once

#include "support/Cancellation.h"
#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>

namespace lumvarde::execution {

class Job;
class RunGuard;

// One piece of long work a model runs on the user's behalf (an upload, a render, a chain of
// engine steps), observable from QML as a typed sub-object of its model (`publish.upload.percent`).
//
// A run has a state, a percent, a message, the engine job it currently follows (if any), one
// result (its error text when it failed) and a generation. begin() starts a new generation and
// hands back a RunGuard: the work holds the guard across every suspension and asks it whether it
// still owns the run after each one (`if (!guard.still()) co_return;`). Starting again or cancelling
// makes every older guard stale, so a late answer of an earlier run never lands on a newer one.
//
// cancel() cancels the run's cancellation token, which the work passes down to whatever it
// starts (the engine steps follow it), and settles the run as cancelled.
//
// A run may do its own work: a subclass overrides work(), the one body that holds the guard, and
// whoever runs it awaits start(). A run whose state a model drives from outside (begin(), then
// succeed() or fail()) leaves work() alone. `label` names the run where it is one step of a
// longer piece of work (SequentialRun), as the user reads it in the banner and the jobs panel.
class Run : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    LUMVARDE_READONLY_PROPERTY(Run, QString, label, setLabel)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY stateChanged)
    Q_PROPERTY(bool succeeded READ succeeded NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool cancelled READ cancelled NOTIFY stateChanged)
    Q_PROPERTY(double percent READ percent NOTIFY percentChanged)
    LUMVARDE_READONLY_PROPERTY(Run, QString, message, setMessage)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(lumvarde::execution::Job *job READ job NOTIFY jobChanged)
    Q_PROPERTY(quint64 generation READ generation NOTIFY generationChanged)

public:
    enum class State { Idle, Running, Succeeded, Failed, Cancelled };
    Q_ENUM(State)

    explicit Run(QObject *parent = nullptr);
    explicit Run(QString label, QObject *parent = nullptr);
    ~Run() override;

    // Begins a new generation and does the run's work on it; the task ends when the work has
    // returned. Work that returns while its generation is current without settling the run
    // settles it as succeeded. Cancelling `cancel` (the handle of the larger work this run is a
    // part of) cancels the run.
    QCoro::Task<> start();
    QCoro::Task<> start(support::CancellationToken cancel);

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] bool isRunning() const { return m_state == State::Running; }
    [[nodiscard]] bool succeeded() const { return m_state == State::Succeeded; }
    [[nodiscard]] bool failed() const { return m_state == State::Failed; }
    [[nodiscard]] bool cancelled() const { return m_state == State::Cancelled; }
    [[nodiscard]] double percent() const { return m_percent; }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    [[nodiscard]] Job *job() const { return m_job.get(); }
    [[nodiscard]] const std::shared_ptr<Job> &sharedJob() const { return m_job; }
    [[nodiscard]] quint64 generation() const { return m_generation; }
    // The cancel handle of the current generation; pass it down to the work the run starts.
    [[nodiscard]] const support::CancellationToken &token() const { return m_token; }

    // Starts a new generation: running, no percent, message, error or job, a fresh cancel handle.
    // Older guards go stale; the work of an earlier generation is not stopped (cancel() does).
    RunGuard begin();
    // The same, with the caller's cancel handle as the generation's own: cancelling either stops
    // the work of this generation.
    RunGuard begin(support::CancellationToken cancel);
    // Makes every guard stale without touching what is shown (a run withdrawn, a project closed).
    void invalidate();

    // Stops the current generation: its token and its job are cancelled, its guards go stale and
    // the run reads cancelled. Nothing happens when it is not running.
    Q_INVOKABLE virtual void cancel();

    // The work's side; each settles the current generation once and emits finished().
    void succeed(const QString &message = {});
    void fail(const QString &errorText);
    // Back to idle, with nothing shown; guards go stale.
    void reset();

    void setPercent(double percent);
    // Follows `job` (kept alive while followed): its percent and message become the run's while
    // `mirror` is true. Pass nullptr to let go of it.
    void setJob(std::shared_ptr<Job> job, bool mirror = false);

Q_SIGNALS:
    void stateChanged();
    void percentChanged();
    void jobChanged();
    void generationChanged();
    // Once for every generation that settled (succeeded, failed or cancelled).
    void finished();

protected:
    // The run's own work, started by start(): it holds `guard` across every suspension, settles
    // the run through it and returns as soon as the guard is no longer current. The default has
    // nothing to do.
    virtual QCoro::Task<> work(RunGuard guard);

private:
    void setState(State state);
    void nextGeneration();

    State m_state = State::Idle;
    double m_percent = 0;
    QString m_errorText;
    std::shared_ptr<Job> m_job;
    QList<QMetaObject::Connection> m_jobConnections;
    quint64 m_generation = 0;
    support::CancellationToken m_token;
};

// What a coroutine holds for the run it works for: the run (gone when its owner went), the
// generation it began, and its cancel handle. One object in place of a QPointer to the owner, a
// generation counter and a cancellation token carried side by side.
//
//     RunGuard guard = m_upload->begin();
//     const auto answer = co_await client.ask(guard.token());
//     if (!guard.still())
//         co_return;
//
// still() is a plain check, not an awaitable, so it can stand in an if condition (HACKING.md,
// "Coroutines").
//
// A guard made of a bare object (RunGuard::of(this)) checks only that the object is alive.
class RunGuard
{
public:
    RunGuard() = default;
    [[nodiscard]] static RunGuard of(QObject *owner);

    // True while the run is alive, still in the guard's generation, and not cancelled.
    [[nodiscard]] bool isCurrent() const;
    // The same answer, read after a suspension: `if (!guard.still()) co_return;`.
    [[nodiscard]] bool still() const { return isCurrent(); }
    // True while the run is alive and still in the guard's generation, cancelled or not: for the
    // clean-up that belongs to a cancelled generation until the next one begins.
    [[nodiscard]] bool isLatest() const;

    // The run while the guard is current, otherwise nullptr.
    [[nodiscard]] Run *run() const { return isCurrent() ? m_run.data() : nullptr; }
    [[nodiscard]] const support::CancellationToken &token() const { return m_token; }
    [[nodiscard]] quint64 generation() const { return m_generation; }

    // Settle the run, only while the guard is current; each returns whether it did.
    bool succeed(const QString &message = {}) const;
    bool fail(const QString &errorText) const;

private:
    friend class Run;
    RunGuard(Run *run, QObject *owner, quint64 generation, support::CancellationToken token)
        : m_run(run), m_owner(owner), m_generation(generation), m_token(std::move(token))
    {
    }

    QPointer<Run> m_run;
    QPointer<QObject> m_owner;
    quint64 m_generation = 0;
    support::CancellationToken m_token;
    bool m_bare = false;
};

} // namespace lumvarde::execution
