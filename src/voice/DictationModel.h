#pragma once

#include "execution/EngineClient.h"
#include "execution/Run.h"
#include "support/ActiveJobRegistry.h"
#include "voice/AudioDevices.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde::execution {
class Job;
} // namespace lumvarde::execution

namespace lumvarde::voice {

class AudioCapture;

// Push-to-talk dictation behind the Copilot's microphone button: records with an AudioCapture,
// transcribes the WAV with the engine's dictation step, and deletes the recording afterwards.
// GUI thread only.
class DictationModel : public QObject, public support::CancellableJobModel
{
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY phaseChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY phaseChanged)

public:
    enum class Phase { Failed, Idle, Recording, Transcribing, Unavailable };
    Q_ENUM(Phase)

    // Makes the recorder of one dictation.
    using CaptureFactory = std::function<std::unique_ptr<AudioCapture>()>;

    // No `model` leaves the choice to the engine; an empty `makeCapture` records from the system's
    // default input. The model registers its work with `registry`.
    explicit DictationModel(execution::EngineClient engineClient, std::optional<QString> model,
                            CaptureFactory makeCapture, support::ActiveJobRegistry &registry,
                            QObject *parent = nullptr);
    ~DictationModel() override;

    [[nodiscard]] Phase phase() const { return m_phase; }
    // The text of a failed dictation; empty in every other phase.
    [[nodiscard]] QString failureText() const { return m_failureText; }
    [[nodiscard]] bool isRunning() const override
    {
        return m_phase == Phase::Recording || m_phase == Phase::Transcribing;
    }

    QCoro::Task<> start();
    QCoro::Task<std::optional<QString>> stopAndTranscribe();
    Q_INVOKABLE void cancel() override;

Q_SIGNALS:
    void phaseChanged();

private:
    void setPhase(Phase phase, const QString &failureText = {});

    execution::EngineClient m_engineClient;
    std::optional<QString> m_model;
    CaptureFactory m_makeCapture;
    Phase m_phase = Phase::Idle;
    QString m_failureText;
    std::shared_ptr<AudioCapture> m_capture;
    std::shared_ptr<execution::Job> m_activeJob;
    // Begins anew with every start and stop and goes stale on cancel: a resumed operation whose
    // guard is stale has been overtaken and touches nothing a newer one owns.
    execution::Run *m_operation = new execution::Run(this);
};

} // namespace lumvarde::voice
