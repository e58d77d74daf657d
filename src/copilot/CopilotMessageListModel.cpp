#include "copilot/CopilotMessageListModel.h"

namespace lumvarde::copilot {

CopilotMessageListModel::CopilotMessageListModel(QObject *parent) : ui::RowListModel(parent) {}

int CopilotMessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant CopilotMessageListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CopilotMessage &message = m_messages.at(index.row());
    switch (role) {
    case IdRole:
        return message.id.toString(QUuid::WithoutBraces);
    case RoleRole:
        return CopilotMessage::roleText(message.role);
    case TextRole:
        return message.text;
    case ProviderRole:
        return message.provider.value_or(QString());
    case HasProviderRole:
        return message.provider.has_value();
    default:
        return {};
    }
}

QHash<int, QByteArray> CopilotMessageListModel::roleNames() const
{
    return {{IdRole, "id"},
            {RoleRole, "role"},
            {TextRole, "text"},
            {ProviderRole, "provider"},
            {HasProviderRole, "hasProvider"}};
}

void CopilotMessageListModel::append(const CopilotMessage &message)
{
    const int row = int(m_messages.size());
    beginInsertRows({}, row, row);
    m_messages.append(message);
    endInsertRows();
    Q_EMIT countChanged();
}

bool CopilotMessageListModel::remove(const QUuid &id)
{
    bool removed = false;
    for (qsizetype row = m_messages.size() - 1; row >= 0; --row) {
        if (m_messages.at(row).id != id)
            continue;
        beginRemoveRows({}, int(row), int(row));
        m_messages.removeAt(row);
        endRemoveRows();
        removed = true;
    }
    if (removed)
        Q_EMIT countChanged();
    return removed;
}

} // namespace lumvarde::copilot
