#pragma once

#include "cut/CutListBuilder.h"

#include <QString>
#include <QVariantMap>

namespace lumvarde::cut {

// What a row shows below its first line.
enum class CutListRowDetail { words, count, none };

// The texts of one cut list row.
namespace CutListRowTexts {
[[nodiscard]] CutListRowDetail detail(const CutList &list);
[[nodiscard]] QString lengthText(const CutListRow &row);
[[nodiscard]] QString riskNote(const CutListRow &row);
[[nodiscard]] QString jumpTooltip(const CutListRow &row);
[[nodiscard]] QString accessibilityTitle(const CutListRow &row);
[[nodiscard]] QString accessibilityValue(const CutListRow &row, CutListRowDetail detail);
// Everything the row view binds to.
[[nodiscard]] QVariantMap entry(const CutListRow &row, CutListRowDetail detail, bool isLast);
[[nodiscard]] QString reasonLabel(const CutListRow &row);
[[nodiscard]] QString wordCount(const CutListRow &row);
[[nodiscard]] QString hiddenNotice(const CutListRow &row);
[[nodiscard]] QString removedText(const CutListRow &row);
[[nodiscard]] QString beforeText(const CutListRow &row);
[[nodiscard]] QString afterText(const CutListRow &row);
[[nodiscard]] QString rangeText(const CutListRow &row);
} // namespace CutListRowTexts

} // namespace lumvarde::cut
