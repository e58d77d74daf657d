#include "pipeline/EngineClientPipelineSteps.h"

#include "execution/Job.h"

namespace lumvarde::pipeline {

std::shared_ptr<execution::Job>
EngineClientPipelineSteps::transcribe(const QString &source, const QString &out,
                                      const support::CancellationToken &cancel)
{
    return m_engine.transcribe(source, out, std::nullopt, std::nullopt, cancel);
}

std::shared_ptr<execution::Job>
EngineClientPipelineSteps::cleanTranscript(const QString &transcript, const QString &out,
                                           const support::CancellationToken &cancel)
{
    return m_engine.cleanTranscript(transcript, out, cancel);
}

std::shared_ptr<execution::Job>
EngineClientPipelineSteps::packTranscripts(const QString &editDir, const support::CancellationToken &cancel)
{
    return m_engine.packTranscripts(editDir, std::nullopt, std::nullopt, cancel);
}

std::shared_ptr<execution::Job>
EngineClientPipelineSteps::cutDecision(const QString &editDir, const QString &source,
                                       const execution::EngineClient::CutGrade &grade,
                                       const support::CancellationToken &cancel)
{
    return m_engine.cutDecision(editDir, source, grade, cancel);
}

} // namespace lumvarde::pipeline
