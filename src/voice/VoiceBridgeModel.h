#pragma once

#include "execution/Run.h"
#include "support/Cancellation.h"
#include "support/Property.h"
#include "voice/AsyncQueue.h"
#include "voice/RealtimeAudioIO.h"
#include "voice/RealtimeEvents.h"
#include "voice/RealtimeTransport.h"
#include "voice/VoiceRedactionStand.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {
namespace assistant {
class AssistantPermissions;
}
namespace preferences {
class Settings;
}
} // namespace lumvarde

namespace lumvarde::voice {

// The Copilot's realtime voice conversation: one session at a time, in which the microphone
// streams to the realtime service, its spoken replies play, and every finished utterance of either
// side leaves as turnFinished(). Lives on the GUI thread; both pumps are coroutines there.
//
// start() checks voice mode, the key and the cloud disclaimer, opens the transport, configures
// the session (with the project's context only while the Copilot allows it and the cut's
// redaction marks can be read, otherwise with a fixed project-free persona), starts the audio and
// runs the pumps. Every outcome is a phase; nothing throws. The session ends when the user stops
// it, on any failure, when the project-context permission is withdrawn, when the redaction marks
// change during a session with project context, when voice mode is switched off, and when the
// stored key is removed (VoiceKey).
//
// A session token is taken at every start and changed by every end; each step compares it after
// each await and drops its result once it changed. The transport and the audio engine are shared
// by successive sessions and released only by the session that holds them.
class VoiceBridgeModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY phaseChanged)
    Q_PROPERTY(bool active READ isActive NOTIFY phaseChanged)
    LUMVARDE_READONLY_PROPERTY(VoiceBridgeModel, QString, liveTranscript, setLiveTranscript)
    Q_PROPERTY(bool echoCancellationUnavailable READ echoCancellationUnavailable NOTIFY
                   echoCancellationUnavailableChanged)

public:
    enum class Phase {
        failed, // the last session ended with failureMessage()
        idle,
        needsKey,
        needsDisclaimer,
        connecting,
        listening,
        speaking,
        unavailable, // no microphone, or the audio server refused it
        endedForRedaction,
    };
    Q_ENUM(Phase)

    enum class TurnRole { user, assistant };
    Q_ENUM(TurnRole)

    // Reads a keyring account: its text, or none when there is none or reading fails. Called off
    // the GUI thread.
    using KeychainRead = std::function<std::optional<QString>(const QString &account)>;
    // The credential of the next session; awaited once per start.
    using CredentialResolver = std::function<QCoro::Task<VoiceCredential>()>;

    struct Seams
    {
        std::shared_ptr<RealtimeTransport> transport;
        std::shared_ptr<RealtimeAudioIO> audio;
        // Voice mode, disclaimer and voice; its consent list is what the send gate checks.
        QPointer<preferences::Settings> settings;
        // The realtime model name handed to the transport.
        QString model;
        // Whether a session may carry the project's context (the Copilot's answer). Unset: never.
        std::function<bool()> contextAllowed;
        // The instructions of a session with the project's context.
        std::function<QString()> instructions;
        // Unset: no session ever carries the project's context.
        RedactionStandSource redactionStand;
        // The keyring as the launch decided this run may use it; required unless
        // `credentialResolver` is set.
        KeychainRead keychainRead;
        // Unset: the trimmed text of VoiceKey::account() through keychainRead, read off the GUI
        // thread.
        CredentialResolver credentialResolver;
    };

    explicit VoiceBridgeModel(Seams seams, QObject *parent = nullptr);
    ~VoiceBridgeModel() override;

    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] QString failureMessage() const { return m_failureMessage; }
    [[nodiscard]] bool isActive() const { return isActive(m_phase); }
    [[nodiscard]] bool echoCancellationUnavailable() const { return m_echoCancellationUnavailable; }

    // Starts a session unless one is active or starting. Ends when the session is live or could
    // not start; never throws.
    QCoro::Task<> start();
    // Ends the session at the user's request: back to idle, transcript cleared.
    Q_INVOKABLE void stop();
    // The voice button: stop() while a session is active or starting, start() otherwise.
    Q_INVOKABLE void toggle();

    [[nodiscard]] static bool isActive(Phase phase)
    {
        return phase == Phase::connecting || phase == Phase::listening || phase == Phase::speaking;
    }

Q_SIGNALS:
    void phaseChanged();
    void echoCancellationUnavailableChanged();
    // One finished utterance, in the order of the service's events.
    void turnFinished(lumvarde::voice::VoiceBridgeModel::TurnRole role, const QString &text);

private:
    using ChunkQueue = AsyncQueue<QByteArray>;

    void setPhase(Phase phase, const QString &message = {});
    void setEchoCancellationUnavailable(bool value);
    [[nodiscard]] bool contextAllowed() const;

    void tearDown();
    // Ends the session (its seams let go, its transcript cleared) and shows `phase`.
    void endIn(Phase phase);
    void releaseSeams(quint64 token);
    void endForRedaction();
    void endForMissingKey();
    void failStart(const execution::RunGuard &session, std::exception_ptr error);
    // After a step of the start: whether the start goes on. A failed step fails the start; a
    // session that ended meanwhile gives back the seams it holds.
    [[nodiscard]] bool startGoesOn(const execution::RunGuard &session, std::exception_ptr error);
    [[nodiscard]] QCoro::Task<bool> redactionStandHolds();
    [[nodiscard]] QCoro::Task<> sendWithPermission(QByteArray data);
    [[nodiscard]] static QString userMessage(std::exception_ptr error);

    QCoro::Task<> runEventPump(std::shared_ptr<RealtimeFrameQueue> frames, execution::RunGuard session);
    QCoro::Task<> runMicPump(std::shared_ptr<ChunkQueue> chunks, execution::RunGuard session);
    void handle(const RealtimeServerEvent &event);

    Seams m_seams;
    assistant::AssistantPermissions *m_permissions = nullptr;

    Phase m_phase = Phase::idle;
    QString m_failureMessage;
    bool m_echoCancellationUnavailable = false;

    bool m_starting = false;
    bool m_sessionHasProjectContext = false;
    std::optional<project::RedactionStand> m_sessionStand;
    std::optional<QUuid> m_permissionObserver;
    std::shared_ptr<ChunkQueue> m_micChunks;
    // The voice session: tearing it down makes every guard of its starts and pumps stale and
    // cancels the pumps' reads. Its generation names who holds the transport and the audio.
    execution::Run *m_session = new execution::Run(this);
    execution::RunGuard m_sessionGuard;
    std::optional<quint64> m_transportHeldBy;
    std::optional<quint64> m_audioHeldBy;
    int m_consecutiveSendFailures = 0;
};

} // namespace lumvarde::voice
