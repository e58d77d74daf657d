/*
 * Passes each step of the proposal pipeline on to the engine client and hands back the job the
 * client returns, unchanged. The methods are single calls on m_engine and keep nothing between
 * calls, so how a step is started and how it reports failure is settled in the client.
 */
#include "pipeline/PipelineStepLauncher.h"

#include "execution/Job.h"

namespace lumvarde::pipeline {

std::shared_ptr<execution::Job> EngineClientPipelineSteps::transcribe(const QString &source,
                                                                      const QString &out)
{
    return m_engine.transcribe(source, out);
}

std::shared_ptr<execution::Job> EngineClientPipelineSteps::cleanTranscript(const QString &transcript,
                                                                           const QString &out)
{
    return m_engine.cleanTranscript(transcript, out);
}

std::shared_ptr<execution::Job> EngineClientPipelineSteps::packTranscripts(const QString &editDir)
{
    return m_engine.packTranscripts(editDir);
}

std::shared_ptr<execution::Job>
EngineClientPipelineSteps::cutDecision(const QString &editDir, const QString &source,
                                       const execution::EngineClient::CutGrade &grade)
{
    return m_engine.cutDecision(editDir, source, grade);
}

} // namespace lumvarde::pipeline
