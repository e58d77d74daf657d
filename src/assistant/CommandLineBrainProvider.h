#pragma once

#include "assistant/CopyingBrainProvider.h"

#include <QString>

namespace lumvarde::assistant {

// What every command-line back end is started with: its time limits and the language it answers in.
struct CommandLineOptions
{
    double timeoutSeconds = 90;
    double graceSeconds = 3;
    QString outputLanguage = QStringLiteral("de");
};

// A back end that runs the command-line tool of a cloud provider named after the tool: the name is
// both where its requests go (the consent destination) and who receives what leaves this computer.
template <typename Adapter> class CommandLineBrainProvider : public CopyingBrainProvider<Adapter>
{
public:
    [[nodiscard]] AssistantDestination consentDestination() const override { return {m_tool, m_tool}; }
    [[nodiscard]] BrainEgress egress() const override { return BrainEgress::cloud(m_tool); }

protected:
    explicit CommandLineBrainProvider(QString tool) : m_tool(std::move(tool)) {}

private:
    QString m_tool;
};

} // namespace lumvarde::assistant
