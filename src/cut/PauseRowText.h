#pragma once

#include "cut/PauseMapModel.h"

#include "cut/RowBadge.h"

#include <QCoreApplication>
#include <QVariantMap>

#include <functional>

namespace lumvarde::cut {

// The texts of one pause row and of the content guard banner, shared by every surface that lists
// pauses. Stateless; callable from any thread.
class PauseRowText
{
    Q_DECLARE_TR_FUNCTIONS(PauseRowText)

public:
    using Badge = RowBadge;

    [[nodiscard]] static QString reasonLabel(project::Reason reason);
    [[nodiscard]] static Badge badgeStyle(const QString &visualClass);
    [[nodiscard]] static std::optional<QString> provenanceLabel(const std::optional<QString> &decidedBy);
    [[nodiscard]] static QString contentRiskText(const project::ContentRisk &risk);
    [[nodiscard]] static QString accessibilityLabel(const PauseMapModel::PauseRow &row);
    [[nodiscard]] static bool showsFrameStrip(const PauseMapModel::PauseRow &row);
    // Everything a row view binds to, by name.
    [[nodiscard]] static QVariantMap row(const PauseMapModel::PauseRow &row);

    // How many passages the engine kept and offers, and how many of them `cutsSpan` finds cut.
    [[nodiscard]] static QString
    bannerLabel(const project::RemovedWordsGuard &guard,
                const std::function<bool(const project::AutoKeptSpan &)> &cutsSpan = {});
    [[nodiscard]] static std::optional<QString> previewQuote(const project::AutoKeptSpan &span);
    // How many words an offered passage holds, as the banner says it.
    [[nodiscard]] static QString wordCount(qint64 count);
    // Each span with its times as id, and whether `cutsSpan` finds it cut.
    [[nodiscard]] static QVariantList
    bannerSpans(const project::RemovedWordsGuard &guard,
                const std::function<bool(const project::AutoKeptSpan &)> &cutsSpan = {});
};

} // namespace lumvarde::cut
