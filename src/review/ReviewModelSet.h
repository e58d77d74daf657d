#pragma once

#include "assistant/PublishCopyRoute.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {
class EnhanceModel;
namespace copilot {
class CopilotModel;
}
namespace cut {
class AnomalyJudgeModel;
class AnomalyRowModel;
class ContentProfileModel;
class CutGradeModel;
class ForceCutModel;
class KeepMoreModel;
} // namespace cut
namespace project {
class CutDocument;
class RedactionWarningLedger;
} // namespace project
namespace publish {
class PublishModel;
class YouTubeAssetsModel;
} // namespace publish
} // namespace lumvarde

namespace lumvarde::review {

struct AutoCutModels;

struct ReviewSessionInputs;

// The per-project models a review builds beside the automatic cut's own (approve, pause map,
// judge, export): the content profile, the anomaly rows and their judge, the cut level,
// keep-more, force-cut, the redaction-warning ledger, the enhancement, the publishing copy, the
// upload and the Copilot. All are children of the given parent, registered with the job registry
// and wired to one another as the review uses them: the ones after the approval ask the approve
// model, and a youtube.md just written goes to the upload form.
struct ReviewModelSet
{
    cut::ContentProfileModel *contentProfile = nullptr;
    cut::AnomalyRowModel *anomalies = nullptr;
    cut::AnomalyJudgeModel *anomalyJudge = nullptr;
    cut::CutGradeModel *cutGrade = nullptr;
    cut::KeepMoreModel *keepMore = nullptr;
    cut::ForceCutModel *forceCut = nullptr;
    project::RedactionWarningLedger *redactionWarnings = nullptr;
    EnhanceModel *enhance = nullptr;
    QPointer<publish::YouTubeAssetsModel> youtubeAssets;
    QPointer<publish::PublishModel> publish;
    QPointer<copilot::CopilotModel> copilot;

    // What the session already holds when it builds the set.
    struct Shared
    {
        const AutoCutModels &cutModels;
        std::shared_ptr<project::CutDocument> cut;
        std::function<assistant::PublishCopyRoute()> copyRoute;
        QString repoPath;
        std::optional<QString> seriesURL;
    };

    // Takes the fallbacks and the keyring from `inputs`.
    [[nodiscard]] static ReviewModelSet build(ReviewSessionInputs &inputs, const Shared &shared,
                                              QObject *parent);
};

} // namespace lumvarde::review
