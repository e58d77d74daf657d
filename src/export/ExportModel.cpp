#include "export/ExportModel.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace lumvarde {

bool ExportModel::isSourceApprovalRefusal(const project::RenderErrorInfo &failure)
{
    if (failure.step != u"render"_s)
        return false;
    static const QRegularExpression lineBreaks(u"[\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}]"_s);
    const QStringList lines = failure.stderrTail.split(lineBreaks, Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return false;
    const QString last = lines.last().trimmed();
    return last.contains(u"is not the approved clip"_s) || last.contains(u"not the clip that was approved"_s);
}

} // namespace lumvarde
