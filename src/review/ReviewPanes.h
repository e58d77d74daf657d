#pragma once

#include <QCoreApplication>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace lumvarde::review {

// The step that holds the cut file's writer lease. While one of them rewrites it, every other
// control that writes the cut is held, since the finished rewrite would overwrite what it wrote.
// `pauseToggle` and `anomalyToggle` are one switch of a row being written; `other` is any further
// step (the pause judge, the approval, another surface): it holds every editing pane.
enum class CutWriter {
    none,
    contentProfile,
    cutGrade,
    keepMore,
    anomalyJudge,
    forceCut,
    pauseToggle,
    anomalyToggle,
    other
};

// The editing panes of the review, each enabled or held by ReviewPanes::enabled().
enum class ReviewPane {
    contentProfile,
    cutGrade,
    keepMore,
    pauses,
    anomalies,
    forceCut,
    exportPane,
    enhance,
    publish
};

struct ReviewPanes
{
    Q_DECLARE_TR_FUNCTIONS(ReviewPanes)

public:
    // A running automatic cut holds every pane. A running cut writer holds the panes that write
    // the cut, except its own (which shows its run and its cancel button).
    [[nodiscard]] static bool enabled(ReviewPane pane, CutWriter running, bool autoCutActive);
    [[nodiscard]] static std::optional<ReviewPane> fromName(const QString &name);
    // Every pane's name to whether it takes input.
    [[nodiscard]] static QVariantMap enabledByName(CutWriter running, bool autoCutActive);
    // Why panes are held, for the line above them; empty when nothing is held. `stepName` names
    // an `other` step.
    [[nodiscard]] static QString heldText(CutWriter running, bool autoCutActive,
                                          const QString &stepName = {});
    // The writer of a step that holds the cut, by the step's id.
    [[nodiscard]] static CutWriter writerOf(const QString &stepId);
};

} // namespace lumvarde::review
