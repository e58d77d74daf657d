#pragma once

#include "execution/EngineRequest.h"

#include <QString>

#include <optional>

namespace lumvarde::execution::requests {

// Mixes background music under the video `input` into `out`: a given music file, else a track of
// the mood, at the bed's volume (0-1) when one is given.
struct MusicBedRequest
{
    QString input;
    QString out;
    std::optional<QString> mood;
    // A music file of the user's; it wins over the mood.
    std::optional<QString> bed;
    std::optional<double> bedVolume;

    [[nodiscard]] EngineRequest request() const
    {
        using namespace Qt::StringLiterals;
        QStringList arguments{u"--in"_s, input, u"--out"_s, out};
        if (bed)
            arguments << u"--bed"_s << *bed;
        else if (mood)
            arguments << u"--mood"_s << *mood;
        if (bedVolume)
            arguments << u"--bed-volume"_s << numberArgument(*bedVolume);
        return {EngineStep::musicBed, arguments, {}, {}};
    }
};

} // namespace lumvarde::execution::requests
