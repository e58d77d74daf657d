#pragma once

#include "cut/CutListBuilder.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace lumvarde::cut {

namespace rowdetail {

Q_NAMESPACE
QML_NAMED_ELEMENT(CutListRowDetail)

// What a row shows below its first line: the removed words, their count, or nothing.
enum class CutListRowDetail { Words, Count, None };
Q_ENUM_NS(CutListRowDetail)

} // namespace rowdetail

using CutListRowDetail = rowdetail::CutListRowDetail;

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
