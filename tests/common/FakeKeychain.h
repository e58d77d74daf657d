#pragma once

#include "support/KeychainHelper.h"

#include <QHash>
#include <QMutex>
#include <QPair>
#include <QSemaphore>

#include <atomic>

namespace lumvarde::test {

// An in-memory secret store. failNextWrite makes the next write fail with the given status and
// leave the old value, as a real store does; failNextRead makes the next read fail. hold() makes
// every call wait, as a keyring behind an unanswered unlock prompt does, until release().
class FakeKeychain final : public support::KeychainBackend
{
public:
    void hold() { m_holding = true; }
    void release()
    {
        m_holding = false;
        m_released.release(1000);
    }
    // How many calls wait now.
    [[nodiscard]] int waiting() const { return m_waiting; }

    ReadResult read(const QString &service, const QString &account) override
    {
        waitWhileHeld();
        QMutexLocker lock(&m_mutex);
        ++reads;
        if (failNextRead != support::KeychainStatus::success) {
            const int status = failNextRead;
            failNextRead = support::KeychainStatus::success;
            return {status, {}};
        }
        const auto it = m_items.constFind({service, account});
        if (it == m_items.cend())
            return {support::KeychainStatus::itemNotFound, {}};
        return {support::KeychainStatus::success, *it};
    }

    int write(const QString &service, const QString &account, const QByteArray &data) override
    {
        waitWhileHeld();
        QMutexLocker lock(&m_mutex);
        if (failNextWrite != support::KeychainStatus::success) {
            const int status = failNextWrite;
            failNextWrite = support::KeychainStatus::success;
            return status;
        }
        m_items.insert({service, account}, data);
        return support::KeychainStatus::success;
    }

    int remove(const QString &service, const QString &account) override
    {
        waitWhileHeld();
        QMutexLocker lock(&m_mutex);
        return m_items.remove({service, account}) ? support::KeychainStatus::success
                                                  : support::KeychainStatus::itemNotFound;
    }

    [[nodiscard]] bool contains(const QString &service, const QString &account)
    {
        QMutexLocker lock(&m_mutex);
        return m_items.contains({service, account});
    }

    int failNextWrite = support::KeychainStatus::success;
    int failNextRead = support::KeychainStatus::success;
    int reads = 0;

private:
    void waitWhileHeld()
    {
        if (!m_holding)
            return;
        ++m_waiting;
        m_released.acquire();
        --m_waiting;
    }

    std::atomic<bool> m_holding = false;
    std::atomic<int> m_waiting = 0;
    QSemaphore m_released;
    QMutex m_mutex;
    QHash<QPair<QString, QString>, QByteArray> m_items;
};

} // namespace lumvarde::test
