#pragma once

#include "execution/EngineClient.h"
#include "execution/EngineRequest.h"
#include "support/EditFolder.h"
#include "support/TextTable.h"

#include <optional>

namespace lumvarde::execution::requests {

// How many anomalies the anomaly judge takes for noise: "low", "balanced" or "high".
enum class InterviewIntensity { low, balanced, high };
LUMVARDE_TEXT_TABLE(InterviewIntensity, {InterviewIntensity::low, "low"},
                    {InterviewIntensity::balanced, "balanced"}, {InterviewIntensity::high, "high"})

// The engine's cut decision: the cleaned transcript `transcript` into the cut `output`, at the
// cut level `grade`. The proposal, the automatic cut's re-run, the pause judge's pre-filter and
// every re-run of the review's steps start it through this one request.
struct CutDecisionRequest
{
    QString transcript;
    QString output;
    EngineClient::CutGrade grade = EngineClient::CutGrade::standard();
    // The source video.
    std::optional<QString> video;
    // Keep or cut decisions for single pauses (a JSON file).
    std::optional<QString> pauseMap;
    // Without one the engine keeps the profile the cut records.
    std::optional<EngineClient::ContentProfile> contentProfile;
    // Judge pauses by the picture too.
    bool pauseVision = false;
    // Trim the longest stretches of a screen demo, keeping this many.
    std::optional<qint64> keepDemoTrimMarathons;
    // Settle every anomaly now, with no cloud service and never during speech, at this intensity.
    std::optional<InterviewIntensity> anomalyJudge;

    // As the proposal runs it over an edit folder: from its cleaned transcript into its cut, with
    // the source video, the detected content profile and the screen's say on pauses.
    [[nodiscard]] static CutDecisionRequest proposal(const QString &editDir, const QString &source,
                                                     const EngineClient::CutGrade &grade)
    {
        const support::EditFolder folder(editDir);
        CutDecisionRequest request;
        request.transcript = folder.cleanTranscript();
        request.output = folder.cut();
        request.grade = grade;
        request.video = source;
        request.contentProfile = EngineClient::ContentProfile::Auto;
        request.pauseVision = true;
        return request;
    }

    [[nodiscard]] EngineRequest request() const
    {
        using namespace Qt::StringLiterals;
        QStringList arguments{transcript, u"-o"_s, output};
        arguments << grade.arguments();
        arguments << u"--cut-grade"_s << EngineClient::gradeName(grade);
        if (video)
            arguments << u"--video"_s << *video;
        if (pauseMap)
            arguments << u"--pause-map"_s << *pauseMap;
        if (contentProfile)
            arguments << u"--content-profile"_s << enums::ContentProfile::id(*contentProfile);
        if (pauseVision)
            arguments << u"--pause-vision"_s;
        if (keepDemoTrimMarathons)
            arguments << u"--keep-demo-trim-marathons"_s << QString::number(*keepDemoTrimMarathons);
        if (anomalyJudge) {
            arguments << u"--zero-cloud"_s << u"--anomaly-guard"_s << u"--anomaly-judge"_s
                      << u"--interview-intensity"_s << support::rawValue(*anomalyJudge);
        }
        return {EngineStep::cutDecision, arguments, {}, {}};
    }
};

} // namespace lumvarde::execution::requests
