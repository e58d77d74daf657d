#pragma once

#include "execution/EngineClient.h"
#include "support/Cancellation.h"

#include <QString>

#include <memory>

namespace lumvarde::pipeline {

// What the proposal pipeline needs of the engine: four steps, each handed back as a started Job
// (or one that has already failed, when the step could not start). EngineClientPipelineSteps
// provides it in the application; tests drive the pipeline through scripted jobs.
//
// Each step takes the cancel handle of the run it belongs to and stops when it is cancelled.
// The caller keeps the returned job for as long as it awaits it or waits for its child to exit.
class PipelineStepLauncher
{
public:
    virtual ~PipelineStepLauncher() = default;

    // The transcription of `source` into `out`, with the engine's default model and language.
    [[nodiscard]] virtual std::shared_ptr<execution::Job>
    transcribe(const QString &source, const QString &out, const support::CancellationToken &cancel) = 0;
    // The cleaning of `transcript` into `out`.
    [[nodiscard]] virtual std::shared_ptr<execution::Job>
    cleanTranscript(const QString &transcript, const QString &out,
                    const support::CancellationToken &cancel) = 0;
    // The packing of the edit folder's transcripts, with the engine's default threshold and output.
    [[nodiscard]] virtual std::shared_ptr<execution::Job>
    packTranscripts(const QString &editDir, const support::CancellationToken &cancel) = 0;
    // The proposal's cut decision from the edit folder's cleaned transcript into its
    // edit.edl.json, at the cut level `grade`, with the source video.
    [[nodiscard]] virtual std::shared_ptr<execution::Job>
    cutDecision(const QString &editDir, const QString &source, const execution::EngineClient::CutGrade &grade,
                const support::CancellationToken &cancel) = 0;
};

} // namespace lumvarde::pipeline
