#include "copilot/CopilotMessage.h"

using namespace Qt::StringLiterals;

namespace lumvarde::copilot {

CopilotMessage CopilotMessage::make(Role role, QString text, std::optional<QString> provider)
{
    return CopilotMessage{QUuid::createUuid(), role, std::move(text), std::move(provider)};
}

QString CopilotMessage::roleText(Role role)
{
    return role == Role::user ? u"user"_s : u"assistant"_s;
}

} // namespace lumvarde::copilot
