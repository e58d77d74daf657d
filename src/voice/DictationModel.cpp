/*
 * Runs one dictation at a time as a set of phases: start() opens a recorder, stopAndTranscribe()
 * closes its WAV file, hands it to an engine job and returns the trimmed text, and cancel() brings
 * either stage back to Idle. Both coroutines take an operation guard and a lifetime guard before
 * they suspend. On resuming they check these and the phase before changing the model, because a
 * cancel, a newer start or destruction may have come in between. m_capture and m_activeJob hold
 * what has to be ended if that happens.
 */
#include "voice/DictationModel.h"

#include "execution/Job.h"
#include "execution/Run.h"
#include "execution/requests/DictationRequest.h"
#include "support/Log.h"
#include "voice/AudioCapture.h"
#include "voice/RealtimeAudioIO.h"

#include <QFile>
#include <QLoggingCategory>
#include <QScopeGuard>

namespace lumvarde::voice {

namespace {

QString describe(const RealtimeAudioError &error)
{
    switch (error.kind()) {
    case RealtimeAudioError::Kind::engineStart:
        return DictationModel::tr("The microphone recording could not start.");
    case RealtimeAudioError::Kind::convert:
        return DictationModel::tr("The microphone's audio could not be converted for dictation.");
    case RealtimeAudioError::Kind::permissionDenied:
    case RealtimeAudioError::Kind::unavailable:
        break;
    }
    return DictationModel::tr("The microphone cannot be used.");
}

} // namespace

DictationModel::DictationModel(execution::EngineClient engineClient, std::optional<QString> model,
                               CaptureFactory makeCapture, support::ActiveJobRegistry &registry,
                               QObject *parent)
    : QObject(parent), m_engineClient(std::move(engineClient)), m_model(std::move(model)),
      m_makeCapture(std::move(makeCapture))
{
    if (!m_makeCapture)
        m_makeCapture = [] { return std::make_unique<AudioCapture>(); };
    registry.registerModel(this);
}

DictationModel::~DictationModel()
{
    if (m_activeJob)
        m_activeJob->cancelReader();
    if (m_capture)
        m_capture->teardown();
}

void DictationModel::setPhase(Phase phase, const QString &failureText)
{
    // Failure text is kept only with Failed. Both values are set before the one signal they share,
    // so a listener never sees a new phase with an old text; a second failure with a different
    // text still notifies.
    const QString text = phase == Phase::Failed ? failureText : QString();
    if (m_phase == phase && m_failureText == text)
        return;
    m_phase = phase;
    m_failureText = text;
    Q_EMIT phaseChanged();
}

QCoro::Task<> DictationModel::start()
{
    // Unavailable refuses further starts until cancel() sets the phase back to Idle.
    if (m_phase == Phase::Recording || m_phase == Phase::Transcribing || m_phase == Phase::Unavailable)
        co_return;
    if (m_phase == Phase::Failed)
        setPhase(Phase::Idle);
    // The phase is claimed before the first suspension, so a second start() made while the device
    // is opening returns at the check above.
    setPhase(Phase::Recording);
    const execution::RunGuard operation = m_operation->begin();

    // The capture is shared with the pending start so that it survives this model.
    std::shared_ptr<AudioCapture> capture = m_makeCapture();
    const execution::RunGuard alive = execution::RunGuard::of(this);
    std::optional<RealtimeAudioError> audioError;
    std::optional<QString> otherError;
    try {
        auto starting = capture->requestPermissionAndStart();
        co_await std::move(starting);
    } catch (const RealtimeAudioError &e) {
        audioError = e;
    } catch (const std::exception &e) {
        otherError = QString::fromUtf8(e.what());
    }
    // Overtaken (cancelled, perhaps started again) or gone: a late failure may only report into an
    // idle model, never over a newer dictation.
    const bool current = operation.still() && m_phase == Phase::Recording;
    if (audioError || otherError) {
        capture->teardown();
        // The lifetime check must come first, as m_phase belongs to the model. If the user
        // cancelled while the device was opening, the phase is Idle and the failure is still
        // shown; if a newer dictation is recording, it is dropped.
        if (!alive.still() || (!current && m_phase != Phase::Idle))
            co_return;
        if (audioError && (audioError->kind() == RealtimeAudioError::Kind::permissionDenied ||
                           audioError->kind() == RealtimeAudioError::Kind::unavailable))
            setPhase(Phase::Unavailable);
        else
            setPhase(Phase::Failed, audioError ? describe(*audioError) : *otherError);
        co_return;
    }
    // cancel() cannot reach a recorder that is still opening, because m_capture is set only below.
    // The overtaken start therefore has to stop its own recorder and delete the file.
    if (!current) {
        capture->teardown();
        co_return;
    }
    m_capture = std::move(capture);
}

QCoro::Task<std::optional<QString>> DictationModel::stopAndTranscribe()
{
    // The phase is already Recording while the device opens, so the recorder is checked too; a
    // stop at that point returns none and changes nothing.
    if (!m_capture || m_phase != Phase::Recording)
        co_return std::nullopt;
    // Taking the recorder out of m_capture keeps cancel() and the destructor from calling
    // teardown() on it, which would delete the finished WAV while the engine still needs it.
    const std::shared_ptr<AudioCapture> capture = std::move(m_capture);
    QString wav;
    try {
        wav = capture->stopAndFinalize();
    } catch (const RealtimeAudioError &e) {
        capture->teardown();
        setPhase(Phase::Failed, describe(e));
        co_return std::nullopt;
    }
    setPhase(Phase::Transcribing);
    const execution::RunGuard operation = m_operation->begin();
    const std::shared_ptr<execution::Job> job = m_engineClient.start(
        execution::requests::DictationRequest{wav, m_model}.request(), operation.token());
    m_activeJob = job;
    const execution::RunGuard alive = execution::RunGuard::of(this);
    // Every way out deletes the recording, including a step that never started.
    const auto removeWav = qScopeGuard([wav] { QFile::remove(wav); });

    auto waiting = job->awaitTerminal(0.02);
    const execution::Job::State state = co_await std::move(waiting);
    if (!alive.still())
        co_return std::nullopt;
    // A newer job is not ours to clear.
    if (m_activeJob == job)
        m_activeJob.reset();
    // After a cancel the result is discarded without touching the phase, which may already belong
    // to a newer dictation.
    if (!operation.still() || m_phase != Phase::Transcribing)
        co_return std::nullopt;

    switch (state.kind()) {
    case execution::Job::StateKind::Failed: {
        // The log gets the detailed description, the user only the reason.
        if (const auto &error = state.error()) {
            qCCritical(Log::engine()).noquote() << "dictation failed:" << error->description();
            setPhase(Phase::Failed, error->reason());
        } else {
            setPhase(Phase::Failed, tr("Unknown transcription error"));
        }
        co_return std::nullopt;
    }
    case execution::Job::StateKind::Idle:
    case execution::Job::StateKind::Running:
        //: Dictation failure
        setPhase(Phase::Failed, tr("Unknown transcription error"));
        co_return std::nullopt;
    case execution::Job::StateKind::Succeeded:
        break;
    }
    // A successful job that heard nothing is not a failure: missing or blank text ends in Idle
    // with none returned.
    setPhase(Phase::Idle);
    const auto &event = job->lastProgressEvent();
    if (!event || !event->text)
        co_return std::nullopt;
    const QString text = event->text->trimmed();
    if (text.isEmpty())
        co_return std::nullopt;
    co_return text;
}

void DictationModel::cancel()
{
    // Invalidating comes first, so that a coroutine resumed by the steps below already finds its
    // guard stale.
    m_operation->invalidate();
    if (m_activeJob) {
        m_activeJob->cancelReader();
        m_activeJob.reset();
    }
    if (m_capture) {
        m_capture->teardown();
        m_capture.reset();
    }
    setPhase(Phase::Idle);
}

} // namespace lumvarde::voice

#include "moc_DictationModel.cpp"
