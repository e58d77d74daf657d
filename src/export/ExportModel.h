#pragma once

#include <QtQml/qqmlregistration.h>

#include "execution/EngineClient.h"
#include "execution/RunState.h"
#include "export/EnglishSubtitleAssistant.h"
#include "export/ExportChain.h"
#include "export/ExportRefusals.h"
#include "export/RecordedSource.h"
#include "pipeline/PipelineStage.h"
#include "project/ProjectState.h"
#include "project/SourceRelinkService.h"
#include "support/ActiveJobRegistry.h"
#include "support/EditFolder.h"
#include "support/ModelState.h"
#include "support/Property.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {

namespace pipeline {
class PipelineFactorStore;
}
namespace preferences {
class Settings;
}
namespace project {
class CutDocument;
class ProjectStore;
} // namespace project
struct ExportContext;
class ExportOutcome;

// Turns one project's approved cut into the delivery files of its edit folder: render.mp4 (with
// an optional music bed), an optional ProRes master.mov (or master.mov in place of an MP4 the
// engine refused for picture and sound out of sync), the captions final.srt and final.vtt, and
// optional English subtitles final.en.srt. Every output must be a new non-empty file written by
// its step; the cut must not change while the export runs (proved by its digest); outputs of a
// cut that changed are set aside under "previous." names so nobody uploads them. The last failed
// step is kept in the project sidecar as lastRenderError and cleared by a good MP4.
//
// exportCut() ends when the export has ended; its outcome is state() with warnings(); render() is
// the run of its chain of steps (export/steps/), which write the outcome the model shows. cancel() takes
// effect at once (state idle) while the stopped step's child may still be shutting down: hasRunningJob()
// stays true until it has exited. A result is applied only while the run's generation it started with is
// current. Properties notify only on a real change. GUI thread only.
class ExportModel : public QObject, public support::CancellableJobModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An ExportModel is built for a project's edit folder")
    Q_PROPERTY(StateKind stateKind READ stateKind NOTIFY stateChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY stateChanged)
    Q_PROPERTY(bool hasRunningJob READ hasRunningJob NOTIFY hasRunningJobChanged)
    // The chain of steps of the running export: its percent, message and job.
    Q_PROPERTY(lumvarde::execution::Run *render READ renderRun CONSTANT)
    Q_PROPERTY(QStringList warnings READ warnings NOTIFY warningsChanged)
    Q_PROPERTY(QString renderedMP4 READ renderedMP4Text NOTIFY renderedMP4Changed)
    Q_PROPERTY(QString musicWarning READ musicWarningText NOTIFY musicWarningChanged)
    Q_PROPERTY(QString translateWarning READ translateWarningText NOTIFY translateWarningChanged)
    Q_PROPERTY(QString translateRunNote READ translateRunNoteText NOTIFY translateRunNoteChanged)
    Q_PROPERTY(QString brollSummary READ brollSummaryValue NOTIFY brollSummaryChanged)

public:
    enum class StateKind {
        Failed,
        Idle,
        RenderingMP4,
        MixingMusic,
        RenderingMaster,
        ExportingCaptions,
        TranslatingCaptions,
        Done,
        NotApproved
    };
    Q_ENUM(StateKind)

    class State : public execution::RunState<StateKind>
    {
    public:
        using RunState::RunState;
        State() = default; // idle
        State(RunState state) : RunState(std::move(state)) {}

        // The five states in which a step runs.
        [[nodiscard]] bool isRunning() const;
    };

    using Clock = std::function<QDateTime()>;
    using Reloaded = std::function<QCoro::Task<>()>;
    using StageObserver = std::function<void(std::optional<pipeline::PipelineStage>)>;

    // What the model works with besides its engine; fixed for its life.
    struct Setup
    {
        // The edit folder whose cut is exported and which receives the delivery files.
        support::EditFolder folder;
        // The transcript given to the captions; without it the one the cut names is used.
        std::optional<QString> transcript;
        // Asked at the start of every export: whether the cut on disk carries an approval.
        std::function<bool()> isApproved;
        project::ProjectStore *projectStore = nullptr;
        pipeline::PipelineFactorStore *factors = nullptr;
        Clock now;
        // The registry to join; none joins no registry.
        support::ActiveJobRegistry *registry = nullptr;
        double pollInterval = 0.02;
        // The current identity of a source file; default reads it from the file system.
        project::SourceRelinkService::CurrentIdentity currentIdentity;
        // Whether the source file is there; default asks the file system.
        SourceExists sourceExists;
        // The assistant layer for the English subtitles; none means no assistant is set up.
        std::shared_ptr<EnglishSubtitleAssistant> subtitles;
    };

    ExportModel(execution::EngineClient engine, Setup setup, QObject *parent = nullptr);
    ~ExportModel() override;

    // Takes over the settings' choices of the automatic export: the music bed and the English
    // subtitles.
    void adoptAutoExportSettings(const preferences::Settings &settings);

    // Runs the export chain; ends when the export has ended. `includeMaster` also renders the
    // ProRes master. A call while a step runs returns at once and changes nothing.
    QCoro::Task<> exportCut(bool includeMaster);
    // The same from a view: starts it and returns.
    Q_INVOKABLE void startExport(bool includeMaster);
    Q_INVOKABLE void cancel() override;

    // Whether the export at work (or the last one) also renders the master.
    [[nodiscard]] bool includesMaster() const;
    // What a stop of the export at work, now, leaves for its project to tell: its steps done and
    // those left undone, by their stored names.
    [[nodiscard]] project::StoppedExport stopRecord(QDateTime at, project::StoppedExport::Cause cause) const;

    // The job-bearing model's side.
    [[nodiscard]] bool isRunning() const override;
    // From the start of an export until its last step has ended and its outcome is read back:
    // longer than isRunning(), whose state shows done before the folder is read again.
    [[nodiscard]] bool isAtWork() const;
    [[nodiscard]] bool hasRunningJob() const override;

    // --- Observable state ---
    [[nodiscard]] ExportChain *render() const { return m_chain; }
    [[nodiscard]] const State &state() const;
    [[nodiscard]] StateKind stateKind() const { return state().kind(); }
    [[nodiscard]] std::optional<QDateTime> failedAt() const { return m_failedAt; }
    [[nodiscard]] const std::optional<QString> &renderedMP4() const;
    [[nodiscard]] const QStringList &warnings() const;
    [[nodiscard]] const std::optional<QString> &musicWarning() const;
    [[nodiscard]] const std::optional<QString> &brollSummary() const;
    [[nodiscard]] bool brollHasDrops() const;
    [[nodiscard]] const std::optional<QString> &translateWarning() const;
    [[nodiscard]] const std::optional<QString> &translateRunNote() const;
    [[nodiscard]] const std::optional<QString> &enSrtURL() const;
    // The job of the running step, none between steps and after a cancel.
    [[nodiscard]] const std::shared_ptr<execution::Job> &activeJob() const;
    // The step a cancel stopped, until its child has exited.
    [[nodiscard]] const std::shared_ptr<execution::Job> &stoppingJob() const { return m_stoppingJob; }

    // Set by the owners.
    void setOnReloaded(Reloaded callback);
    void setOnRunningStageChanged(StageObserver observer);

    // --- English subtitles, for the export pane ---
    [[nodiscard]] bool translateIsOnDevice() const;
    [[nodiscard]] QString translateToggleLabel() const;
    // The destination to ask consent for when the switch is being turned on without it.
    [[nodiscard]] std::optional<assistant::AssistantDestination> translateConsentToAsk(bool turningOn) const;

    // QML-facing forms.
    [[nodiscard]] execution::Run *renderRun() const { return m_chain; }
    [[nodiscard]] QString renderedMP4Text() const { return renderedMP4().value_or(QString()); }
    [[nodiscard]] QString musicWarningText() const { return musicWarning().value_or(QString()); }
    [[nodiscard]] QString translateWarningText() const { return translateWarning().value_or(QString()); }
    [[nodiscard]] QString translateRunNoteText() const { return translateRunNote().value_or(QString()); }
    [[nodiscard]] QString brollSummaryValue() const { return brollSummary().value_or(QString()); }

Q_SIGNALS:
    void stateChanged();
    // isAtWork() changed.
    void atWorkChanged();
    void hasRunningJobChanged();
    void warningsChanged();
    void renderedMP4Changed();
    void optionsChanged();
    void musicWarningChanged();
    void translateWarningChanged();
    void translateRunNoteChanged();
    void enSrtChanged();
    void brollSummaryChanged();

private:
    // Shows the outcome's new state: when it failed, and whether a job now runs.
    void outcomeStateChanged();
    void setStoppingJob(std::shared_ptr<execution::Job> job);
    // What a cancel leaves: no step followed, the state idle, no stage.
    void settleCancel();

public:
    // --- Options of the next export; each change also tells optionsChanged ---
    LUMVARDE_PROPERTY(ExportModel, QString, loudnessProfile, setLoudnessProfile)
    LUMVARDE_PROPERTY(ExportModel, bool, musicBed, setMusicBed)
    LUMVARDE_PROPERTY(ExportModel, QString, musicMood, setMusicMood)
    LUMVARDE_PROPERTY(ExportModel, double, musicBedVolume, setMusicBedVolume)
    LUMVARDE_PROPERTY(ExportModel, bool, captionsPolish, setCaptionsPolish)
    LUMVARDE_PROPERTY(ExportModel, bool, captionsGlossary, setCaptionsGlossary)
    LUMVARDE_PROPERTY(ExportModel, bool, translateEnglish, setTranslateEnglish)

private:
    // What the steps write and the model shows.
    ExportOutcome *m_outcome;
    // What the steps share: the engine, the setup, the export at work.
    std::unique_ptr<ExportContext> m_context;
    // The steps, one after the other.
    ExportChain *m_chain;

    std::optional<QDateTime> m_failedAt;
    // Whether the state shown last was one in which a step runs.
    bool m_showedRunning = false;
    std::shared_ptr<execution::Job> m_stoppingJob;
};

} // namespace lumvarde
