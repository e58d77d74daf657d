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
    QList<lumvarde::VisionVerdict> verdicts;
    std::optional<BrainError> error;
    bool hold = false;
    bool released = false;
    int calls = 0;
    QList<lumvarde::VisionPause> sent;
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
class FakeBrain : public BrainProvider
{
public:
    using BrainProvider::spar;

    using Shared = BrainScript;

    explicit FakeBrain(std::shared_ptr<Shared> shared, QString name = QStringLiteral("Fake Brain"),
                       AssistantDestination destination = {QStringLiteral("claude"),
                                                           QStringLiteral("claude")},
                       BrainEgress egress = BrainEgress::cloud(QStringLiteral("claude")))
        : m_shared(std::move(shared)), m_name(std::move(name)), m_destination(std::move(destination)),
          m_egress(std::move(egress))
    {
    }

    QString displayName() const override { return m_name; }
    AssistantDestination consentDestination() const override { return m_destination; }
    BrainEgress egress() const override { return m_egress; }
    QCoro::Task<BrainReadiness> readiness() const override { co_return BrainReadiness::ready(); }
    QCoro::Task<QString> completeJSON(AssistantSendContext, QString, QString) const override { co_return {}; }
    QCoro::Task<BrainNarration> narrate(AssistantSendContext, BrainNarrationInput) const override
    {
        co_return {};
    }
    QCoro::Task<QString> spar(AssistantSendContext, QString, BrainNarrationInput,
                              QList<QByteArray>) const override
    {
        co_return {};
    }
    QCoro::Task<QList<lumvarde::VisionVerdict>>
    judgePauses(AssistantSendContext context, QList<lumvarde::VisionPause> pauses) const override
    {
        std::shared_ptr<Shared> shared = m_shared;
        AssistantSendGate::check(context, m_destination, m_egress.isOnDevice(), true);
        ++shared->calls;
        shared->sent = pauses;
        if (!pauses.isEmpty() && !pauses.first().frameFiles.isEmpty()) {
            struct stat status
            {
            };
            if (::stat(QFile::encodeName(QFileInfo(pauses.first().frameFiles.first()).absolutePath())
                           .constData(),
                       &status) == 0)
                shared->folderMode = status.st_mode & 07777;
        }
        Q_EMIT shared->called();
        if (shared->hold && !shared->released) {
            QObject waiter;
            QObject::connect(context.cancellation.notifier(), &CancellationNotifier::cancelled, &waiter,
                             [shared] { Q_EMIT shared->releasedSignal(); });
            co_await qCoro(shared.get(), &Shared::releasedSignal);
        }
        if (context.cancellation.isCancelled())
            throw OperationCancelled();
        if (shared->error)
            throw *shared->error;
        // A copy: QCoro moves out of what co_return is given.
        QList<lumvarde::VisionVerdict> verdicts = shared->verdicts;
        co_return verdicts;
    }

protected:
    [[nodiscard]] const std::shared_ptr<Shared> &script() const { return m_shared; }

private:
    std::shared_ptr<Shared> m_shared;
    QString m_name;
    AssistantDestination m_destination;
    BrainEgress m_egress;
};

} // namespace lumvarde::test
