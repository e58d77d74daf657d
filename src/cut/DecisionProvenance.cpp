/*
 * Shortens the stored name of whoever decided a cut to a label for display: three known names are
 * mapped directly, any other is reduced to its first piece.
 */
#include "cut/DecisionProvenance.h"

#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

std::optional<QString> decisionProvenanceLabel(const std::optional<QString> &decidedBy)
{
    if (!decidedBy || decidedBy->isEmpty())
        return std::nullopt;
    QString shortName;
    if (*decidedBy == u"mechanical"_s)
        shortName = u"rules"_s;
    else if (*decidedBy == u"claude-terminal"_s)
        shortName = u"claude"_s;
    else if (*decidedBy == u"app"_s)
        shortName = u"app"_s;
    else {
        static const QRegularExpression separators(u"[: ]"_s);
        // Empty pieces are skipped, so a leading separator does no harm: both "judge:a b" and ":
        // judge" give "· judge".
        const QStringList pieces = decidedBy->split(separators, Qt::SkipEmptyParts);
        // A text of separators only stays whole.
        shortName = pieces.isEmpty() ? *decidedBy : pieces.first();
    }
    return u"· "_s + shortName;
}

} // namespace lumvarde::cut
