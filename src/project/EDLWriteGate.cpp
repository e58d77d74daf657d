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
    if (const auto it = m_byEditDir.constFind(key); it != m_byEditDir.cend() && *it == runId)
        return;
    m_byEditDir.insert(key, runId);
    Q_EMIT byEditDirChanged();
}

void EDLWriteGateClaims::remove(const QString &key)
{
    if (m_byEditDir.remove(key) > 0)
        Q_EMIT byEditDirChanged();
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
    const auto &table = claims().byEditDir();
    const auto it = table.constFind(key(editDir));
    if (it == table.cend())
        return std::nullopt;
    if (owner == Owner::run(*it))
        return std::nullopt;
    return refusalText();
}

} // namespace lumvarde
