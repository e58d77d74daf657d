#pragma once

#include "pipeline/PipelineStepLauncher.h"

namespace lumvarde::pipeline {

// The proposal's steps as the engine client runs them.
class EngineClientPipelineSteps : public PipelineStepLauncher
{
public:
    explicit EngineClientPipelineSteps(execution::EngineClient engine) : m_engine(std::move(engine)) {}

    [[nodiscard]] std::shared_ptr<execution::Job>
    transcribe(const QString &source, const QString &out, const support::CancellationToken &cancel) override;
    [[nodiscard]] std::shared_ptr<execution::Job>
    cleanTranscript(const QString &transcript, const QString &out,
                    const support::CancellationToken &cancel) override;
    [[nodiscard]] std::shared_ptr<execution::Job>
    packTranscripts(const QString &editDir, const support::CancellationToken &cancel) override;
    [[nodiscard]] std::shared_ptr<execution::Job>
    cutDecision(const QString &editDir, const QString &source, const execution::EngineClient::CutGrade &grade,
                const support::CancellationToken &cancel) override;

    [[nodiscard]] const execution::EngineClient &engine() const { return m_engine; }

private:
    execution::EngineClient m_engine;
};

} // namespace lumvarde::pipeline
