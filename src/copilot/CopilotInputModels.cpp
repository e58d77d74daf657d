/*
 * Builds the dictation and voice models and wires the voice session to the Copilot through
 * callbacks. Those callbacks hold a weak pointer or a shared string instead of `this`, so they can
 * run after the Copilot is gone. Instructions take two steps: an asynchronous read fills the
 * shared string before a session starts, and the session then reads that string synchronously.
 * Finished turns travel the other way, into the Copilot's chat.
 */
#include "copilot/CopilotInputModels.h"

#include "assistant/OutputLanguage.h"
#include "copilot/CopilotModel.h"
#include "preferences/Settings.h"
#include "voice/QtRealtimeAudioIO.h"
#include "voice/VoiceRedactionStand.h"
#include "voice/WebSocketRealtimeTransport.h"

using namespace Qt::StringLiterals;

namespace lumvarde::copilot {

namespace {

// Coroutines take their values as parameters: a lambda's captures would not outlive its call.
QCoro::Task<std::optional<project::RedactionStand>> readStandWhileAlive(QPointer<CopilotModel> copilot,
                                                                        voice::RedactionStandSource probe)
{
    // Without a Copilot or a probe the stand is unknown, which is reported as none rather than as
    // an unchanged stand.
    if (!copilot || !probe)
        co_return std::nullopt;
    // The task is kept in a local, so it lives in this coroutine's frame until the await is over.
    auto reading = probe();
    co_return co_await reading;
}

QCoro::Task<> readInstructions(QPointer<CopilotModel> copilot, std::shared_ptr<QString> instructions)
{
    if (!copilot) {
        *instructions = CopilotInputModels::fallbackInstructions();
        co_return;
    }
    // The Copilot is not touched after the await. The result goes into the shared string, which
    // this coroutine's own pointer keeps alive.
    auto reading = copilot->voiceSessionInstructions();
    const QString text = co_await reading;
    *instructions = text;
}

} // namespace

CopilotInputModels::CopilotInputModels(CopilotModel *copilot, preferences::Settings *settings,
                                       std::optional<execution::EngineClient> engine,
                                       support::ActiveJobRegistry &registry, Seams seams, QObject *parent)
    : QObject(parent), m_copilot(copilot), m_instructions(std::make_shared<QString>(fallbackInstructions()))
{
    // Without an engine both pointers stay null, and dictation() returns none.
    if (engine) {
        m_dictation = new voice::DictationModel(*engine, std::nullopt, {}, registry, this);
        m_dictationSource = new DictationModelSource(m_dictation, this);
    }

    QPointer<CopilotModel> weak(copilot);
    voice::VoiceBridgeModel::Seams voiceSeams;
    voiceSeams.transport =
        seams.transport ? seams.transport : std::make_shared<voice::WebSocketRealtimeTransport>();
    voiceSeams.audio = seams.audio ? seams.audio : std::make_shared<voice::QtRealtimeAudioIO>();
    voiceSeams.settings = settings;
    voiceSeams.keychainRead = std::move(seams.keychainRead);
    // Read once: this seam keeps the value the setting has now, while the callbacks below are
    // evaluated at each call.
    voiceSeams.model = settings ? settings->voice()->voiceRealtimeModel() : QString();
    voiceSeams.contextAllowed = [weak] { return weak && weak->voiceContextAllowed(); };
    // A copy of the shared pointer, so the callback sees later writes to the string without
    // capturing this object.
    const auto instructions = m_instructions;
    voiceSeams.instructions = [instructions] { return *instructions; };
    // The folder is fixed here for the life of the models. Without a Copilot the source is empty,
    // and readStandWhileAlive() then yields none.
    const voice::RedactionStandSource probe =
        copilot ? voice::probingRedactionStand(copilot->folder().path()) : voice::RedactionStandSource();
    voiceSeams.redactionStand = [weak, probe] { return readStandWhileAlive(weak, probe); };
    m_voice = new voice::VoiceBridgeModel(std::move(voiceSeams), this);
    connect(m_voice, &voice::VoiceBridgeModel::turnFinished, this,
            [weak](voice::VoiceBridgeModel::TurnRole role, const QString &text) {
                // A closed project's Copilot gets no turns.
                if (weak)
                    weak->appendVoiceTurn(role == voice::VoiceBridgeModel::TurnRole::assistant
                                              ? CopilotMessage::Role::assistant
                                              : CopilotMessage::Role::user,
                                          text);
            });

    // The Copilot's instructions are read before each session; the session takes them as they
    // were then.
    auto prepare = [weak, instructions] { return readInstructions(weak, instructions); };
    // The source awaits `prepare` before it starts the model, so the string is filled by the time
    // the session asks for it.
    m_voiceSource = new VoiceBridgeSource(m_voice, prepare, this);
}

CopilotInputModels::~CopilotInputModels() = default;

QString CopilotInputModels::fallbackInstructions()
{
    // Also the shared string's initial value, so it holds a usable persona before the first
    // reading.
    return u"Du bist der Lumvarde-Copilot. Antworte knapp und auf "_s +
           assistant::OutputLanguage::displayName(assistant::OutputLanguage::resolve(std::nullopt)) + u'.';
}

} // namespace lumvarde::copilot

#include "moc_CopilotInputModels.cpp"
