#pragma once

#include <QNetworkReply>
#include <QPointer>

#include <QCoroNetworkReply>
#include <QCoroTask>

namespace lumvarde::assistant {

// A network reply its caller owns (the manager only parents it): deleted later when the value goes,
// unless it is gone already because its manager went first.
class OwnedReply
{
public:
    explicit OwnedReply(QNetworkReply *reply) : m_reply(reply) {}
    ~OwnedReply()
    {
        if (m_reply)
            m_reply->deleteLater();
    }
    OwnedReply(const OwnedReply &) = delete;
    OwnedReply &operator=(const OwnedReply &) = delete;

    // Null once the reply is gone.
    [[nodiscard]] QNetworkReply *get() const { return m_reply.data(); }
    [[nodiscard]] QNetworkReply *operator->() const { return m_reply.data(); }
    [[nodiscard]] QPointer<QNetworkReply> pointer() const { return m_reply; }

    // Waits until the reply has finished or is gone.
    [[nodiscard]] QCoro::Task<> finished() const
    {
        if (m_reply && !m_reply->isFinished())
            co_await qCoro(m_reply.data()).waitForFinished();
    }

private:
    QPointer<QNetworkReply> m_reply;
};

} // namespace lumvarde::assistant
