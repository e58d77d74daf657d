#pragma once

#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "execution/Job.h"
#include "export/ExportModel.h"
#include "support/EditFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {

class ExportOutcome;

// The choices an export is made with, taken from its model when it starts.
struct ExportOptions
{
    QString loudnessProfile;
    bool musicBed = false;
    QString musicMood;
    double musicBedVolume = 0;
    bool captionsPolish = false;
    bool captionsGlossary = false;
    bool translateEnglish = false;
};

// How the step at work is getting on, for the progress row: when it began, when the engine last
// spoke and last moved its percentage, the percentage shown, and whether it sends heartbeats.
struct ExportStepWatch
{
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> lastEventAt;
    std::optional<QDateTime> pctUpdatedAt;
    bool heartbeatSeen = false;
    double shownPct = 0;
    // The kept length of the cut being exported, the base of the time estimate.
    std::optional<double> keptDurationSeconds;
};

// What the steps of an export share: what they are given (the engine, the edit folder and the
// model's setup, the choices of this export, what was read before the first step) and what one
// step hands on to those after it. The steps write what the user sees to `outcome`. Owned by the
// model; refreshed at the start of every export. GUI thread only.
struct ExportContext
{
    Q_DECLARE_TR_FUNCTIONS(lumvarde::ExportModel)

public:
    ExportContext(execution::EngineClient engine, ExportModel::Setup setup, ExportOutcome &outcome)
        : engine(std::move(engine)), setup(std::move(setup)), outcome(outcome)
    {
    }

    // --- Fixed for the model's life ---
    execution::EngineClient engine;
    ExportModel::Setup setup;
    ExportOutcome &outcome;
    // Awaited after the export has written its outcome to the folder.
    ExportModel::Reloaded onReloaded;
    // Told the pipeline stage the export runs, none once it has ended.
    ExportModel::StageObserver onRunningStageChanged;
    // The model's own note that the export began or ended its work, after the observer above.
    std::function<void()> onAtWorkChanged;
    // Whether an export is at work, from its start until its last step has ended.
    bool atWork = false;
    // The owner of the folder's cut, taken at the first export: the export reads the cut it
    // renders, and checks it stayed the same, only through it.
    std::shared_ptr<project::CutDocument> cut;
    ExportStepWatch watch;

    // --- Of the export at work ---
    ExportOptions options;
    bool includeMaster = false;
    // The source video given to the renders; none lets the cut name it.
    std::optional<QString> source;
    // The revision of the cut the export started from; none when it could not be read.
    std::optional<QString> startDigest;
    // render.mp4 as it was before the export, so only a new file counts as delivered.
    std::optional<execution::Job::FileStamp> renderStamp;

    // --- Handed on from step to step ---
    // The delivered video: the MP4, or the master in its place.
    std::optional<QString> delivered;
    // The MP4's refusal, when the master is rendered in its place.
    std::optional<execution::EngineError> fallbackFailure;
    // The transcript the captions were made from.
    std::optional<QString> captionsTranscript;

    // Clears what an earlier export handed on; the given parts stay.
    void beginExport(ExportOptions options, bool includeMaster);

    void tellStage(std::optional<pipeline::PipelineStage> stage);

    [[nodiscard]] QString editFile(support::EditFile file) const;
    [[nodiscard]] QString editFile(const QString &name) const;
    [[nodiscard]] QDateTime now() const;

    // Reads the cut on disk again through the folder's owner; its revision, none while it holds
    // no readable file.
    [[nodiscard]] static QCoro::Task<std::optional<QString>>
    rereadCut(std::shared_ptr<project::CutDocument> cut);

    // The job's warnings, each under the label of its step, join the export's.
    void collectWarnings(const execution::Job &job);
    // An older render.mp4 is renamed render.previous.mp4 (with a warning saying so) so nobody
    // uploads the video of an earlier cut.
    void setAsidePreviousMP4();
    // The same for every delivery file of the export, the master too when it was asked for.
    void setAsideExportOutputs(bool includesMaster);
};

} // namespace lumvarde
