/*
 * Gives tests an assistant whose answer to judgePauses is set beforehand and whose input can be
 * looked at afterwards. The test and the assistant share one BrainScript: the test fills in
 * verdicts, an error or a hold, and judgePauses writes back the call count, the pauses and the
 * folder mode. A held call waits for releasedSignal, which comes from release() or from a
 * cancellation. The other requests return at once and leave the script alone.
 */
#pragma once

#include "assistant/AssistantSendGate.h"
#include "assistant/BrainError.h"
#include "assistant/BrainProvider.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <QCoroSignal>

#include <sys/stat.h>

#include <memory>
#include <optional>

namespace lumvarde::test {

// What the fake assistant answers and what it saw.
class BrainScript : public QObject
{
    Q_OBJECT

public:
    QList<lumvarde::assistant::VisionVerdict> verdicts;
    std::optional<assistant::BrainError> error;
    bool hold = false;
    // Remembers a release that comes before the call starts to wait; the signal alone would be
    // missed. It stays set, so later calls are not held either.
    bool released = false;
    int calls = 0;
    QList<lumvarde::assistant::VisionPause> sent;
    std::optional<mode_t> folderMode;

    void release()
    {
        released = true;
        Q_EMIT releasedSignal();
    }

Q_SIGNALS:
    void called();
    void releasedSignal();
};

// An assistant that answers with set verdicts, records what it was sent and the keyframe
// folder's mode at that moment, and can hold its answer until the test releases it.
class FakeBrain : public assistant::BrainProvider
{
public:
    using assistant::BrainProvider::spar;

    using Shared = BrainScript;

    // By default this is a cloud assistant whose consent destination and egress carry the same
    // name. A test for another kind passes both.
    explicit FakeBrain(
        std::shared_ptr<Shared> shared, QString name = QStringLiteral("Fake Brain"),
        assistant::AssistantDestination destination = {QStringLiteral("claude"), QStringLiteral("claude")},
        assistant::BrainEgress egress = assistant::BrainEgress::cloud(QStringLiteral("claude")))
        : m_shared(std::move(shared)), m_name(std::move(name)), m_destination(std::move(destination)),
          m_egress(std::move(egress))
    {
    }

    QString displayName() const override { return m_name; }
    assistant::AssistantDestination consentDestination() const override { return m_destination; }
    assistant::BrainEgress egress() const override { return m_egress; }
    QCoro::Task<assistant::BrainReadiness> readiness() const override
    {
        co_return assistant::BrainReadiness::ready();
    }
    QCoro::Task<QString> completeJSON(assistant::AssistantSendContext, QString, QString) const override
    {
        co_return {};
    }
    QCoro::Task<assistant::BrainNarration> narrate(assistant::AssistantSendContext,
                                                   assistant::BrainNarrationInput) const override
    {
        co_return {};
    }
    // This override would hide the base class's other spar overloads, which is why the using line
    // above brings them back.
    QCoro::Task<QString> spar(assistant::AssistantSendContext, QString, assistant::BrainNarrationInput,
                              QList<QByteArray>) const override
    {
        co_return {};
    }
    QCoro::Task<QList<lumvarde::assistant::VisionVerdict>>
    judgePauses(assistant::AssistantSendContext context,
                QList<lumvarde::assistant::VisionPause> pauses) const override
    {
        // The local copy keeps the script alive while the coroutine is suspended, even if the
        // assistant itself is destroyed meanwhile.
        std::shared_ptr<Shared> shared = m_shared;
        // The gate comes first, so a call it stops with an exception is neither counted nor
        // recorded.
        assistant::AssistantSendGate::check(context, m_destination, m_egress.isOnDevice(), true);
        ++shared->calls;
        shared->sent = pauses;
        if (!pauses.isEmpty() && !pauses.first().frameFiles.isEmpty()) {
            struct stat status
            {
            };
            // The mask drops the file type and keeps the permission bits: 040700 becomes 0700. If
            // stat fails, folderMode keeps its earlier value.
            if (::stat(QFile::encodeName(QFileInfo(pauses.first().frameFiles.first()).absolutePath())
                           .constData(),
                       &status) == 0)
                shared->folderMode = status.st_mode & 07777;
        }
        // Sent after the recording, so a listener can already read the script, and before the
        // hold, so a listener may call release() in time.
        Q_EMIT shared->called();
        if (shared->hold && !shared->released) {
            // The waiter bounds the connection: when the block ends, the lambda goes and with it
            // its hold on the script. A cancellation wakes the wait without setting released.
            QObject waiter;
            QObject::connect(context.cancellation.notifier(), &support::CancellationNotifier::cancelled,
                             &waiter, [shared] { Q_EMIT shared->releasedSignal(); });
            co_await qCoro(shared.get(), &Shared::releasedSignal);
        }
        // Cancellation is looked at first and so wins over a set error or verdicts.
        if (context.cancellation.isCancelled())
            throw support::OperationCancelled();
        if (shared->error)
            throw *shared->error;
        // A copy: QCoro moves out of what co_return is given.
        QList<lumvarde::assistant::VisionVerdict> verdicts = shared->verdicts;
        co_return verdicts;
    }

protected:
    [[nodiscard]] const std::shared_ptr<Shared> &script() const { return m_shared; }

private:
    std::shared_ptr<Shared> m_shared;
    QString m_name;
    assistant::AssistantDestination m_destination;
    assistant::BrainEgress m_egress;
};

} // namespace lumvarde::test
