/*
 * Builds chat messages, giving each a fresh random id so that equal texts stay distinct.
 */
#include "copilot/CopilotMessage.h"

namespace lumvarde::copilot {

CopilotMessage CopilotMessage::make(Role role, QString text, std::optional<QString> provider)
{
    return CopilotMessage{QUuid::createUuid(), role, std::move(text), std::move(provider)};
}

} // namespace lumvarde::copilot
