#pragma once

#include "assistant/AssistantDestination.h"
#include "assistant/AssistantSendGate.h"
#include "assistant/BrainReadiness.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace lumvarde::assistant {

// Whether what a back end sends leaves this computer, and for which provider.
struct BrainEgress
{
    enum class Kind { onDevice, cloud };
    Kind kind = Kind::onDevice;
    QString provider;

    [[nodiscard]] static BrainEgress onDevice() { return {Kind::onDevice, {}}; }
    [[nodiscard]] static BrainEgress cloud(QString provider) { return {Kind::cloud, std::move(provider)}; }
    [[nodiscard]] bool isOnDevice() const { return kind == Kind::onDevice; }

    friend bool operator==(const BrainEgress &, const BrainEgress &) = default;
};

// Facts about the current cut that an assistant explains or discusses.
struct BrainNarrationInput
{
    QString projectName;
    QString grade;
    double sourceDurationSeconds = 0;
    double remainingDurationSeconds = 0;
    qint64 cutCount = 0;
    std::optional<QString> note;

    // JSON with the field names as keys; "note" only when present.
    [[nodiscard]] QByteArray toJson() const;
    // None when a required key is missing or of the wrong type; unknown keys are ignored.
    [[nodiscard]] static std::optional<BrainNarrationInput> fromJson(const QByteArray &json);

    friend bool operator==(const BrainNarrationInput &, const BrainNarrationInput &) = default;
};

// An assistant's explanation of a cut.
struct BrainNarration
{
    QString narration;
    std::optional<QStringList> highlights;

    [[nodiscard]] QByteArray toJson() const;
    [[nodiscard]] static std::optional<BrainNarration> fromJson(const QByteArray &json);

    friend bool operator==(const BrainNarration &, const BrainNarration &) = default;
};

// One ambiguous pause sent for judgement, with its keyframe files in display order.
struct VisionPause
{
    QString id;
    QStringList frameFiles;
    QString transcriptContext;
};

// The assistant's verdict on one pause: keep it rather than cut it, and why.
struct VisionVerdict
{
    QString pauseID;
    bool keep = false;
    QString reason;

    friend bool operator==(const VisionVerdict &, const VisionVerdict &) = default;
};

// A back end that completes a prompt under a JSON Schema. Every call fails with BrainError, or
// with OperationCancelled when the consent gate refused the send or the context was cancelled.
// Back ends are immutable values: copy them freely; call them on the GUI thread.
class StructuredCopyBrain
{
public:
    virtual ~StructuredCopyBrain() = default;

    [[nodiscard]] virtual QString displayName() const = 0;
    [[nodiscard]] virtual AssistantDestination consentDestination() const = 0;
    // The answer's JSON text; the caller decodes it.
    [[nodiscard]] virtual QCoro::Task<QString> completeJSON(AssistantSendContext context, QString prompt,
                                                            QString schema) const = 0;
};

// An assistant back end: a command-line tool or a chat-completion endpoint. The back end checks
// the consent gate itself right before each launch or request; callers wrap each exchange in a
// gated run and pass its context down.
class BrainProvider : public StructuredCopyBrain
{
public:
    [[nodiscard]] virtual QCoro::Task<BrainNarration> narrate(AssistantSendContext context,
                                                              BrainNarrationInput input) const = 0;
    // The same as sparring with no images. Derived classes bring it in with a using-declaration.
    [[nodiscard]] QCoro::Task<QString> spar(AssistantSendContext context, QString prompt,
                                            BrainNarrationInput input) const
    {
        return spar(std::move(context), std::move(prompt), std::move(input), {});
    }
    // `images` are encoded pictures (keyframes) sent along with the question.
    [[nodiscard]] virtual QCoro::Task<QString> spar(AssistantSendContext context, QString prompt,
                                                    BrainNarrationInput input,
                                                    QList<QByteArray> images) const = 0;
    [[nodiscard]] virtual QCoro::Task<QList<VisionVerdict>> judgePauses(AssistantSendContext context,
                                                                        QList<VisionPause> pauses) const = 0;
    // A cheap probe; never throws.
    [[nodiscard]] virtual QCoro::Task<BrainReadiness> readiness() const = 0;
    [[nodiscard]] virtual BrainEgress egress() const = 0;

    // The name to show before the back end was asked what it serves: a back end that can be
    // asked names no model it has not confirmed. displayName() by default.
    [[nodiscard]] virtual QString unconfirmedDisplayName() const { return displayName(); }
    // The name to show once the back end was asked: displayName() where it serves the configured
    // model (or cannot be asked), unconfirmedDisplayName() where it does not. Never throws; the
    // caller keeps the back end alive until it returns.
    [[nodiscard]] virtual QCoro::Task<QString> servedDisplayName() const { co_return displayName(); }
};

} // namespace lumvarde::assistant
