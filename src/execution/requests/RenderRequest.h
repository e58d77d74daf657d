#pragma once

#include "execution/EngineRequest.h"

#include <QString>

#include <optional>

namespace lumvarde::execution::requests {

// One render of an approved cut: the delivery MP4 at a loudness profile, or the ProRes master.
// The engine checks the approval itself; `source` names the video the cut was made from when the
// cut's own reference is not to be trusted.
struct RenderRequest
{
    enum class Format { mp4, master };

    QString edl;
    QString out;
    Format format = Format::mp4;
    // The loudness target of an MP4 ("youtube", "podcast"); the master keeps the source's.
    QString loudnessProfile;
    std::optional<QString> source;

    [[nodiscard]] static RenderRequest mp4(QString edl, QString out, QString loudnessProfile,
                                           std::optional<QString> source)
    {
        return {std::move(edl), std::move(out), Format::mp4, std::move(loudnessProfile), std::move(source)};
    }
    [[nodiscard]] static RenderRequest master(QString edl, QString out, std::optional<QString> source)
    {
        return {std::move(edl), std::move(out), Format::master, {}, std::move(source)};
    }

    [[nodiscard]] EngineRequest request() const
    {
        using namespace Qt::StringLiterals;
        QStringList arguments{edl, u"-o"_s, out, u"--require-approval"_s};
        if (format == Format::master)
            arguments << u"--master"_s;
        else
            arguments << u"--crf"_s << u"14"_s << u"--loudness-profile"_s << loudnessProfile;
        if (source)
            arguments << u"--source"_s << *source;
        return {EngineStep::render, arguments, {}, {}};
    }
};

} // namespace lumvarde::execution::requests
