#pragma once

#include <QString>

#include <optional>

namespace lumvarde::assistant {

// The readiness verdict of an assistant back end. needsLogin and needsInstall name the tool.
class BrainReadiness
{
public:
    enum class Kind { needsLogin, needsInstall, ready, needsKey, unreachable, unknown };

    [[nodiscard]] static BrainReadiness needsLogin(QString tool)
    {
        return {Kind::needsLogin, std::move(tool)};
    }
    [[nodiscard]] static BrainReadiness needsInstall(QString tool)
    {
        return {Kind::needsInstall, std::move(tool)};
    }
    [[nodiscard]] static BrainReadiness ready() { return {Kind::ready, {}}; }
    [[nodiscard]] static BrainReadiness needsKey() { return {Kind::needsKey, {}}; }
    [[nodiscard]] static BrainReadiness unreachable() { return {Kind::unreachable, {}}; }
    [[nodiscard]] static BrainReadiness unknown() { return {Kind::unknown, {}}; }

    BrainReadiness() = default;

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] bool isReady() const { return m_kind == Kind::ready; }
    // The tool's name for needsLogin and needsInstall, empty otherwise.
    [[nodiscard]] QString tool() const { return m_tool; }

    // The badge text of the state, never empty: "Ready", "Not signed in", …
    [[nodiscard]] QString badgeLabel() const;
    // The label of the button that fixes the state ("Sign in to Claude Code", "Install Codex", "Add API
    // key", "Check endpoint"); none for ready and unknown.
    [[nodiscard]] std::optional<QString> actionLabel() const;

    friend bool operator==(const BrainReadiness &, const BrainReadiness &) = default;

private:
    BrainReadiness(Kind kind, QString tool) : m_kind(kind), m_tool(std::move(tool)) {}

    Kind m_kind = Kind::unknown;
    QString m_tool;
};

} // namespace lumvarde::assistant
