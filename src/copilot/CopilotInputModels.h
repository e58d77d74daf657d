#pragma once

#include "copilot/CopilotInputSources.h"
#include "execution/EngineClient.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {
namespace support {
class ActiveJobRegistry;
}
namespace preferences {
class Settings;
}
} // namespace lumvarde

namespace lumvarde::voice {
class RealtimeAudioIO;
class RealtimeTransport;
} // namespace lumvarde::voice

namespace lumvarde::copilot {

class CopilotModel;

// The two models behind the Copilot panel's input row, made once for one Copilot: push-to-talk
// dictation when an engine is at hand, and the realtime voice session, whose context, redaction
// stand, instructions and turns come from the Copilot while it lives. Holds the Copilot weakly:
// once it is gone a session gets no project context, the plain persona and its turns go nowhere.
// Owns the models; the panel reads them through dictation() and voice(). GUI thread only.
class CopilotInputModels : public QObject
{
    Q_OBJECT

public:
    struct Seams
    {
        // Default: the WebSocket transport and the system's audio.
        std::shared_ptr<voice::RealtimeTransport> transport;
        std::shared_ptr<voice::RealtimeAudioIO> audio;
        // Reads the voice key, in the keyring as the launch decided this run may use it. Required.
        std::function<std::optional<QString>(const QString &account)> keychainRead;
    };

    // The dictation registers its work with `registry`.
    CopilotInputModels(CopilotModel *copilot, preferences::Settings *settings,
                       std::optional<execution::EngineClient> engine, support::ActiveJobRegistry &registry,
                       Seams seams = {}, QObject *parent = nullptr);
    ~CopilotInputModels() override;

    // None without an engine.
    [[nodiscard]] DictationSource *dictation() const { return m_dictationSource; }
    [[nodiscard]] VoiceSource *voice() const { return m_voiceSource; }
    [[nodiscard]] voice::VoiceBridgeModel *voiceModel() const { return m_voice; }

    // The persona of a session without the Copilot.
    [[nodiscard]] static QString fallbackInstructions();

private:
    QPointer<CopilotModel> m_copilot;
    voice::DictationModel *m_dictation = nullptr;
    voice::VoiceBridgeModel *m_voice = nullptr;
    DictationSource *m_dictationSource = nullptr;
    VoiceSource *m_voiceSource = nullptr;
    // The instructions of the next session, read from the Copilot before it starts.
    std::shared_ptr<QString> m_instructions;
};

} // namespace lumvarde::copilot
