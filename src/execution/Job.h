#pragma once

#include "execution/EngineError.h"
#include "execution/EngineNotice.h"
#include "execution/EngineProcessLifetime.h"
#include "execution/ProgressEvent.h"
#include "support/Cancellation.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::execution {

// The handle of the coroutine that reads one engine child's output for a Job. The launcher makes
// one per step, attaches it to the job, and calls finish() when its reading has ended, in every
// outcome (after it has set the job's streamEnded). Cancelling the handle asks that coroutine to
// stop, which in turn interrupts the child; the job's state stays as it was.
class JobReader : public QObject
{
    Q_OBJECT

public:
    // Owned through shared pointers and deleted with deleteLater(), so a waiter that is resumed by
    // finished() can safely drop the last reference.
    [[nodiscard]] static std::shared_ptr<JobReader> create();

    [[nodiscard]] const support::CancellationToken &token() const { return m_token; }
    [[nodiscard]] bool isCancelled() const { return m_token.isCancelled(); }
    void cancel() const { m_token.cancel(); }

    [[nodiscard]] bool isFinished() const { return m_finished; }
    // Once; later calls do nothing.
    void finish();

    // Returns when the reader has finished (at once when it already has).
    static QCoro::Task<> awaitFinished(std::shared_ptr<JobReader> reader);

Q_SIGNALS:
    void finished();

private:
    JobReader() = default;

    support::CancellationToken m_token;
    bool m_finished = false;
};

// The observable handle of one engine step, living on the GUI thread. The launcher creates it,
// feeds it every decoded progress line through apply(), and settles it when the output ends
// (finishCleanIfRunning) or the run fails (fail); the model that asked for the step shows its
// progress, awaits it and reads its result.
//
// States: idle → running on `start`; succeeded on `done` or a clean end; failed on a fatal engine
// error or a run failure. A step that failed before it could start is a job that is fail()-ed at
// once, with no reader and no process.
//
// Stopping a step means cancelling its reader (cancelReader(), or awaitTerminalStoppingOnCancel);
// the state then stays as it was (normally running) while isAlive tells that the child is still
// there; once it has gone, the launcher settles a job that was still idle or running as failed
// with the exit of a stopped child, which reads "Canceled". Every property notifies only when its
// value changes.
//
// The owner keeps the job alive while it awaits it.
class Job : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString step READ step CONSTANT)
    Q_PROPERTY(StateKind stateKind READ stateKind NOTIFY stateChanged)
    Q_PROPERTY(double pct READ pct NOTIFY pctChanged)
    Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)
    Q_PROPERTY(QStringList warnings READ warnings NOTIFY warningsChanged)
    Q_PROPERTY(QVariant uploadedBytes READ uploadedBytesValue NOTIFY uploadedBytesChanged)
    Q_PROPERTY(QVariant totalBytes READ totalBytesValue NOTIFY totalBytesChanged)
    Q_PROPERTY(QVariant downloadedMB READ downloadedMBValue NOTIFY downloadedMBChanged)
    Q_PROPERTY(QDateTime lastEventAt READ lastEventAtValue NOTIFY lastEventAtChanged)
    Q_PROPERTY(bool heartbeatSeen READ heartbeatSeen NOTIFY heartbeatSeenChanged)
    Q_PROPERTY(QString engineMessage READ engineMessageText NOTIFY engineMessageChanged)
    Q_PROPERTY(QVariant modelCached READ modelCachedValue NOTIFY modelCachedChanged)
    Q_PROPERTY(QString lastRawLine READ lastRawLineText NOTIFY lastRawLineChanged)
    Q_PROPERTY(bool processRunning READ processRunning NOTIFY processRunningChanged)
    Q_PROPERTY(bool streamEnded READ streamEnded NOTIFY streamEndedChanged)
    Q_PROPERTY(bool alive READ isAlive NOTIFY aliveChanged)

public:
    enum class StateKind { Succeeded, Failed, Idle, Running };
    Q_ENUM(StateKind)

    class State
    {
    public:
        State() = default; // idle
        [[nodiscard]] static State idle() { return State(StateKind::Idle); }
        [[nodiscard]] static State running() { return State(StateKind::Running); }
        // `output` is a file URL or a web address, when the step named one.
        [[nodiscard]] static State succeeded(std::optional<QUrl> output = std::nullopt);
        [[nodiscard]] static State failed(EngineError error);

        [[nodiscard]] StateKind kind() const { return m_kind; }
        [[nodiscard]] bool isTerminal() const
        {
            return m_kind == StateKind::Succeeded || m_kind == StateKind::Failed;
        }
        [[nodiscard]] const std::optional<QUrl> &output() const { return m_output; }
        [[nodiscard]] const std::optional<EngineError> &error() const { return m_error; }

        friend bool operator==(const State &, const State &) = default;

    private:
        explicit State(StateKind kind) : m_kind(kind) {}
        StateKind m_kind = StateKind::Idle;
        std::optional<QUrl> m_output;
        std::optional<EngineError> m_error;
    };

    // The identity and version of a file (symbolic links followed). A step that rewrote its
    // output leaves a different stamp, even when the size stayed the same.
    struct FileStamp
    {
        qint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedSeconds = 0;
        qint64 modifiedNanoseconds = 0;
        friend bool operator==(const FileStamp &, const FileStamp &) = default;
    };

    using Clock = std::function<QDateTime()>;
    // Called on the GUI thread with the job while a wait runs.
    using ProgressCallback = std::function<void(Job *)>;

    explicit Job(QString step, Clock now = {}, QObject *parent = nullptr);
    ~Job() override;

    [[nodiscard]] QString step() const { return m_step; }
    [[nodiscard]] const State &state() const { return m_state; }
    [[nodiscard]] StateKind stateKind() const { return m_state.kind(); }
    [[nodiscard]] double pct() const { return m_pct; }
    [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
    [[nodiscard]] QStringList warnings() const { return m_warnings; }
    [[nodiscard]] const QList<EngineNotice> &notices() const { return m_notices; }
    // The `done` event that made the job succeed, with every result key the step reported.
    [[nodiscard]] const std::optional<ProgressEvent> &lastProgressEvent() const
    {
        return m_lastProgressEvent;
    }
    [[nodiscard]] std::optional<qint64> uploadedBytes() const { return m_uploadedBytes; }
    [[nodiscard]] std::optional<qint64> totalBytes() const { return m_totalBytes; }
    [[nodiscard]] std::optional<double> downloadedMB() const { return m_downloadedMB; }
    [[nodiscard]] std::optional<QDateTime> lastEventAt() const { return m_lastEventAt; }
    [[nodiscard]] bool heartbeatSeen() const { return m_heartbeatSeen; }
    // The engine's own phrase of the last start, progress or done event that had one.
    [[nodiscard]] const std::optional<QString> &engineMessage() const { return m_engineMessage; }
    [[nodiscard]] std::optional<bool> modelCached() const { return m_modelCached; }
    [[nodiscard]] const std::optional<QString> &lastRawLine() const { return m_lastRawLine; }
    [[nodiscard]] bool processRunning() const { return m_processRunning; }
    [[nodiscard]] bool streamEnded() const { return m_streamEnded; }
    [[nodiscard]] const std::shared_ptr<JobReader> &reader() const { return m_reader; }
    [[nodiscard]] const std::shared_ptr<EngineProcessLifetime> &processLifetime() const
    {
        return m_processLifetime;
    }

    // True while the output is still being read, or while the child still runs: it stays true
    // after a cancellation until the child has really exited.
    [[nodiscard]] bool isAlive() const;

    // Applies one progress event.
    void apply(const ProgressEvent &event);
    // Fails an idle or running job; a settled job keeps its outcome, so the first one wins.
    void fail(const EngineError &error);
    // The child exited with a failing status: an idle or running job fails, and so does one that
    // already reported `done`, since what a step wrote before failing cannot be trusted. A job
    // that already failed keeps its first error.
    void failOnExit(const EngineError &error);
    // The output ended cleanly: an idle or running job succeeds without an output.
    void finishCleanIfRunning();

    // The launcher's side.
    void attach(std::shared_ptr<JobReader> reader);
    // Makes the child's lifetime and keeps it; its changes refresh processRunning on this job's
    // thread. The runner marks it running and exited.
    std::shared_ptr<EngineProcessLifetime> makeProcessLifetime();
    void setProcessLifetime(std::shared_ptr<EngineProcessLifetime> lifetime);
    void markStreamEnded();
    void setLastRawLine(const QString &line);
    void refreshProcessRunning();

    // Stops the step by cancelling its reader, when one is attached.
    void cancelReader();

    // Waits until the reader has finished and returns the state then, which need not be terminal
    // (a cancelled reader leaves the job running). Without a reader it returns the state at once.
    // `onProgress` is called at the start, every `pollInterval` seconds, and once at the end.
    // Cancelling the caller does not stop the step.
    QCoro::Task<State> awaitTerminal(double pollInterval = 0.25, ProgressCallback onProgress = {});
    // As awaitTerminal, but a cancellation of `cancel` (before or during the wait) stops the step.
    QCoro::Task<State> awaitTerminalStoppingOnCancel(support::CancellationToken cancel,
                                                     double pollInterval = 0.25,
                                                     ProgressCallback onProgress = {});
    // Returns once the output has been read and the child has exited, so it can no longer write
    // anything; processRunning and isAlive are current afterwards.
    QCoro::Task<> awaitExit();

    // Output checks for steps that write a file: take the stamp before the step, and after success
    // require a non-empty regular file that differs from it.
    [[nodiscard]] static std::optional<FileStamp> fileStamp(const QString &path);
    [[nodiscard]] static bool isNonEmptyFile(const QString &path,
                                             const std::optional<FileStamp> &writtenSince);
    // The refusal for a step that reported success without a usable new file.
    [[nodiscard]] static EngineError missingFileError(const QString &step, const QString &path);

    // The output of a `done` event: a web address for http(s), otherwise a file path.
    [[nodiscard]] static QUrl outputUrl(const QString &output);

    // QML-facing forms of the optional values (null or invalid when absent).
    [[nodiscard]] QString messageText() const { return m_message.value_or(QString()); }
    [[nodiscard]] QString engineMessageText() const { return m_engineMessage.value_or(QString()); }
    [[nodiscard]] QString lastRawLineText() const { return m_lastRawLine.value_or(QString()); }
    [[nodiscard]] QVariant uploadedBytesValue() const;
    [[nodiscard]] QVariant totalBytesValue() const;
    [[nodiscard]] QVariant downloadedMBValue() const;
    [[nodiscard]] QVariant modelCachedValue() const;
    [[nodiscard]] QDateTime lastEventAtValue() const { return m_lastEventAt.value_or(QDateTime()); }

Q_SIGNALS:
    void stateChanged();
    void pctChanged();
    void messageChanged();
    void warningsChanged();
    void noticesChanged();
    void lastProgressEventChanged();
    void uploadedBytesChanged();
    void totalBytesChanged();
    void downloadedMBChanged();
    void lastEventAtChanged();
    void heartbeatSeenChanged();
    void engineMessageChanged();
    void modelCachedChanged();
    void lastRawLineChanged();
    void readerChanged();
    void processRunningChanged();
    void streamEndedChanged();
    void aliveChanged();

private:
    template <typename T> void assign(T &field, const T &value, void (Job::*changed)());
    void setState(const State &state);
    void applyFatalError(const ProgressEvent &event);
    void applyNonFatalError(const ProgressEvent &event);
    void setMessageFromPhrase(const ProgressEvent &event);
    void updateAlive();

    const QString m_step;
    const Clock m_now;
    State m_state = State::idle();
    double m_pct = 0;
    std::optional<QString> m_message;
    QStringList m_warnings;
    QList<EngineNotice> m_notices;
    std::optional<ProgressEvent> m_lastProgressEvent;
    std::optional<qint64> m_uploadedBytes;
    std::optional<qint64> m_totalBytes;
    std::optional<double> m_downloadedMB;
    std::optional<QDateTime> m_lastEventAt;
    bool m_heartbeatSeen = false;
    std::optional<QString> m_engineMessage;
    std::optional<bool> m_modelCached;
    std::optional<QString> m_lastRawLine;
    std::shared_ptr<JobReader> m_reader;
    std::shared_ptr<EngineProcessLifetime> m_processLifetime;
    bool m_processRunning = false;
    bool m_streamEnded = false;
    bool m_alive = false;
};

} // namespace lumvarde::execution
