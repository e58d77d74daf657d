#pragma once

#include "execution/Job.h"
#include "execution/requests/CutDecisionRequest.h"
#include "pipeline/PipelineStepLauncher.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <QCoroSignal>
#include <QCoroTimer>

#include <memory>

namespace lumvarde::test {

// A clock the test moves by hand; engine steps "take" time by moving it.
struct ManualClock
{
    std::shared_ptr<QDateTime> now =
        std::make_shared<QDateTime>(QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));

    [[nodiscard]] std::function<QDateTime()> function() const
    {
        return [now = now] { return *now; };
    }
    void advance(double seconds) const { *now = now->addMSecs(qint64(seconds * 1000)); }
    [[nodiscard]] QDateTime after(double seconds) const { return now->addMSecs(qint64(seconds * 1000)); }
};

// How one scripted step behaves.
struct FakeStep
{
    // Progress lines, applied in order.
    QStringList lines;
    // Written (non-empty) just before the step ends well.
    QString writes;
    // Seconds the step takes, by the test's clock.
    double takes = 1;
    // After its lines the step waits until the test releases it (or it is cancelled).
    bool holds = false;
    // The output ends without a terminal event (the job stays where it was).
    bool noTerminal = false;
    // After a cancel the child keeps running until the test lets it exit; with readerLingers the
    // output, too, stays open until then.
    bool childLingers = false;
    bool readerLingers = false;
};

// Opens when any signal connected to it fires.
class Gate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// Stands in for the engine: each step is a Job fed by a script instead of a child process.
class FakeStepLauncher : public QObject, public pipeline::PipelineStepLauncher
{
    Q_OBJECT

public:
    struct Call
    {
        QString step;
        QString module;
        QStringList arguments;
    };

    explicit FakeStepLauncher(ManualClock clock) : m_clock(std::move(clock)) {}

    QHash<QString, FakeStep> steps;
    QList<Call> calls;

    [[nodiscard]] QStringList calledSteps() const
    {
        QStringList names;
        for (const Call &call : calls)
            names.append(call.step);
        return names;
    }

    // Lets a holding step go on (the next one to hold, when none holds yet).
    void release()
    {
        m_released = true;
        Q_EMIT released();
    }
    // Lets lingering children exit, now and later.
    void exitChildren()
    {
        m_childrenMayExit = true;
        Q_EMIT childrenExit();
    }

    std::shared_ptr<execution::Job> transcribe(const QString &source, const QString &out,
                                               const support::CancellationToken &cancel) override
    {
        return launch(QStringLiteral("transcribe"), QStringLiteral("helpers.transcribe"),
                      {source, QStringLiteral("-o"), out}, cancel);
    }
    std::shared_ptr<execution::Job> cleanTranscript(const QString &transcript, const QString &out,
                                                    const support::CancellationToken &cancel) override
    {
        return launch(QStringLiteral("clean_transcript"), QStringLiteral("helpers.clean_transcript"),
                      {transcript, QStringLiteral("-o"), out}, cancel);
    }
    std::shared_ptr<execution::Job> packTranscripts(const QString &editDir,
                                                    const support::CancellationToken &cancel) override
    {
        return launch(QStringLiteral("pack_transcripts"), QStringLiteral("helpers.pack_transcripts"),
                      {QStringLiteral("--edit-dir"), editDir}, cancel);
    }
    std::shared_ptr<execution::Job> cutDecision(const QString &editDir, const QString &source,
                                                const execution::EngineClient::CutGrade &grade,
                                                const support::CancellationToken &cancel) override
    {
        return launch(
            QStringLiteral("cut_decision"), QStringLiteral("helpers.cut_decision"),
            execution::requests::CutDecisionRequest::proposal(editDir, source, grade).request().arguments,
            cancel);
    }

    // The steps stopped through their run's cancel handle (not through their job).
    QStringList cancelledByHandle;

Q_SIGNALS:
    void released();
    void childrenExit();

private:
    std::shared_ptr<execution::Job> launch(const QString &step, const QString &module,
                                           const QStringList &arguments,
                                           const support::CancellationToken &cancel)
    {
        calls.append({step, module, arguments});
        std::shared_ptr<execution::Job> job(new execution::Job(step, m_clock.function()),
                                            [](execution::Job *j) { j->deleteLater(); });
        auto reader = execution::JobReader::create();
        job->attach(reader);
        // As the engine client does: the run's cancel handle stops the step.
        connect(cancel.notifier(), &support::CancellationNotifier::cancelled, this,
                [this, step, weak = std::weak_ptr<execution::JobReader>(reader)] {
                    if (const std::shared_ptr<execution::JobReader> stopped = weak.lock()) {
                        cancelledByHandle.append(step);
                        stopped->cancel();
                    }
                });
        auto lifetime = job->makeProcessLifetime();
        lifetime->markRunning();
        job->refreshProcessRunning();
        run(job.get(), reader, lifetime, steps.value(step));
        return job;
    }

    // Resumes on `signal`, or at once when the step was cancelled (also while waiting).
    QCoro::Task<> waitForRelease(std::shared_ptr<execution::JobReader> reader)
    {
        if (!reader->isCancelled() && !m_released) {
            Gate gate;
            connect(this, &FakeStepLauncher::released, &gate, &Gate::opened);
            connect(reader->token().notifier(), &support::CancellationNotifier::cancelled, &gate,
                    &Gate::opened);
            co_await qCoro(&gate, &Gate::opened);
        }
        if (!reader->isCancelled())
            m_released = false;
    }

    QCoro::Task<> waitForChildExit()
    {
        if (!m_childrenMayExit)
            co_await qCoro(this, &FakeStepLauncher::childrenExit);
    }

    QCoro::Task<> run(QPointer<execution::Job> job, std::shared_ptr<execution::JobReader> reader,
                      std::shared_ptr<execution::EngineProcessLifetime> lifetime, FakeStep script)
    {
        QPointer<FakeStepLauncher> self(this);
        for (const QString &line : script.lines) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            if (!job || reader->isCancelled())
                break;
            job->apply(execution::ProgressEvent::fromLine(line.toStdString()).value());
        }
        if (script.holds && self && job && !reader->isCancelled()) {
            QCoro::Task<> waiting = waitForRelease(reader);
            co_await std::move(waiting);
        }
        const bool cancelled = reader->isCancelled();
        if (cancelled && script.readerLingers && self)
            co_await waitForChildExit();
        if (!cancelled && job) {
            m_clock.advance(script.takes);
            if (!script.writes.isEmpty()) {
                QFile file(script.writes);
                if (file.open(QIODevice::WriteOnly))
                    file.write("{\"written\": true}\n");
            }
            if (!script.noTerminal)
                job->finishCleanIfRunning();
        }
        if (job)
            job->markStreamEnded();
        reader->finish();
        if (cancelled && script.childLingers && !script.readerLingers && self)
            co_await waitForChildExit();
        lifetime->exited();
    }

    ManualClock m_clock;
    bool m_released = false;
    bool m_childrenMayExit = false;
};

} // namespace lumvarde::test
