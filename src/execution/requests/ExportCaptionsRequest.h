#pragma once

#include "execution/EngineRequest.h"

#include <QString>

#include <optional>

namespace lumvarde::execution::requests {

// The captions of a cut, as SRT and VTT beside each other at `outBase` (".srt" and ".vtt" are
// added), made from `transcript` when given, else from the transcript the cut names; `polish`
// tidies the lines and `glossary` keeps the project's spellings.
struct ExportCaptionsRequest
{
    QString edl;
    std::optional<QString> transcript;
    QString outBase;
    bool polish = false;
    bool glossary = false;

    [[nodiscard]] EngineRequest request() const
    {
        using namespace Qt::StringLiterals;
        QStringList arguments{edl};
        if (transcript)
            arguments << u"--transcript"_s << *transcript;
        arguments << u"--format"_s << u"both"_s << u"-o"_s << outBase;
        if (polish)
            arguments << u"--polish"_s;
        if (glossary)
            arguments << u"--glossary"_s;
        return {EngineStep::exportCaptions, arguments, {}, {}};
    }
};

} // namespace lumvarde::execution::requests
