/*
 * Runs a voice session from the switch to its end and shows its state as a phase. start() resolves
 * the credential, connects the transport, settles whether project context may be used, sends the
 * configuration and starts the audio, in that order. Two detached pumps then take over: one turns
 * service events into playback, transcript and phases, the other sends microphone chunks. Every
 * ending goes through tearDown(), which makes the session guard stale and releases the seams. Code
 * resuming from an await must therefore check its guard before it touches the model.
 */
#include "voice/VoiceBridgeModel.h"

#include "assistant/AssistantDestination.h"
#include "assistant/AssistantSendGate.h"
#include "execution/Run.h"
#include "preferences/Settings.h"
#include "preferences/SettingsAssistantPermissions.h"
#include "support/Detach.h"
#include "support/KeychainHelper.h"
#include "support/Log.h"
#include "support/Property.h"
#include "voice/VoiceKey.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <array>
#include <optional>

using namespace Qt::StringLiterals;

namespace lumvarde::voice {

namespace {

// Counts failures in a row; one successful send sets the count back to zero.
constexpr int maxConsecutiveSendFailures = 5;

// The keychain is read on a pool thread. A missing key becomes an empty string, and trimming makes
// a key of blanks look the same, so start() reports both as needsKey.
QCoro::Task<VoiceCredential> readStoredKey(VoiceBridgeModel::KeychainRead read)
{
    QFuture<std::optional<QString>> reading = QtConcurrent::run([read] { return read(VoiceKey::account()); });
    const std::optional<QString> key = co_await reading;
    co_return VoiceCredential::cloud(key.value_or(QString()).trimmed());
}

// The words for each kind of transport and audio failure, in the order of the kinds.
constexpr std::array kTransportErrorWords = {
    //: Realtime transport error
    QT_TRANSLATE_NOOP("lumvarde::voice::VoiceBridgeModel", "Invalid realtime address: check the model name."),
    //: Realtime transport error
    QT_TRANSLATE_NOOP("lumvarde::voice::VoiceBridgeModel", "Connection to the voice API lost."),
    //: Realtime transport error
    QT_TRANSLATE_NOOP("lumvarde::voice::VoiceBridgeModel", "Invalid audio packet."),
    //: Realtime transport error
    QT_TRANSLATE_NOOP("lumvarde::voice::VoiceBridgeModel",
                      "This voice transport doesn’t support that credential type."),
};
// This compares only the counts. Two swapped entries still compile and would show the wrong
// message, so a new or moved kind needs its text at the same position.
static_assert(kTransportErrorWords.size() == lumvardeTextTable(RealtimeTransportErrorKind{}).size());
constexpr std::array kAudioErrorWords = {
    //: Realtime audio error
    QT_TRANSLATE_NOOP("lumvarde::voice::VoiceBridgeModel", "The microphone may not be used."),
    //: Realtime audio error
    QT_TRANSLATE_NOOP("lumvarde::voice::VoiceBridgeModel", "No microphone is available."),
    //: Realtime audio error
    QT_TRANSLATE_NOOP("lumvarde::voice::VoiceBridgeModel", "The audio engine could not start."),
    //: Realtime audio error
    QT_TRANSLATE_NOOP("lumvarde::voice::VoiceBridgeModel", "The microphone audio could not be converted."),
};
static_assert(kAudioErrorWords.size() == lumvardeTextTable(RealtimeAudioErrorKind{}).size());

// The words for `kind`; none for a value outside the table.
template <std::size_t N, typename Kind>
std::optional<QString> wordsFor(const std::array<const char *, N> &words, Kind kind)
{
    // The enumerator's value is the position in the table: badPayload is 2 and picks the third
    // text. A negative value would turn into a huge index and be caught by the range check.
    const auto index = std::size_t(kind);
    if (index >= N)
        return std::nullopt;
    return VoiceBridgeModel::tr(words[index]);
}

} // namespace

VoiceBridgeModel::VoiceBridgeModel(Seams seams, QObject *parent) : QObject(parent), m_seams(std::move(seams))
{
    Q_ASSERT(m_seams.keychainRead || m_seams.credentialResolver);
    if (!m_seams.credentialResolver) {
        // The resolver captures a copy of the read function and not the model, so a read still in
        // progress does not depend on the model's lifetime.
        m_seams.credentialResolver = [read = m_seams.keychainRead] { return readStoredKey(read); };
    }
    m_permissions = new preferences::SettingsAssistantPermissions(m_seams.settings.data(), this);

    if (m_seams.settings) {
        QObject::connect(m_seams.settings->voice(),
                         &preferences::VoicePreferences::voiceRealtimeEnabledChanged, this, [this] {
                             // The switch is the user's last word: no microphone streams on without it.
                             if (m_seams.settings && !m_seams.settings->voice()->voiceRealtimeEnabled() &&
                                 (isActive() || m_starting))
                                 stop();
                         });
    }
    // Removing the key ends a session that is already live, and also one still waiting for its
    // credential.
    QObject::connect(VoiceKey::watch(), &VoiceKey::Watch::removed, this, [this] {
        if (isActive() || m_starting)
            endForMissingKey();
    });
}

VoiceBridgeModel::~VoiceBridgeModel()
{
    // Releases the seams without the phase change that stop() would make, since the object is
    // already going away.
    tearDown();
}

void VoiceBridgeModel::setPhase(Phase phase, const QString &message)
{
    // Phase and message are compared and stored as a pair before the one signal, so a second
    // failure with another text is still announced and listeners see both values matching.
    if (m_phase == phase && m_failureMessage == message)
        return;
    m_phase = phase;
    m_failureMessage = message;
    Q_EMIT phaseChanged();
}

void VoiceBridgeModel::setEchoCancellationUnavailable(bool value)
{
    if (support::assignIfChanged(m_echoCancellationUnavailable, value))
        Q_EMIT echoCancellationUnavailableChanged();
}

bool VoiceBridgeModel::contextAllowed() const
{
    // Without a permission function the answer is no, so project context needs an explicit yes.
    return m_seams.contextAllowed && m_seams.contextAllowed();
}

void VoiceBridgeModel::toggle()
{
    if (isActive() || m_starting) {
        stop();
        return;
    }
    // The returned task is dropped; start() reports its outcome through the phase.
    start();
}

QCoro::Task<> VoiceBridgeModel::start()
{
    // m_starting covers the wait for the credential, before the phase has moved to connecting.
    if (isActive() || m_starting)
        co_return;
    // Two guards are needed: this one tells whether the model still exists, the session guard
    // whether this start is still wanted. After an await, this one is asked first.
    const execution::RunGuard alive = execution::RunGuard::of(this);
    if (!m_seams.settings || !m_seams.settings->voice()->voiceRealtimeEnabled()) {
        setPhase(Phase::idle);
        co_return;
    }

    // The keyring is read off the GUI thread; a stop() meanwhile makes the session stale.
    m_sessionGuard = m_session->begin();
    // A local copy, because a later start() overwrites m_sessionGuard while this one may still be
    // suspended.
    const execution::RunGuard session = m_sessionGuard;
    m_starting = true;
    VoiceCredential credential;
    std::exception_ptr error;
    try {
        const CredentialResolver resolver = m_seams.credentialResolver;
        auto resolving = resolver();
        credential = co_await std::move(resolving);
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive.still())
        co_return;
    // Reset before the stale check: stop() leaves m_starting set, so returning first would block
    // every later start().
    m_starting = false;
    if (!session.still())
        co_return;
    if (error) {
        setPhase(Phase::failed, userMessage(error));
        co_return;
    }
    // The setting may have been switched off or the settings object destroyed during the wait.
    // Passing this check also makes the later disclaimer lookup valid.
    if (!m_seams.settings || !m_seams.settings->voice()->voiceRealtimeEnabled()) {
        setPhase(Phase::idle);
        co_return;
    }
    // A local credential needs neither a key nor the cloud disclaimer, so it goes straight to
    // connecting.
    if (credential.kind == VoiceCredential::Kind::cloud) {
        if (credential.apiKey.isEmpty()) {
            setPhase(Phase::needsKey);
            co_return;
        }
        if (!m_seams.settings->voice()->voiceCloudDisclaimerAccepted()) {
            setPhase(Phase::needsDisclaimer);
            co_return;
        }
    }

    setLiveTranscript(QString());
    setEchoCancellationUnavailable(false);
    m_consecutiveSendFailures = 0;
    setPhase(Phase::connecting);
    const quint64 token = session.generation();
    // Claimed before connect(), so that a stop() arriving while the connection opens already
    // closes the transport.
    m_transportHeldBy = token;
    // Local shared pointers keep transport and audio alive across the awaits even if the model is
    // destroyed.
    const std::shared_ptr<RealtimeTransport> transport = m_seams.transport;
    const std::shared_ptr<RealtimeAudioIO> audio = m_seams.audio;

    try {
        auto connecting = transport->connect(credential, m_seams.model);
        co_await std::move(connecting);
    } catch (...) {
        error = std::current_exception();
    }
    // The key has done its work once connect() returns; clearing it keeps it out of the
    // coroutine's state during the awaits that follow.
    credential = VoiceCredential();
    if (!alive.still() || !startGoesOn(session, error))
        co_return;

    m_sessionHasProjectContext = contextAllowed();
    m_sessionStand.reset();
    if (m_sessionHasProjectContext && m_seams.redactionStand) {
        std::optional<project::RedactionStand> stand;
        try {
            const RedactionStandSource source = m_seams.redactionStand;
            auto reading = source();
            stand = co_await std::move(reading);
        } catch (...) {
            // Unreadable marks: the session goes without the project's context.
        }
        if (!alive.still() || !startGoesOn(session, nullptr))
            co_return;
        m_sessionStand = std::move(stand);
    }
    // Context needs both the permission and a stand to compare against later. If the stand is
    // missing or could not be read, the session goes on with the persona instructions alone.
    if (!m_sessionStand)
        m_sessionHasProjectContext = false;

    if (m_seams.settings) {
        // Withdrawing the permission ends a session that carries project context at once, without
        // waiting for the next message. tearDown() removes the observer again.
        m_permissionObserver = m_seams.settings->assistant()->addAssistantPermissionObserver([this, alive] {
            if (alive.still() && m_sessionHasProjectContext && !contextAllowed())
                stop();
        });
    }

    const QString instructions = m_sessionHasProjectContext && m_seams.instructions
                                     ? m_seams.instructions()
                                     : RealtimeEvents::personaInstructions();
    try {
        const QByteArray payload = RealtimeEvents::sessionUpdatePayload(
            instructions, m_seams.settings ? m_seams.settings->voice()->voiceRealtimeVoice() : QString());
        // The configuration goes out before the microphone starts, so no audio precedes the event
        // that declares its format.
        auto sending = sendWithPermission(payload);
        co_await std::move(sending);
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive.still() || !startGoesOn(session, error))
        co_return;

    // The capture callback holds only this queue, not the model, because it runs on another
    // thread. m_micChunks lets tearDown() finish the queue.
    auto chunks = std::make_shared<ChunkQueue>();
    m_micChunks = chunks;
    try {
        auto starting = audio->start([chunks](QByteArray pcm16) { chunks->push(std::move(pcm16)); });
        co_await std::move(starting);
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive.still()) {
        // Nobody is left to stop it later.
        if (!error)
            audio->stop();
        co_return;
    }
    // Claimed before the stale check, so that a stop() during the audio start leads startGoesOn()
    // to release it. A newer session that already holds the audio keeps its claim.
    if (!error && !m_audioHeldBy)
        m_audioHeldBy = token;
    if (!startGoesOn(session, error))
        co_return;

    setEchoCancellationUnavailable(!audio->echoCancellationActive());
    setPhase(Phase::listening);
    qCInfo(Log::engine()) << "Realtime: voice session live; project context:" << m_sessionHasProjectContext;
    support::detach(runEventPump(transport->events(), session));
    support::detach(runMicPump(chunks, session));
}

// Used after the awaits from connect() onwards. An error is looked at first because failStart()
// does its own stale check; a stale start without an error only gives back the seams it still
// holds.
bool VoiceBridgeModel::startGoesOn(const execution::RunGuard &session, std::exception_ptr error)
{
    if (error) {
        failStart(session, std::move(error));
        return false;
    }
    if (!session.still()) {
        releaseSeams(session.generation());
        return false;
    }
    return true;
}

void VoiceBridgeModel::failStart(const execution::RunGuard &session, std::exception_ptr error)
{
    // sendWithPermission() may already have ended the session before it threw. Returning here
    // keeps the phase it chose, such as endedForRedaction, from being replaced by failed.
    if (!session.still()) {
        releaseSeams(session.generation());
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const RealtimeAudioError &audioError) {
        // These two kinds mean there is no microphone to use, which has a phase of its own; other
        // audio errors fall through to failed with their text.
        if (audioError.kind() == RealtimeAudioError::Kind::permissionDenied ||
            audioError.kind() == RealtimeAudioError::Kind::unavailable) {
            setPhase(Phase::unavailable);
            tearDown();
            return;
        }
    } catch (...) {
    }
    setPhase(Phase::failed, userMessage(error));
    tearDown();
}

void VoiceBridgeModel::stop()
{
    endIn(Phase::idle);
}

void VoiceBridgeModel::endIn(Phase phase)
{
    // Teardown comes before the phase, so whoever reacts to the phase change finds the seams
    // already released.
    tearDown();
    setLiveTranscript(QString());
    setEchoCancellationUnavailable(false);
    setPhase(phase);
}

void VoiceBridgeModel::tearDown()
{
    if (m_permissionObserver) {
        if (m_seams.settings)
            m_seams.settings->assistant()->removeAssistantPermissionObserver(*m_permissionObserver);
        m_permissionObserver.reset();
    }
    m_sessionHasProjectContext = false;
    m_sessionStand.reset();
    // Read before the session is cancelled or invalidated, since the seams are held under the
    // number of the session being ended.
    const quint64 old = m_session->generation();
    // Cancelling stops the pumps' reads; a session already cancelled only goes stale again.
    if (m_session->isRunning())
        m_session->cancel();
    else
        m_session->invalidate();
    if (m_micChunks) {
        m_micChunks->finish();
        m_micChunks.reset();
    }
    releaseSeams(old);
}

void VoiceBridgeModel::releaseSeams(quint64 token)
{
    // A seam is released only by the session that holds it. If session 4's connect() returns late
    // while session 6 holds the transport, 4 does not match 6 and the newer connection stays open.
    // The claim is dropped before the call, so a nested release finds nothing to do.
    if (m_audioHeldBy == token) {
        m_audioHeldBy.reset();
        m_seams.audio->stop();
    }
    if (m_transportHeldBy == token) {
        m_transportHeldBy.reset();
        m_seams.transport->close();
    }
}

void VoiceBridgeModel::endForRedaction()
{
    qCInfo(Log::engine()) << "Realtime: redaction stand changed — ending the voice session";
    endIn(Phase::endedForRedaction);
}

void VoiceBridgeModel::endForMissingKey()
{
    qCInfo(Log::engine()) << "Realtime: the voice key was removed — ending the voice session";
    endIn(Phase::needsKey);
}

QCoro::Task<bool> VoiceBridgeModel::redactionStandHolds()
{
    // A session without context has nothing to compare and always holds. tearDown() clears the
    // flag too, so callers check their guard before they act on the answer.
    if (!m_sessionHasProjectContext)
        co_return true;
    if (!m_sessionStand || !m_seams.redactionStand)
        co_return false;
    // Only locals after the await: the model may be gone by then.
    const project::RedactionStand expected = *m_sessionStand;
    const RedactionStandSource source = m_seams.redactionStand;
    std::optional<project::RedactionStand> now;
    try {
        auto reading = source();
        now = co_await std::move(reading);
    } catch (...) {
        // A stand that cannot be read counts as changed, which ends the session instead of sending
        // on.
        co_return false;
    }
    co_return now &&*now == expected;
}

QCoro::Task<> VoiceBridgeModel::sendWithPermission(QByteArray data)
{
    // Copied before the first await, so it names the session the caller is in and not one started
    // later.
    const execution::RunGuard session = m_sessionGuard;
    const std::shared_ptr<RealtimeTransport> transport = m_seams.transport;
    assistant::AssistantSendContext caller;
    caller.permissions = m_permissions;
    if (!m_sessionHasProjectContext) {
        // No scope: the transport lets only the persona configuration and audio through.
        auto sending = transport->send(std::move(data), caller);
        co_await std::move(sending);
        co_return;
    }
    // The checks run from cheap to costly: permission, then the redaction stand, then the send
    // gate. A refusal ends the session before it throws, so callers see a stale guard.
    if (!contextAllowed()) {
        stop();
        throw support::OperationCancelled();
    }
    auto checking = redactionStandHolds();
    const bool holds = co_await std::move(checking);
    // The destructor also makes the session stale, so this check has to come before the model is
    // used again.
    if (!session.still())
        throw support::OperationCancelled();
    if (!holds) {
        endForRedaction();
        throw support::OperationCancelled();
    }

    // The last argument lets the gate ask for the destination anew; it gets none once the model is
    // gone or the permission was withdrawn.
    assistant::AssistantSendRun run = assistant::AssistantSendRun::to(
        assistant::AssistantDestination::voice(), false, false, m_permissions,
        [this, alive = execution::RunGuard::of(this)]() -> std::optional<assistant::AssistantDestination> {
            if (alive.still() && contextAllowed())
                return assistant::AssistantDestination::voice();
            return std::nullopt;
        });
    // Captures the transport and the data but not the model, which may disappear while the gate is
    // working.
    std::function<QCoro::Task<>(assistant::AssistantSendContext)> operation =
        [transport, data = std::move(data)](assistant::AssistantSendContext context) {
            return transport->send(data, std::move(context));
        };
    auto gated =
        assistant::AssistantSendGate::runErased(std::move(caller), std::move(run), std::move(operation));
    co_await std::move(gated);
}

QString VoiceBridgeModel::userMessage(std::exception_ptr error)
{
    // Rethrowing lets the catch clauses sort the error by type. The specific ones must stay ahead
    // of std::exception, and a kind outside the tables drops through to the general text at the
    // end.
    try {
        std::rethrow_exception(error);
    } catch (const RealtimeTransportError &transportError) {
        if (const auto words = wordsFor(kTransportErrorWords, transportError.kind()))
            return *words;
    } catch (const RealtimeSocketError &socketError) {
        return socketError.message();
    } catch (const support::OperationCancelled &) {
        //: A voice event was refused by the consent check or its session ended
        return tr("Cancelled: voice mode may not send this.");
    } catch (const RealtimeAudioError &audioError) {
        if (const auto words = wordsFor(kAudioErrorWords, audioError.kind()))
            return *words;
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
    }
    //: Realtime session ended by an error without a description
    return tr("Unknown error");
}

QCoro::Task<> VoiceBridgeModel::runEventPump(std::shared_ptr<RealtimeFrameQueue> frames,
                                             execution::RunGuard session)
{
    const support::CancellationToken cancel = session.token();
    while (true) {
        std::optional<QByteArray> message;
        std::exception_ptr error;
        try {
            auto reading = frames->next(cancel);
            message = co_await reading;
        } catch (...) {
            error = std::current_exception();
        }
        if (!session.still())
            co_return;
        // An empty message without an error means the queue finished cleanly. That still ends a
        // live session, as the service closed a connection the session needs.
        if (error || !message) {
            if (isActive()) {
                //: Realtime session ended
                setPhase(Phase::failed, error ? userMessage(error) : tr("Connection ended"));
                tearDown();
            }
            co_return;
        }
        // Permission and redaction stand are checked again for each incoming message, so no event
        // is acted on after either has changed.
        if (m_sessionHasProjectContext && !contextAllowed()) {
            stop();
            co_return;
        }
        auto checking = redactionStandHolds();
        const bool holds = co_await std::move(checking);
        if (!session.still())
            co_return;
        if (!holds) {
            endForRedaction();
            co_return;
        }
        RealtimeServerEvent event;
        try {
            event = RealtimeServerEvent::decode(*message);
        } catch (const RealtimeEventDecodeError &) {
            // One undecodable message is only logged by handle(); the pump goes on with the next.
            event = RealtimeServerEvent::unknown(u"undecodable"_s);
        }
        handle(event);
    }
}

QCoro::Task<> VoiceBridgeModel::runMicPump(std::shared_ptr<ChunkQueue> chunks, execution::RunGuard session)
{
    const support::CancellationToken cancel = session.token();
    while (true) {
        std::optional<QByteArray> chunk;
        try {
            auto reading = chunks->next(cancel);
            chunk = co_await reading;
        } catch (...) {
        }
        // A failed read leaves chunk empty and so ends the pump just as a finished queue does.
        if (!session.still() || !chunk)
            co_return;
        // Chunks read while the session is not active are dropped, not kept for later.
        if (!isActive())
            continue;
        bool failed = false;
        try {
            auto sending = sendWithPermission(RealtimeEvents::inputAudioAppendPayload(*chunk));
            // Each send is awaited before the next chunk is read, which keeps the audio in order.
            // A chunk that fails is not sent again.
            co_await std::move(sending);
        } catch (...) {
            failed = true;
        }
        // The send may have ended the session itself over consent or redaction; that is not
        // counted as a lost connection.
        if (!session.still())
            co_return;
        if (!failed) {
            m_consecutiveSendFailures = 0;
            continue;
        }
        // Failures one to four are skipped over and the fifth in a row ends the session. Four
        // failures, a success and four more do not.
        if (++m_consecutiveSendFailures < maxConsecutiveSendFailures)
            continue;
        qCCritical(Log::engine()) << "Realtime:" << m_consecutiveSendFailures
                                  << "consecutive mic sends failed — ending the session";
        //: Realtime session lost
        setPhase(Phase::failed, tr("Connection lost"));
        tearDown();
        co_return;
    }
}

void VoiceBridgeModel::handle(const RealtimeServerEvent &event)
{
    using K = RealtimeServerEvent::Kind;
    switch (event.kind) {
    case K::audioDelta:
        if (m_phase == Phase::listening)
            setPhase(Phase::speaking);
        m_seams.audio->enqueuePlayback(event.audio);
        return;
    case K::assistantTranscriptDelta:
        setLiveTranscript(liveTranscript() + event.text);
        return;
    case K::assistantTranscriptDone:
        // The finished text replaces the pieces gathered so far, so the live line is emptied
        // before the whole turn is announced.
        setLiveTranscript(QString());
        Q_EMIT turnFinished(TurnRole::assistant, event.text);
        return;
    case K::userTranscriptCompleted:
        Q_EMIT turnFinished(TurnRole::user, event.text);
        return;
    case K::error:
        // The code follows in brackets when there is one: text "Busy" with code "overloaded" reads
        // "Busy (overloaded)".
        setPhase(Phase::failed, event.code.isEmpty() ? event.text : event.text + u" ("_s + event.code + u')');
        tearDown();
        return;
    case K::unknown:
        qCDebug(Log::engine()).noquote() << u"Realtime: unhandled event %1"_s.arg(event.text);
        return;
    case K::speechStarted:
        // Playback is interrupted in whatever phase, because queued audio can still be sounding
        // after audioDone has set the phase back to listening.
        m_seams.audio->interruptPlayback();
        if (m_phase == Phase::speaking)
            setPhase(Phase::listening);
        return;
    // Whichever of the two arrives first leaves speaking; the other then finds the phase already
    // changed and does nothing.
    case K::audioDone:
    case K::responseDone:
        if (m_phase == Phase::speaking)
            setPhase(Phase::listening);
        return;
    case K::sessionCreated:
    case K::speechStopped:
        return;
    }
}

} // namespace lumvarde::voice

#include "moc_VoiceBridgeModel.cpp"
