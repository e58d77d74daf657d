/*
 * Keeps the typed messages and the rows a view reads in step: a change goes into m_messages first
 * and then, turned into maps, into the base list.
 */
#include "copilot/CopilotMessageListModel.h"

using namespace Qt::StringLiterals;

namespace lumvarde::copilot {

CopilotMessageListModel::CopilotMessageListModel(QObject *parent)
    : ui::RecordListModel({u"id"_s, u"fromUser"_s, u"text"_s, u"provider"_s, u"hasProvider"_s}, u"id"_s,
                          parent)
{
}

// The keys must match the role names given to the constructor. A missing provider becomes an empty
// string, and only hasProvider tells that apart from an empty name.
QVariantMap CopilotMessageListModel::record(const CopilotMessage &message)
{
    return {
        {u"id"_s, message.id.toString(QUuid::WithoutBraces)},
        {u"fromUser"_s, message.role == CopilotMessage::Role::user},
        {u"text"_s, message.text},
        {u"provider"_s, message.provider.value_or(QString())},
        {u"hasProvider"_s, message.provider.has_value()},
    };
}

void CopilotMessageListModel::append(const CopilotMessage &message)
{
    m_messages.append(message);
    ui::RecordListModel::append(record(message));
}

bool CopilotMessageListModel::remove(const QUuid &id)
{
    // An unknown id removes nothing, so the rows are still right and are left alone.
    if (m_messages.removeIf([&id](const CopilotMessage &each) { return each.id == id; }) == 0)
        return false;
    QList<QVariantMap> rows;
    rows.reserve(m_messages.size());
    for (const CopilotMessage &message : std::as_const(m_messages))
        rows.append(record(message));
    // Announced as the rows that went, the others keep their places.
    setRecords(rows);
    return true;
}

} // namespace lumvarde::copilot

#include "moc_CopilotMessageListModel.cpp"
