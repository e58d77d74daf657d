/*
 * Turns an engine step's progress events into one observable job state, and lets coroutines wait
 * for its end. Events enter through apply(), which fills the fields and sends errors down a fatal
 * or a non-fatal path; fail(), failOnExit() and finishCleanIfRunning() settle the state from
 * outside the event stream. The JobReader signals when reading is over, while the process lifetime
 * tells when the child itself has gone, so the two are tracked and awaited separately.
 */
#include "execution/Job.h"
#include "execution/Run.h"

#include "execution/MessageCodes.h"
#include "execution/StepLabels.h"
#include "support/Durations.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "support/Property.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <QCoroSignal>

#include <chrono>
#include <cmath>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace lumvarde::execution {

namespace {

// The event's code, when it is one of the catalogue.
std::optional<MessageCode> knownCode(const ProgressEvent &event)
{
    if (!event.msgCode)
        return std::nullopt;
    return MessageCodes::fromRawValue(*event.msgCode);
}

} // namespace

std::shared_ptr<JobReader> JobReader::create()
{
    // The last reference may be dropped inside one of the reader's own signals, so deletion is
    // left to the event loop.
    return std::shared_ptr<JobReader>(new JobReader, [](JobReader *reader) { reader->deleteLater(); });
}

void JobReader::finish()
{
    if (m_finished)
        return;
    // Set before the signal, so that a slot asking isFinished() gets true and a second finish()
    // emits nothing.
    m_finished = true;
    Q_EMIT finished();
}

QCoro::Task<> JobReader::awaitFinished(std::shared_ptr<JobReader> reader)
{
    if (!reader || reader->isFinished())
        co_return;
    // The frame keeps the reader alive, so the signal cannot be lost to its destruction.
    co_await qCoro(reader.get(), &JobReader::finished, std::chrono::milliseconds(-1));
}

Job::State Job::State::succeeded(std::optional<QUrl> output)
{
    State state(StateKind::Succeeded);
    state.m_output = std::move(output);
    return state;
}

Job::State Job::State::failed(EngineError error)
{
    State state(StateKind::Failed);
    state.m_error = std::move(error);
    return state;
}

Job::Job(QString step, Clock now, QObject *parent)
    : QObject(parent), m_step(std::move(step)),
      m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTime(); }))
{
}

Job::~Job() = default;

// Emits the signal only when the value really changed, and after the field holds it, so a slot
// that reads the field sees the new value.
template <typename T> void Job::assign(T &field, const T &value, void (Job::*changed)())
{
    if (support::assignIfChanged(field, value))
        Q_EMIT(this->*changed)();
}

void Job::setState(const State &state)
{
    assign(m_state, state, &Job::stateChanged);
}

// The cached m_processRunning and the lifetime itself are both asked. The lifetime shows a start
// at once, before the posted refresh has run; the cached flag keeps the job alive after an exit
// until that refresh has updated it.
bool Job::isAlive() const
{
    if (m_reader && !m_streamEnded)
        return true;
    if (m_processRunning)
        return true;
    return m_processLifetime && m_processLifetime->isRunning();
}

void Job::updateAlive()
{
    assign(m_alive, isAlive(), &Job::aliveChanged);
}

void Job::apply(const ProgressEvent &event)
{
    // Each event moves this time, heartbeats and errors included.
    assign(m_lastEventAt, std::optional<QDateTime>(m_now()), &Job::lastEventAtChanged);
    if (event.heartbeat == true)
        assign(m_heartbeatSeen, true, &Job::heartbeatSeenChanged);
    if (event.modelCached)
        assign(m_modelCached, event.modelCached, &Job::modelCachedChanged);

    if (event.event == ProgressKind::Error) {
        // An error that does not say whether it is fatal counts as fatal.
        if (event.fatal.value_or(true))
            applyFatalError(event);
        else
            applyNonFatalError(event);
        return;
    }

    // Keeps the engine's own wording; setMessageFromPhrase() stores the localized form in
    // m_message.
    if (event.msg)
        assign(m_engineMessage, event.msg, &Job::engineMessageChanged);

    switch (event.event) {
    case ProgressKind::Start:
        // A late or repeated `start` must not bring a settled job back to life.
        if (m_state.kind() == StateKind::Idle)
            setState(State::running());
        setMessageFromPhrase(event);
        if (event.totalBytes)
            assign(m_totalBytes, event.totalBytes, &Job::totalBytesChanged);
        break;
    case ProgressKind::Progress:
        if (event.pct)
            assign(m_pct, clampPercent(*event.pct), &Job::pctChanged);
        setMessageFromPhrase(event);
        if (event.totalBytes)
            assign(m_totalBytes, event.totalBytes, &Job::totalBytesChanged);
        if (event.uploadedBytes)
            assign(m_uploadedBytes, event.uploadedBytes, &Job::uploadedBytesChanged);
        if (event.downloadedMB)
            assign(m_downloadedMB, event.downloadedMB, &Job::downloadedMBChanged);
        break;
    case ProgressKind::Done: {
        // A failure stands even if the engine reports done afterwards.
        if (m_state.kind() == StateKind::Failed)
            return;
        // Only a job still at 0 jumps to 100; one that last reported 40 stays at 40.
        if (m_pct == 0)
            assign(m_pct, 100.0, &Job::pctChanged);
        setMessageFromPhrase(event);
        std::optional<QUrl> output;
        if (event.output)
            output = outputUrl(*event.output);
        assign(m_lastProgressEvent, std::optional<ProgressEvent>(event), &Job::lastProgressEventChanged);
        // The state comes last, so slots on stateChanged already find the final percentage,
        // message and event.
        setState(State::succeeded(output));
        break;
    }
    case ProgressKind::Error:
        break;
    }
}

void Job::setMessageFromPhrase(const ProgressEvent &event)
{
    // An event without a text leaves the previous message in place.
    if (event.msg)
        assign(m_message, StepLabels::localized(event.msg, event.step), &Job::messageChanged);
}

void Job::applyFatalError(const ProgressEvent &event)
{
    const std::optional<MessageCode> code = knownCode(event);
    // The message is set before the state, so a view reacting to the failure already has its text.
    // Without an error text the earlier message stays, and the state still becomes failed.
    if (event.error) {
        const QString text = code ? MessageCodes::localizedText(*code, event.params) : *event.error;
        assign(m_message, std::optional<QString>(text), &Job::messageChanged);
    }
    if (code && MessageCodes::isRefusal(*code)) {
        setState(State::failed(MessageCodes::refusal(event, *code)));
        return;
    }
    setState(State::failed(EngineError::helper(event.step, event.error, true)));
}

// Records the problem without touching the job's state. The engine's text is the error, else the
// message, else a generic sentence; a known code replaces it only in the text shown to the user.
void Job::applyNonFatalError(const ProgressEvent &event)
{
    QString engineText;
    if (event.error) {
        engineText = *event.error;
    } else if (event.msg) {
        engineText = *event.msg;
    } else {
        //: Non-fatal helper error fallback message
        engineText = tr("Non-fatal error in \u201c%1\u201d").arg(event.step);
    }
    const std::optional<MessageCode> code = knownCode(event);
    const QString userText = code ? MessageCodes::localizedText(*code, event.params) : engineText;

    m_notices.append(EngineNotice{event.msgCode, userText, engineText, event.params});
    Q_EMIT noticesChanged();
    // Every such error becomes a notice, but it is also a warning unless its known code is classed
    // as notice-only. An error with no code, or an unknown one, is therefore a warning too.
    if (!code || MessageCodes::noticeClass(*code) != MessageCodes::NoticeClass::NoticeOnly) {
        m_warnings.append(userText);
        Q_EMIT warningsChanged();
    }
}

QUrl Job::outputUrl(const QString &output)
{
    const QUrl url(output, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only http and https count as web addresses. A file name such as "take:1.mp4" could parse
    // with the scheme "take", so anything else is treated as a local path.
    if (url.isValid() && (scheme == u"http"_s || scheme == u"https"_s))
        return url;
    return QUrl::fromLocalFile(output);
}

void Job::fail(const EngineError &error)
{
    if (m_state.isTerminal())
        return;
    setState(State::failed(error));
}

void Job::failOnExit(const EngineError &error)
{
    // Unlike fail(), this also overrides a success already reported: a done event followed by a
    // bad exit ends as failed. An earlier failure keeps its own, more specific error.
    if (m_state.kind() == StateKind::Failed)
        return;
    setState(State::failed(error));
}

void Job::finishCleanIfRunning()
{
    if (m_state.isTerminal())
        return;
    setState(State::succeeded());
}

void Job::attach(std::shared_ptr<JobReader> reader)
{
    if (m_reader == reader)
        return;
    m_reader = std::move(reader);
    Q_EMIT readerChanged();
    updateAlive();
}

std::shared_ptr<EngineProcessLifetime> Job::makeProcessLifetime()
{
    // The runner calls back from its own threads; the refresh is posted to the job's thread and
    // dropped when the job is gone by then.
    QPointer<Job> job(this);
    auto lifetime = std::make_shared<EngineProcessLifetime>([job] {
        // The application object is the receiver because the job may be destroyed while the
        // runner's thread is calling; the pointer is tested only inside the posted call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [job] {
                if (job)
                    job->refreshProcessRunning();
            },
            Qt::QueuedConnection);
    });
    setProcessLifetime(lifetime);
    return lifetime;
}

void Job::setProcessLifetime(std::shared_ptr<EngineProcessLifetime> lifetime)
{
    m_processLifetime = std::move(lifetime);
    // Only the alive flag is recomputed here; m_processRunning follows with the next
    // refreshProcessRunning().
    updateAlive();
}

void Job::markStreamEnded()
{
    assign(m_streamEnded, true, &Job::streamEndedChanged);
    updateAlive();
}

void Job::setLastRawLine(const QString &line)
{
    assign(m_lastRawLine, std::optional<QString>(line), &Job::lastRawLineChanged);
}

void Job::refreshProcessRunning()
{
    // Reads the lifetime's present value rather than one carried by the callback, so refreshes
    // queued by a quick start and exit both see the final state.
    const bool running = m_processLifetime && m_processLifetime->isRunning();
    assign(m_processRunning, running, &Job::processRunningChanged);
    updateAlive();
}

void Job::cancelReader()
{
    if (m_reader)
        m_reader->cancel();
}

// Waits for the reader to finish, not for a terminal state, so the result is whatever state the
// job has by then. Without a reader it returns the current state at once. onProgress is called
// right away, then at each interval, and once more after the end.
QCoro::Task<Job::State> Job::awaitTerminal(double pollInterval, ProgressCallback onProgress)
{
    const std::shared_ptr<JobReader> reader = m_reader;
    // A copy: QCoro moves from an lvalue handed to co_return, which would empty the job's own state.
    if (!reader)
        co_return State(m_state);

    const execution::RunGuard alive = execution::RunGuard::of(this);
    // Should the owner drop the job while we wait, the last state it had is still the answer.
    State last = m_state;
    // The slot writes to a local of this coroutine, so it must be disconnected before the frame
    // goes. If the job is destroyed first, the connection goes with it.
    const auto tracker = connect(this, &Job::stateChanged, this, [this, &last] { last = m_state; });

    std::unique_ptr<QTimer> poll;
    if (onProgress) {
        onProgress(this);
        poll = std::make_unique<QTimer>();
        poll->setTimerType(Qt::PreciseTimer);
        poll->setInterval(support::millisecondsFromSeconds(pollInterval));
        connect(poll.get(), &QTimer::timeout, this, [this, onProgress] { onProgress(this); });
        poll->start();
    }

    co_await JobReader::awaitFinished(reader);

    // The timer is stopped before anything else, and the guard is tested before any member is
    // touched, since the job may have gone during the wait.
    poll.reset();
    if (!alive.still())
        co_return last;
    disconnect(tracker);
    if (onProgress)
        onProgress(this);
    co_return State(m_state);
}

// Cancelling only asks the reader to stop; the wait goes on until the reader finishes, so the
// result reflects how the job really ended.
QCoro::Task<Job::State> Job::awaitTerminalStoppingOnCancel(support::CancellationToken cancel,
                                                           double pollInterval, ProgressCallback onProgress)
{
    if (cancel.isCancelled())
        cancelReader();
    const auto stopper = connect(cancel.notifier(), &support::CancellationNotifier::cancelled, this,
                                 [this] { cancelReader(); });
    const State result = co_await awaitTerminal(pollInterval, std::move(onProgress));
    // Disconnecting by handle is a static call that uses no member, so it also works when the job
    // no longer exists.
    disconnect(stopper);
    co_return result;
}

QCoro::Task<> Job::awaitExit()
{
    // Both are copied into the frame because the job may be destroyed while this waits; after the
    // first suspension it is reached only through the QPointer.
    const std::shared_ptr<JobReader> reader = m_reader;
    const std::shared_ptr<EngineProcessLifetime> lifetime = m_processLifetime;
    QPointer<Job> self(this);
    if (reader)
        co_await JobReader::awaitFinished(reader);
    if (lifetime)
        co_await lifetime->awaitExit();
    // Refreshes directly, so the caller sees the process as ended without waiting for the posted
    // refresh.
    if (self)
        self->refreshProcessRunning();
}

std::optional<Job::FileStamp> Job::fileStamp(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    // Replacing a file by renaming usually changes the inode, and rewriting it in place changes
    // the time, so a new file of equal size still gets a different stamp.
    return FileStamp{qint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec),
                     qint64(st.st_mtim.tv_nsec)};
}

bool Job::isNonEmptyFile(const QString &path, const std::optional<FileStamp> &writtenSince)
{
    if (!support::paths::isNonEmptyFile(path))
        return false;
    // Without an earlier stamp there is nothing to compare with, and being non-empty is enough.
    // With one, an unchanged stamp means the file is left over from before.
    if (!writtenSince)
        return true;
    const auto now = fileStamp(path);
    if (!now)
        return true;
    return *now != *writtenSince;
}

EngineError Job::missingFileError(const QString &step, const QString &path)
{
    qCCritical(Log::engine, "%s reported success, but no usable file at %s", qUtf8Printable(step),
               qUtf8Printable(Log::priv(path)));
    //: A step ended without an error, but the file it was to write is missing, empty or was not rewritten by
    //: this run
    return EngineError::appRefusal(
        step, tr("The step ended without a usable new file at %1. Try again.").arg(path));
}

QVariant Job::uploadedBytesValue() const
{
    // An unset value becomes an invalid QVariant, which QML reads as undefined, so "not reported"
    // stays distinct from 0. The three getters below do the same.
    return m_uploadedBytes ? QVariant::fromValue(*m_uploadedBytes) : QVariant();
}

QVariant Job::totalBytesValue() const
{
    return m_totalBytes ? QVariant::fromValue(*m_totalBytes) : QVariant();
}

QVariant Job::downloadedMBValue() const
{
    return m_downloadedMB ? QVariant(*m_downloadedMB) : QVariant();
}

QVariant Job::modelCachedValue() const
{
    return m_modelCached ? QVariant(*m_modelCached) : QVariant();
}

} // namespace lumvarde::execution

#include "moc_Job.cpp"
