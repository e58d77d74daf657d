#pragma once

#include "execution/EngineRequest.h"
#include "support/TextTable.h"

#include <optional>

namespace lumvarde::execution::requests {

// What an assistant's command-line tool asks of the engine: to show a cut, or to check a render.
enum class AgentCliVerb { getEdl, qa };
LUMVARDE_TEXT_TABLE(AgentCliVerb, {AgentCliVerb::getEdl, "get-edl"}, {AgentCliVerb::qa, "qa"})

// How much of the cut is shown; a check only ever gives the summary.
enum class AgentCliMode { summary, full };
LUMVARDE_TEXT_TABLE(AgentCliMode, {AgentCliMode::summary, "summary"}, {AgentCliMode::full, "full"})

// One call of the assistant's tool. Every verb names the cut `edl`; a check also names the
// rendered `video` and may name where its report and silences go and ask for a contact sheet.
// The tool the assistant runs is a script that forwards its own command line this way.
struct AgentCliRequest
{
    AgentCliVerb verb = AgentCliVerb::getEdl;
    QString edl;
    std::optional<AgentCliMode> mode;
    std::optional<QString> video;
    std::optional<QString> out;
    std::optional<QString> silences;
    bool contactSheet = false;

    [[nodiscard]] EngineRequest request() const
    {
        using namespace Qt::StringLiterals;
        QStringList arguments{support::rawValue(verb)};
        if (video)
            arguments << *video;
        arguments << u"--edl"_s << edl;
        if (out)
            arguments << u"--out"_s << *out;
        if (silences)
            arguments << u"--silences"_s << *silences;
        if (mode)
            arguments << u"--mode"_s << support::rawValue(*mode);
        if (contactSheet)
            arguments << u"--contact-sheet"_s;
        return {EngineStep::agentCli, arguments, {}, {}};
    }
};

} // namespace lumvarde::execution::requests
