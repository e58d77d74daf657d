#include "pipeline/EngineClientPipelineSteps.h"

#include "execution/Job.h"
#include "execution/requests/CleanTranscriptRequest.h"
#include "execution/requests/CutDecisionRequest.h"
#include "execution/requests/PackTranscriptsRequest.h"
#include "execution/requests/TranscribeRequest.h"

namespace lumvarde::pipeline {

std::shared_ptr<execution::Job>
EngineClientPipelineSteps::transcribe(const QString &source, const QString &out,
                                      const support::CancellationToken &cancel)
{
    return m_engine.start(execution::requests::TranscribeRequest{source, out, std::nullopt, std::nullopt}.request(), cancel);
}

std::shared_ptr<execution::Job>
EngineClientPipelineSteps::cleanTranscript(const QString &transcript, const QString &out,
                                           const support::CancellationToken &cancel)
{
    return m_engine.start(execution::requests::CleanTranscriptRequest{transcript, out}.request(), cancel);
}

std::shared_ptr<execution::Job>
EngineClientPipelineSteps::packTranscripts(const QString &editDir, const support::CancellationToken &cancel)
{
    return m_engine.start(execution::requests::PackTranscriptsRequest{editDir, std::nullopt, std::nullopt}.request(), cancel);
}

std::shared_ptr<execution::Job>
EngineClientPipelineSteps::cutDecision(const QString &editDir, const QString &source,
                                       const execution::EngineClient::CutGrade &grade,
                                       const support::CancellationToken &cancel)
{
    return m_engine.start(execution::requests::CutDecisionRequest::proposal(editDir, source, grade).request(),
                          cancel);
}

} // namespace lumvarde::pipeline
