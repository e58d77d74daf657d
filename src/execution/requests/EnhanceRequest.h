#pragma once

#include "execution/EngineRequest.h"
#include "support/EditFolder.h"

#include <QString>

#include <optional>

namespace lumvarde::execution::requests {

// The enhanced video of an approved cut: the cut of `source` with the edit folder's cards and
// time-lapse, optional music and overlays, written to the folder's enhanced file. The engine works
// in the folder's "enhance-work" and reads the cards from its "cards".
struct EnhanceRequest
{
    QString source;
    QString edl;
    support::EditFolder folder;
    std::optional<QString> music;
    std::optional<QString> overlays;
    // The intro and outro cards of the cards folder.
    bool cards = false;
    std::optional<double> timelapseSpeed;
    std::optional<double> bedVolume;

    [[nodiscard]] EngineRequest request() const
    {
        using namespace Qt::StringLiterals;
        const QString dir = folder.path();
        QStringList arguments{u"--source"_s,    source,
                              u"--edl"_s,       edl,
                              u"--cards-dir"_s, dir + u"/cards"_s,
                              u"--work-dir"_s,  dir + u"/enhance-work"_s,
                              u"--out"_s,       folder.file(support::EditFile::enhanced)};
        if (music)
            arguments << u"--music"_s << *music;
        if (overlays)
            arguments << u"--overlays"_s << *overlays;
        if (cards)
            arguments << u"--intro-png"_s << u"intro.png"_s << u"--outro-png"_s << u"outro.png"_s;
        if (timelapseSpeed)
            arguments << u"--tl-speed"_s << numberArgument(*timelapseSpeed);
        if (bedVolume)
            arguments << u"--bed-volume"_s << numberArgument(*bedVolume);
        arguments << u"--require-approval"_s;
        return {EngineStep::enhance, arguments, {}, {}};
    }
};

} // namespace lumvarde::execution::requests
