#pragma once

#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "execution/Job.h"
#include "execution/Run.h"
#include "execution/RunState.h"
#include "execution/requests/EnhanceRequest.h"
#include "project/SourceRelinkService.h"
#include "support/ActiveJobRegistry.h"
#include "support/EditFolder.h"
#include "support/ModelState.h"
#include "support/Property.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {

namespace project {
class ProjectStore;
}
class BedWrite;

// Makes the optional enhanced version of an approved cut, enhanced.mp4 in the edit folder, with
// one run of the engine's enhance step: long kept spans as a timelapse, optional intro and outro
// cards, an overlay list and a ducked music bed. render.mp4 is never touched. Keeps the chosen
// music-bed file and volume per project in the sidecar.
//
// enhance() ends when the run has ended; its outcome is state() with producedFile(); run() carries
// the step's percent, message and job while it runs. The run counts as done only when the step rewrote
// enhanced.mp4 and the cut did not change while it ran. cancel() takes effect at once. Bed-setting writes
// never overlap and the last change wins. Properties notify only on a real change. GUI thread only.
class EnhanceModel : public QObject, public support::CancellableJobModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An EnhanceModel is built for a project's edit folder")
    Q_PROPERTY(StateKind stateKind READ stateKind NOTIFY stateChanged)
    Q_PROPERTY(lumvarde::execution::Run *run READ run CONSTANT)
    Q_PROPERTY(QString producedFile READ producedFileText NOTIFY producedFileChanged)
    // The notices of the last run that made a file, one per line (the timelapse found no pause long
    // enough, a card was missing); empty otherwise.
    Q_PROPERTY(QString resultNote READ resultNote NOTIFY stateChanged)
    Q_PROPERTY(double bedVolume READ bedVolume WRITE setBedVolume NOTIFY bedChanged)
    Q_PROPERTY(QString bedPath READ bedPathText NOTIFY bedChanged)

public:
    enum class StateKind { Failed, Idle, Enhancing, Done, NotApproved };
    Q_ENUM(StateKind)

    using State = execution::RunState<StateKind>;

    using Reloaded = std::function<QCoro::Task<>()>;

    struct Setup
    {
        // The source video as the project knew it; used only when the folder has no sidecar.
        QString source;
        // The edit folder whose cut is enhanced and which receives the enhanced video.
        support::EditFolder folder;
        std::function<bool()> isApproved;
        project::ProjectStore *projectStore = nullptr;
        support::ActiveJobRegistry *registry = nullptr;
        double pollInterval = 0.02;
        project::SourceRelinkService::CurrentIdentity currentIdentity;
        // Whether the source file is there; default asks the file system.
        std::function<bool(const QString &path)> sourceExists;
    };

    EnhanceModel(execution::EngineClient engine, Setup setup, QObject *parent = nullptr);
    ~EnhanceModel() override;

    // Runs the step once with the current options; ends when it has ended.
    QCoro::Task<> enhance();
    Q_INVOKABLE void startEnhance();
    Q_INVOKABLE void cancel() override;
    // Reads the bed settings from the sidecar without writing them back.
    QCoro::Task<> loadPersistedBedSettings();
    // Settles once the latest bed-settings write has ended (at once when none is pending).
    QCoro::Task<> bedSettingsWritten();

    [[nodiscard]] bool isRunning() const override { return m_state.kind() == StateKind::Enhancing; }

    // The step's choices; arguments() gives its command line, in order.
    using Arguments = execution::requests::EnhanceRequest;
    [[nodiscard]] static QStringList arguments(const Arguments &arguments);

    [[nodiscard]] const State &state() const { return m_state; }
    [[nodiscard]] StateKind stateKind() const { return m_state.kind(); }
    // The run of the enhance step: its percent, message, job and cancel handle.
    [[nodiscard]] execution::Run *run() const { return m_run; }
    [[nodiscard]] const std::optional<QString> &producedFile() const { return m_producedFile; }
    [[nodiscard]] bool hasActiveJob() const { return m_run->job() != nullptr; }

    [[nodiscard]] std::optional<double> timelapseSpeed() const { return m_timelapseSpeed; }
    void setTimelapseSpeed(std::optional<double> speed)
    {
        support::storeAndNotify(this, m_timelapseSpeed, speed, &EnhanceModel::optionsChanged);
    }
    [[nodiscard]] const std::optional<QString> &bedPath() const { return m_bedPath; }
    void setBedPath(const std::optional<QString> &path);
    [[nodiscard]] double bedVolume() const { return m_bedVolume; }
    void setBedVolume(double volume);

    void setOnReloaded(Reloaded callback) { m_onReloaded = std::move(callback); }

    [[nodiscard]] QString producedFileText() const { return m_producedFile.value_or(QString()); }
    [[nodiscard]] QString resultNote() const { return m_resultNote; }
    [[nodiscard]] QString bedPathText() const { return m_bedPath.value_or(QString()); }

Q_SIGNALS:
    void stateChanged();
    void producedFileChanged();
    void optionsChanged();
    void bedChanged();

public:
    // --- Options of the next run; each change also tells optionsChanged ---
    LUMVARDE_PROPERTY(EnhanceModel, bool, timelapseEnabled, setTimelapseEnabled)
    LUMVARDE_PROPERTY(EnhanceModel, bool, cardsEnabled, setCardsEnabled)
    LUMVARDE_PROPERTY(EnhanceModel, bool, overlaysEnabled, setOverlaysEnabled)
    LUMVARDE_PROPERTY(EnhanceModel, bool, musicEnabled, setMusicEnabled)
    LUMVARDE_PROPERTY(EnhanceModel, QString, musicMood, setMusicMood)

private:
    [[nodiscard]] QString editFile(const QString &name) const;
    [[nodiscard]] QString editFile(support::EditFile file) const;
    bool writePlaceholderOverlays();
    void applyLegacyBedPrefillIfNeeded();
    void persistBedSettings();
    QCoro::Task<> writeBedSettings(std::shared_ptr<BedWrite> previous, std::shared_ptr<BedWrite> mine,
                                   std::optional<QString> path, double volume);
    void setState(State state)
    {
        support::storeAndNotify(this, m_state, std::move(state), &EnhanceModel::stateChanged);
    }
    // Settles the run and the state as failed with `error`.
    void fail(const execution::EngineError &error);
    void setProducedFile(const std::optional<QString> &file)
    {
        support::storeAndNotify(this, m_producedFile, file, &EnhanceModel::producedFileChanged);
    }

    execution::EngineClient m_engine;
    Setup m_setup;
    Reloaded m_onReloaded;

    std::optional<double> m_timelapseSpeed;
    QString m_resultNote;
    std::optional<QString> m_bedPath;
    double m_bedVolume = 0.25;
    bool m_suppressBedPersist = false;
    std::shared_ptr<BedWrite> m_bedPersist;
    quint64 m_bedPersistGeneration = 0;

    State m_state;
    execution::Run *m_run;
    std::optional<QString> m_producedFile;
};

} // namespace lumvarde
