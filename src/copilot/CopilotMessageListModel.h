#pragma once

#include "copilot/CopilotMessage.h"
#include "ui/RecordListModel.h"

#include <QList>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::copilot {

// The Copilot chat as a list a view shows: one row per message, in order. A message arriving is
// a row inserted at the end and a withdrawn one a row removed, so a view keeps its delegates and
// its scroll position while the conversation grows.
//
// Roles: id (text without braces), fromUser (false for an answer or a note), text, provider (empty for none),
// hasProvider. GUI thread only.
class CopilotMessageListModel : public lumvarde::ui::RecordListModel
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit CopilotMessageListModel(QObject *parent = nullptr);

    [[nodiscard]] const QList<CopilotMessage> &messages() const { return m_messages; }

    void append(const CopilotMessage &message);
    // Whether a message of that id was there.
    bool remove(const QUuid &id);

private:
    [[nodiscard]] static QVariantMap record(const CopilotMessage &message);

    QList<CopilotMessage> m_messages;
};

} // namespace lumvarde::copilot
