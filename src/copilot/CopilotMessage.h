#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace lumvarde::copilot {

// One message of the Copilot chat. Notes the model adds itself are assistant messages without a
// provider.
struct CopilotMessage
{
    enum class Role { user, assistant };

    QUuid id;
    Role role = Role::user;
    // For an answer: the answer without its proposal block.
    QString text;
    // For an answer: the display name of the assistant that answered.
    std::optional<QString> provider;

    [[nodiscard]] static CopilotMessage make(Role role, QString text, std::optional<QString> provider = {});

    friend bool operator==(const CopilotMessage &, const CopilotMessage &) = default;
};

} // namespace lumvarde::copilot
