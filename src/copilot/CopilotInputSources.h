#pragma once

#include "voice/DictationModel.h"
#include "voice/VoiceBridgeModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumvarde::copilot {

// What the Copilot panel's input row needs of push-to-talk dictation: the phase to draw the button
// and hint from, and the three operations. `changed` is emitted whenever phase or message change.
// GUI thread only.
class DictationSource : public QObject
{
    Q_OBJECT

public:
    using Phase = voice::DictationModel::Phase;
    using QObject::QObject;

    [[nodiscard]] virtual Phase phase() const = 0;
    // The text of a failed dictation.
    [[nodiscard]] virtual QString failureMessage() const = 0;
    virtual QCoro::Task<> start() = 0;
    // The trimmed transcript, none when there is none or the step failed.
    virtual QCoro::Task<std::optional<QString>> stopAndTranscribe() = 0;
    // Discards a recording or transcription in progress; back to idle.
    virtual void cancel() = 0;

Q_SIGNALS:
    void changed();
};

// What the panel needs of the realtime voice session. `changed` is emitted whenever any of the
// four readings change. GUI thread only.
class VoiceSource : public QObject
{
    Q_OBJECT

public:
    using Phase = voice::VoiceBridgeModel::Phase;
    using QObject::QObject;

    [[nodiscard]] virtual Phase phase() const = 0;
    [[nodiscard]] virtual QString failureMessage() const = 0;
    [[nodiscard]] virtual QString liveTranscript() const = 0;
    [[nodiscard]] virtual bool echoCancellationUnavailable() const = 0;
    virtual QCoro::Task<> start() = 0;
    // Ends a session: torn down first, then the transcript emptied, the echo flag cleared and the
    // phase idle. Harmless when no session runs.
    virtual void stop() = 0;
    // A key or disclaimer question that was answered or dismissed: a needsKey or needsDisclaimer
    // phase goes back to idle; every other phase stays.
    virtual void dismissPrompt() = 0;

Q_SIGNALS:
    void changed();
};

// The voice subsystem's dictation model behind the panel's interface. Does not own the model.
class DictationModelSource final : public DictationSource
{
    Q_OBJECT

public:
    explicit DictationModelSource(voice::DictationModel *model, QObject *parent = nullptr);

    [[nodiscard]] Phase phase() const override;
    [[nodiscard]] QString failureMessage() const override;
    QCoro::Task<> start() override;
    QCoro::Task<std::optional<QString>> stopAndTranscribe() override;
    void cancel() override;

private:
    QPointer<voice::DictationModel> m_model;
};

// The voice subsystem's session model behind the panel's interface. Does not own the model.
class VoiceBridgeSource final : public VoiceSource
{
    Q_OBJECT

public:
    // Awaited before every start, for what the session reads synchronously once it runs.
    using Prepare = std::function<QCoro::Task<>()>;

    explicit VoiceBridgeSource(voice::VoiceBridgeModel *model, Prepare prepare = {},
                               QObject *parent = nullptr);

    [[nodiscard]] Phase phase() const override;
    [[nodiscard]] QString failureMessage() const override;
    [[nodiscard]] QString liveTranscript() const override;
    [[nodiscard]] bool echoCancellationUnavailable() const override;
    QCoro::Task<> start() override;
    void stop() override;
    void dismissPrompt() override;

private:
    QPointer<voice::VoiceBridgeModel> m_model;
    Prepare m_prepare;
};

} // namespace lumvarde::copilot
