#include "project/EDLWriteGate.h"

#include "support/Paths.h"

namespace lumvarde {

QVariantMap EDLWriteGateClaims::byEditDirValue() const
{
    QVariantMap map;
    for (auto it = m_byEditDir.cbegin(); it != m_byEditDir.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

void EDLWriteGateClaims::set(const QString &key, const QUuid &runId)
{
    {
        const QMutexLocker lock(&m_mutex);
        if (const auto it = m_byEditDir.constFind(key); it != m_byEditDir.cend() && *it == runId)
            return;
        m_byEditDir.insert(key, runId);
    }
    Q_EMIT byEditDirChanged();
}

void EDLWriteGateClaims::remove(const QString &key)
{
    qsizetype removed = 0;
    {
        const QMutexLocker lock(&m_mutex);
        removed = m_byEditDir.remove(key);
    }
    if (removed > 0)
        Q_EMIT byEditDirChanged();
}

std::optional<QUuid> EDLWriteGateClaims::holder(const QString &key) const
{
    const QMutexLocker lock(&m_mutex);
    if (const auto it = m_byEditDir.constFind(key); it != m_byEditDir.cend())
        return *it;
    return std::nullopt;
}

EDLWriteGateClaims &EDLWriteGate::claims()
{
    static EDLWriteGateClaims instance;
    return instance;
}

QString EDLWriteGate::key(const QString &editDir)
{
    return paths::canonicalFolderPath(editDir);
}

QString EDLWriteGate::refusalText()
{
    //: A change to the cut waits while the automatic cut of this video writes it
    return tr("Waits until the automatic cut is done.");
}

void EDLWriteGate::claim(const QString &editDir, const QUuid &runId)
{
    claims().set(key(editDir), runId);
}

void EDLWriteGate::release(const QString &editDir, const QUuid &runId)
{
    const QString folder = key(editDir);
    const auto &table = claims().byEditDir();
    const auto it = table.constFind(folder);
    if (it == table.cend() || *it != runId)
        return;
    claims().remove(folder);
}

std::optional<QString> EDLWriteGate::refusal(const QString &editDir, const Owner &owner)
{
    const std::optional<QUuid> holder = claims().holder(key(editDir));
    if (!holder || owner == Owner::run(*holder))
        return std::nullopt;
    return refusalText();
}

} // namespace lumvarde
