#pragma once

#include "execution/EngineNotice.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

namespace lumvarde {
namespace autocut {
class AutoCutCoordinator;
class VisionJudge;
} // namespace autocut
namespace cut {
class AnomalyJudgeModel;
class ContentProfileModel;
class CutGradeModel;
class ForceCutModel;
class JudgeModel;
class KeepMoreModel;
} // namespace cut
} // namespace lumvarde

namespace lumvarde::review {

// The engine notices a review holds: those of its six notice-bearing models (cut level,
// keep-more, force-cut, content profile, pause judge, anomaly judge) and of the project's
// automatic-cut coordinator, merged the way the warnings section, the approval gate and the
// automatic cut read them. Says when the merged warning texts change, and makes the six models
// forget their sticky warnings together. GUI thread only.
class ReviewNotices : public QObject
{
    Q_OBJECT

public:
    struct Sources
    {
        QPointer<cut::CutGradeModel> cutGrade;
        QPointer<cut::KeepMoreModel> keepMore;
        QPointer<cut::ForceCutModel> forceCut;
        QPointer<cut::ContentProfileModel> contentProfile;
        // The pause judge as the automatic cut knows it, and the model behind it; either may be
        // absent.
        QPointer<autocut::VisionJudge> judge;
        QPointer<cut::JudgeModel> judgeModel;
        QPointer<cut::AnomalyJudgeModel> anomalyJudge;
        // The coordinator of the project's automatic cut, asked at the moment of use; none
        // without a run.
        std::function<autocut::AutoCutCoordinator *()> coordinator;
        // The notices of the cut-decision run of the project's automatic cut, if any.
        std::optional<execution::EngineRunNotices> proposeRun;
    };

    explicit ReviewNotices(Sources sources, QObject *parent = nullptr);

    // The sticky notices of the coordinator and of the six models, repeats dropped.
    [[nodiscard]] QList<execution::EngineNotice> heldStickyNotices() const;
    // Their texts, merged.
    [[nodiscard]] QStringList heldEngineWarnings() const;
    // The six models' sticky texts, merged.
    [[nodiscard]] QStringList surfacesWarnings() const;
    [[nodiscard]] std::optional<execution::EngineRunNotices> surfacesLatestRun() const;
    // The latest of the cut-decision run, the coordinator's gate runs and the models' runs.
    [[nodiscard]] std::optional<execution::EngineRunNotices> latestRun() const;
    [[nodiscard]] autocut::AutoCutCoordinator *coordinator() const;
    // The six models forget their sticky warnings.
    void clearWarnings();

Q_SIGNALS:
    // The merged warning texts changed.
    void warningsChanged();

private:
    void noticesMayHaveChanged();

    Sources m_sources;
    QStringList m_lastWarnings;
};

} // namespace lumvarde::review
