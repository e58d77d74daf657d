#pragma once

#include <QtQml/qqmlregistration.h>

#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "execution/Job.h"
#include "export/EnglishSubtitleAssistant.h"
#include "export/ModelState.h"
#include "pipeline/PipelinePhaseRow.h"
#include "pipeline/PipelineStage.h"
#include "project/ProjectState.h"
#include "project/SourceRelinkService.h"
#include "support/ActiveJobRegistry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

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
struct EDL;
class ProjectStore;
} // namespace project

// The digest that proves a file unchanged: SHA-256 of its bytes as 64 lower-case hexadecimal
// characters, or none when the file cannot be read.
namespace EDLFingerprint {
[[nodiscard]] std::optional<QString> sha256(const QString &path);
// The same, read on the export's worker so the GUI thread never waits on the disk.
[[nodiscard]] QFuture<std::optional<QString>> sha256OffThread(QString path);
} // namespace EDLFingerprint

// The export's worker for its small reads of the edit folder; it runs them one at a time.
[[nodiscard]] QThreadPool *exportFileWorkerPool();

// What the edit folder's sidecar says of the source before an export or an enhance: the source
// it records (none without a sidecar of that folder), and whether the file there is known to be
// another one than the recorded. Read on the export's worker; `currentIdentity` must be callable
// from any thread.
struct RecordedSourceCheck
{
    std::optional<QString> source;
    bool otherFile = false;
    // No file lies at the recorded path: renamed, moved or deleted since the review looked.
    bool missing = false;
};
// Whether a file lies at a path; callable from any thread.
using SourceExists = std::function<bool(const QString &path)>;
[[nodiscard]] QFuture<RecordedSourceCheck>
checkRecordedSource(QString editDir, project::SourceRelinkService::CurrentIdentity currentIdentity);
// The same on the calling thread, for work already on a worker.
[[nodiscard]] RecordedSourceCheck
checkRecordedSourceNow(const QString &editDir,
                       const project::SourceRelinkService::CurrentIdentity &currentIdentity,
                       const SourceExists &sourceExists = {});
// The refusal of a start whose source is gone, shared by export and enhance.
[[nodiscard]] QString missingSourceRefusalText();

// Turns one project's approved cut into the delivery files of its edit folder: render.mp4 (with
// an optional music bed), an optional ProRes master.mov (or master.mov in place of an MP4 the
// engine refused for picture and sound out of sync), the captions final.srt and final.vtt, and
// optional English subtitles final.en.srt. Every output must be a new non-empty file written by
// its step; the cut must not change while the export runs (proved by its digest); outputs of a
// cut that changed are set aside under "previous." names so nobody uploads them. The last failed
// step is kept in the project sidecar as lastRenderError and cleared by a good MP4.
//
// exportCut() ends when the export has ended; its outcome is state() with warnings(). cancel()
// takes effect at once (state idle) while the stopped step's child may still be shutting down:
// hasRunningJob() stays true until it has exited. A result is applied only while the run token
// its run started with is current. Properties notify only on a real change. GUI thread only.
class ExportModel : public QObject, public support::CancellableJobModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An ExportModel is built for a project's edit folder")
    Q_PROPERTY(StateKind stateKind READ stateKind NOTIFY stateChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY stateChanged)
    Q_PROPERTY(bool hasRunningJob READ hasRunningJob NOTIFY hasRunningJobChanged)
    Q_PROPERTY(double pct READ pct NOTIFY pctChanged)
    Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)
    Q_PROPERTY(QStringList warnings READ warnings NOTIFY warningsChanged)
    Q_PROPERTY(QString renderedMP4 READ renderedMP4Text NOTIFY renderedMP4Changed)
    Q_PROPERTY(QString loudnessProfile READ loudnessProfile WRITE setLoudnessProfile NOTIFY optionsChanged)
    Q_PROPERTY(bool musicBed READ musicBed WRITE setMusicBed NOTIFY optionsChanged)
    Q_PROPERTY(QString musicMood READ musicMood WRITE setMusicMood NOTIFY optionsChanged)
    Q_PROPERTY(double musicBedVolume READ musicBedVolume WRITE setMusicBedVolume NOTIFY optionsChanged)
    Q_PROPERTY(bool captionsPolish READ captionsPolish WRITE setCaptionsPolish NOTIFY optionsChanged)
    Q_PROPERTY(bool captionsGlossary READ captionsGlossary WRITE setCaptionsGlossary NOTIFY optionsChanged)
    Q_PROPERTY(bool translateEnglish READ translateEnglish WRITE setTranslateEnglish NOTIFY optionsChanged)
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

    class State : public RunState<StateKind>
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
        QString edlPath;
        QString editDir;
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

    // The progress row of the running step at `now`, or none while nothing runs.
    [[nodiscard]] std::optional<pipeline::PipelinePhaseRow::Running> renderStatus(const QDateTime &now) const;

    // The job-bearing model's side.
    [[nodiscard]] bool isRunning() const override { return m_state.isRunning(); }
    [[nodiscard]] bool hasRunningJob() const override;

    // --- Observable state ---
    [[nodiscard]] const State &state() const { return m_state; }
    [[nodiscard]] StateKind stateKind() const { return m_state.kind(); }
    [[nodiscard]] std::optional<QDateTime> failedAt() const { return m_failedAt; }
    [[nodiscard]] double pct() const { return m_pct; }
    [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
    [[nodiscard]] const std::optional<QString> &renderedMP4() const { return m_renderedMP4; }
    [[nodiscard]] const QStringList &warnings() const { return m_warnings; }
    [[nodiscard]] const std::optional<QString> &musicWarning() const { return m_musicWarning; }
    [[nodiscard]] const std::optional<QString> &brollSummary() const { return m_brollSummary; }
    [[nodiscard]] bool brollHasDrops() const { return m_brollHasDrops; }
    [[nodiscard]] const std::optional<QString> &translateWarning() const { return m_translateWarning; }
    [[nodiscard]] const std::optional<QString> &translateRunNote() const { return m_translateRunNote; }
    [[nodiscard]] const std::optional<QString> &enSrtURL() const { return m_enSrt; }
    [[nodiscard]] bool translateRunning() const { return m_translateCancel.has_value(); }
    [[nodiscard]] const std::shared_ptr<execution::Job> &activeJob() const { return m_activeJob; }
    [[nodiscard]] const std::shared_ptr<execution::Job> &stoppingJob() const { return m_stoppingJob; }
    [[nodiscard]] quint64 runToken() const { return m_runToken; }
    [[nodiscard]] std::optional<QDateTime> stepStartedAt() const { return m_stepStartedAt; }
    [[nodiscard]] std::optional<QDateTime> stepLastEventAt() const { return m_stepLastEventAt; }
    [[nodiscard]] std::optional<QDateTime> stepPctUpdatedAt() const { return m_stepPctUpdatedAt; }
    [[nodiscard]] bool stepHeartbeatSeen() const { return m_stepHeartbeatSeen; }
    [[nodiscard]] std::optional<double> keptDurationSeconds() const { return m_keptDurationSeconds; }

    // --- Options ---
    [[nodiscard]] QString loudnessProfile() const { return m_loudnessProfile; }
    void setLoudnessProfile(const QString &profile);
    [[nodiscard]] bool musicBed() const { return m_musicBed; }
    void setMusicBed(bool on);
    [[nodiscard]] QString musicMood() const { return m_musicMood; }
    void setMusicMood(const QString &mood);
    [[nodiscard]] double musicBedVolume() const { return m_musicBedVolume; }
    void setMusicBedVolume(double volume);
    [[nodiscard]] bool captionsPolish() const { return m_captionsPolish; }
    void setCaptionsPolish(bool on);
    [[nodiscard]] bool captionsGlossary() const { return m_captionsGlossary; }
    void setCaptionsGlossary(bool on);
    [[nodiscard]] bool translateEnglish() const { return m_translateEnglish; }
    void setTranslateEnglish(bool on);

    // Set by the owners.
    void setOnReloaded(Reloaded callback) { m_onReloaded = std::move(callback); }
    void setOnRunningStageChanged(StageObserver observer) { m_onRunningStageChanged = std::move(observer); }

    // --- English subtitles, for the export pane ---
    [[nodiscard]] bool translateIsOnDevice() const;
    [[nodiscard]] QString translateToggleLabel() const;
    // The destination to ask consent for when the switch is being turned on without it.
    [[nodiscard]] std::optional<assistant::AssistantDestination> translateConsentToAsk(bool turningOn) const;
    [[nodiscard]] static QString translateConsentHint(const assistant::AssistantDestination &destination);
    // The warning for a failed translation: an application refusal's reason, an assistant's
    // description, else the safe sentence.
    [[nodiscard]] static QString translateFailureReason(const std::exception_ptr &error);
    [[nodiscard]] static QString translateFailureReason(const execution::EngineError &error);

    // --- Classifiers and texts of engine failures (pure) ---
    [[nodiscard]] static QString stepLabel(const QString &step);
    [[nodiscard]] static std::optional<QString> brollSummaryText(std::optional<qint64> applied,
                                                                 std::optional<qint64> dropped);
    [[nodiscard]] static bool captionsDelivered(const QString &captions, const execution::Job &job,
                                                const std::optional<execution::Job::FileStamp> &before);
    [[nodiscard]] static bool isApprovalRefusal(const QString &text);
    [[nodiscard]] static bool isSourceApprovalRefusal(const QString &text);
    // Whether a stored failure is the render step refusing a source that is not the clip the cut
    // was approved for: the last non-empty line of its error tail says so. Such a failure is
    // cleared once the project points at another source file; any other failure stays.
    [[nodiscard]] static bool isSourceApprovalRefusal(const project::RenderErrorInfo &failure);
    [[nodiscard]] static execution::EngineError userFacingError(const execution::EngineError &error,
                                                                const QString &step);
    [[nodiscard]] static QString persistableTail(const execution::EngineError &error);
    [[nodiscard]] static std::optional<QString> renderRefusalText(const execution::EngineError &error);
    [[nodiscard]] static bool isAVDurationRefusal(const execution::EngineError &error);
    [[nodiscard]] static std::optional<QString> avDurationOffset(const execution::EngineError &error);
    // The record kept in the sidecar for a failed step: the exit code of a non-zero exit, the
    // last 5 lines (at most 800 characters) of persistableTail().
    [[nodiscard]] static project::RenderErrorInfo
    renderErrorInfo(const QString &step, const execution::EngineError &error, const QDateTime &timestamp);
    // The render and captions arguments, in order.
    [[nodiscard]] static QStringList mp4RenderArguments(const QString &edl, const QString &out,
                                                        const QString &loudnessProfile,
                                                        const std::optional<QString> &source);
    [[nodiscard]] static QStringList masterRenderArguments(const QString &edl, const QString &out,
                                                           const std::optional<QString> &source);
    [[nodiscard]] static QStringList captionsArguments(const QString &edl,
                                                       const std::optional<QString> &transcript,
                                                       const QString &base, bool polish, bool glossary);
    // The transcript the captions are made from, for the cut file `edlPath`: the reference as
    // given (relative to the cut's folder), or its cleaned sibling when that exists.
    [[nodiscard]] static std::optional<QString> captionsTranscript(const QString &edlPath);
    // The same for a cut already read from `folder`.
    [[nodiscard]] static std::optional<QString> captionsTranscript(const project::EDL &cut,
                                                                   const QString &folder);
    // The same for the cut the folder's owner holds, looked up on the export's worker.
    [[nodiscard]] static QFuture<std::optional<QString>>
    captionsTranscriptOffThread(std::optional<project::EDL> cut, QString folder);

    // --- Pieces of the chain, exposed for the views and the tests ---
    void setAsidePreviousMP4();
    void setAsideExportOutputs(bool includesMaster);
    void mirror(const execution::Job &job);
    void collectWarnings(const execution::Job &job);
    // Runs the music bed on render.mp4 and swaps the version with music in after proving that
    // the cut still has `edlDigest`. False only when it made a file but the cut changed or
    // cannot be proved unchanged.
    QCoro::Task<bool> runOptionalMusicBed(quint64 token, std::optional<QString> edlDigest);
    QCoro::Task<> persistRenderError(QString step, execution::EngineError error);
    QCoro::Task<> clearPersistedRenderError();
    QCoro::Task<> runOptionalTranslate(quint64 token, std::optional<QString> sourceTranscript);

    // Writes the answers for the engine into a new 0700 "lumvarde-translate-<UUID>" folder in the
    // per-user private folder, as "translations.json" (0600, created exclusively). Returns the
    // file's path, or none with the reason in `error`; on failure nothing is left behind.
    [[nodiscard]] static std::optional<QString> writePrivateAnswers(const QByteArray &bytes,
                                                                    QString *error = nullptr);

    // QML-facing forms.
    [[nodiscard]] QString messageText() const { return m_message.value_or(QString()); }
    [[nodiscard]] QString renderedMP4Text() const { return m_renderedMP4.value_or(QString()); }
    [[nodiscard]] QString musicWarningText() const { return m_musicWarning.value_or(QString()); }
    [[nodiscard]] QString translateWarningText() const { return m_translateWarning.value_or(QString()); }
    [[nodiscard]] QString translateRunNoteText() const { return m_translateRunNote.value_or(QString()); }
    [[nodiscard]] QString brollSummaryValue() const { return m_brollSummary.value_or(QString()); }

Q_SIGNALS:
    void stateChanged();
    void hasRunningJobChanged();
    void pctChanged();
    void messageChanged();
    void warningsChanged();
    void renderedMP4Changed();
    void optionsChanged();
    void musicWarningChanged();
    void translateWarningChanged();
    void translateRunNoteChanged();
    void enSrtChanged();
    void brollSummaryChanged();
    void activeJobChanged();

private:
    // What an export reads of the edit folder before its first step.
    struct StartReading
    {
        RecordedSourceCheck recorded;
        std::optional<QString> sidecarSource;
        std::optional<double> keptSeconds;
        std::optional<QString> cutDigest;
        std::optional<execution::Job::FileStamp> renderStamp;
    };
    [[nodiscard]] QFuture<StartReading> readStartOffThread() const;
    QCoro::Task<> chain(quint64 token, bool includeMaster, StartReading start);
    QCoro::Task<bool> run(std::shared_ptr<execution::Job> job, quint64 token, bool persistFailure);
    QCoro::Task<std::optional<QString>>
    verifiedDeliveryOutput(std::shared_ptr<execution::Job> job, quint64 token,
                           std::optional<execution::Job::FileStamp> before);
    QCoro::Task<bool> verifiedMasterOutput(quint64 token, std::optional<execution::Job::FileStamp> before,
                                           bool persistFailure);
    // Mirrors a polled job into the model while `token` is the current run.
    [[nodiscard]] execution::Job::ProgressCallback mirrorWhileCurrent(quint64 token);
    void combineFallbackFailure(const std::optional<execution::EngineError> &mp4Failure);
    // Fails with the cut-changed refusal, setting the outputs aside first, and stores it.
    QCoro::Task<> refuseChangedCut(bool setAsideMaster);

    QCoro::Task<> runAssistantTranslate(quint64 token, std::optional<QString> sourceTranscript);
    QCoro::Task<std::shared_ptr<execution::Job>>
    translateOperation(SubtitleRoute route, assistant::AssistantDestination destination, bool onDevice,
                       quint64 token, std::optional<QString> sourceTranscript,
                       support::CancellationToken cancel);
    QCoro::Task<std::shared_ptr<execution::Job>>
    translateWithAssistant(SubtitleRoute route, assistant::AssistantDestination destination, bool onDevice,
                           quint64 token, std::optional<QString> sourceTranscript,
                           support::CancellationToken cancel);
    QCoro::Task<std::shared_ptr<execution::Job>>
    awaitTranslateJob(std::shared_ptr<execution::Job> job, quint64 token, support::CancellationToken cancel);
    void finishTranslate(const execution::Job &job, const std::optional<execution::Job::FileStamp> &before);

    [[nodiscard]] QString editFile(const QString &name) const;
    [[nodiscard]] QDateTime now() const;
    void setState(State state);
    void setPct(double pct);
    void setMessage(const std::optional<QString> &message);
    void setRenderedMP4(const std::optional<QString> &path);
    void appendWarning(const QString &warning);
    void setMusicWarning(const std::optional<QString> &warning);
    void setTranslateWarning(const std::optional<QString> &warning);
    void setTranslateRunNote(const std::optional<QString> &note);
    void setEnSrt(const std::optional<QString> &path);
    void setActiveJob(std::shared_ptr<execution::Job> job);
    void setStoppingJob(std::shared_ptr<execution::Job> job);
    void setBrollSummary(const std::optional<QString> &summary);
    void tellStage(std::optional<pipeline::PipelineStage> stage);

    execution::EngineClient m_engine;
    Setup m_setup;
    QString m_editDir;
    // The owner of the folder's cut: an export reads the cut it renders, and checks it stayed the
    // same, only through it. Taken at the first export.
    std::shared_ptr<project::CutDocument> m_cut;

    State m_state;
    std::optional<QDateTime> m_failedAt;
    double m_pct = 0;
    std::optional<QString> m_message;
    std::optional<QString> m_renderedMP4;
    QString m_loudnessProfile = QStringLiteral("youtube");
    bool m_musicBed = true;
    QString m_musicMood = QStringLiteral("focus");
    double m_musicBedVolume = 0.25;
    std::optional<QString> m_musicWarning;
    bool m_captionsPolish = true;
    bool m_captionsGlossary = true;
    bool m_translateEnglish = false;
    std::optional<QString> m_brollSummary;
    bool m_brollHasDrops = false;
    QStringList m_warnings;
    std::optional<QString> m_translateWarning;
    std::optional<QString> m_translateRunNote;
    // The running translation's cancellation; none while none runs.
    std::optional<support::CancellationToken> m_translateCancel;
    std::optional<QString> m_enSrt;
    Reloaded m_onReloaded;
    std::shared_ptr<execution::Job> m_activeJob;
    std::shared_ptr<execution::Job> m_stoppingJob;
    quint64 m_runToken = 0;
    // An export is reading its edit folder and has not begun its first step yet.
    bool m_readingStart = false;
    std::optional<QDateTime> m_stepStartedAt;
    std::optional<QDateTime> m_stepLastEventAt;
    std::optional<QDateTime> m_stepPctUpdatedAt;
    bool m_stepHeartbeatSeen = false;
    std::optional<double> m_keptDurationSeconds;
    StageObserver m_onRunningStageChanged;
};

} // namespace lumvarde
