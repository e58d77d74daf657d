#pragma once

#include "execution/EngineRequest.h"

#include <QList>
#include <QPair>

#include <optional>

namespace lumvarde::execution::requests {

// Removes the ranges (start, end in seconds) from the cut `edl`, rewriting it, or writing the
// result to `output`.
struct RedactRequest
{
    QString edl;
    QList<QPair<double, double>> forceCuts;
    std::optional<QString> video;
    std::optional<QString> output;

    [[nodiscard]] EngineRequest request() const
    {
        using namespace Qt::StringLiterals;
        QStringList arguments{u"apply"_s, u"--edl"_s, edl};
        for (const auto &range : forceCuts)
            arguments << u"--force-cut"_s << numberArgument(range.first) << numberArgument(range.second);
        if (video)
            arguments << u"--video"_s << *video;
        if (output)
            arguments << u"-o"_s << *output;
        return {EngineStep::redact, arguments, {}, {}};
    }
};

} // namespace lumvarde::execution::requests
