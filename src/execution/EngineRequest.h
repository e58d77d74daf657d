#pragma once

#include "support/TextTable.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace lumvarde::execution {

// The engine's steps the application starts. Each is the engine module "helpers.<name>", and this
// table is the one place where those names are written: everything else names a step by its case.
enum class EngineStep {
    transcribe,
    cleanTranscript,
    packTranscripts,
    cutDecision,
    projectMd,
    approve,
    redact,
    render,
    musicBed,
    exportCaptions,
    translateCaptions,
    enhance,
    dictation,
    speechModel,
    thumbnail,
    thumbnailCompose,
    copyGen,
    youtubeAssets,
    youtubeUpload,
    agentCli,
};

LUMVARDE_TEXT_TABLE(EngineStep, {EngineStep::transcribe, "transcribe"},
                    {EngineStep::cleanTranscript, "clean_transcript"},
                    {EngineStep::packTranscripts, "pack_transcripts"},
                    {EngineStep::cutDecision, "cut_decision"}, {EngineStep::projectMd, "project_md"},
                    {EngineStep::approve, "approve"}, {EngineStep::redact, "redact"},
                    {EngineStep::render, "render"}, {EngineStep::musicBed, "music_bed"},
                    {EngineStep::exportCaptions, "export_captions"},
                    {EngineStep::translateCaptions, "translate_captions"}, {EngineStep::enhance, "enhance"},
                    {EngineStep::dictation, "dictation"}, {EngineStep::speechModel, "speech_model"},
                    {EngineStep::thumbnail, "thumbnail"}, {EngineStep::thumbnailCompose, "thumbnail_compose"},
                    {EngineStep::copyGen, "copy_gen"}, {EngineStep::youtubeAssets, "youtube_assets"},
                    {EngineStep::youtubeUpload, "youtube_upload"}, {EngineStep::agentCli, "agent_cli"})

// The step's name as jobs and progress lines carry it: "cut_decision".
[[nodiscard]] QString stepName(EngineStep step);
// The module the engine runs for the step: "helpers.cut_decision".
[[nodiscard]] QString engineModule(EngineStep step);
// A number as the engine reads it: the shortest decimal that reads back as the same value,
// whole numbers with one decimal (3 → "3.0").
[[nodiscard]] QString numberArgument(double value);

// One request to the engine, as the catalogue of requests (execution/requests/) builds it from
// typed values: which step, its command line after the module, the paths it needs file-access
// grants for, its extra environment, and the name its job goes by when that is not the step's
// own (one of a step's sub-commands: "youtube_check").
struct EngineRequest
{
    EngineStep step = EngineStep::transcribe;
    QStringList arguments;
    QStringList accessPaths;
    QMap<QString, QString> environment;
    QString jobName{};

    [[nodiscard]] QString stepName() const { return execution::stepName(step); }
    [[nodiscard]] QString jobStep() const { return jobName.isEmpty() ? stepName() : jobName; }
    [[nodiscard]] QString module() const { return engineModule(step); }
    friend bool operator==(const EngineRequest &, const EngineRequest &) = default;
};

} // namespace lumvarde::execution
