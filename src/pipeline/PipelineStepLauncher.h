#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace lumvarde {

class Job;

// What the proposal pipeline needs of the engine: four steps, each handed back as a started Job
// (or one that has already failed, when the step could not start). The engine client provides
// it in the application; tests drive the pipeline through scripted jobs.
//
// The caller keeps the returned job for as long as it awaits it or waits for its child to exit.
class PipelineStepLauncher
{
public:
    virtual ~PipelineStepLauncher() = default;

    // helpers.transcribe of `source` into `out`, with the engine's default model and language.
    [[nodiscard]] virtual std::shared_ptr<Job> transcribe(const QString &source, const QString &out) = 0;
    // helpers.clean_transcript of `transcript` into `out`.
    [[nodiscard]] virtual std::shared_ptr<Job> cleanTranscript(const QString &transcript,
                                                               const QString &out) = 0;
    // helpers.pack_transcripts over the edit folder, with the engine's default threshold and output.
    [[nodiscard]] virtual std::shared_ptr<Job> packTranscripts(const QString &editDir) = 0;
    // Any engine module with an argument list of the caller's making, no extra environment and no
    // access paths.
    [[nodiscard]] virtual std::shared_ptr<Job> start(const QString &step, const QString &module,
                                                     const QStringList &arguments) = 0;
};

} // namespace lumvarde
