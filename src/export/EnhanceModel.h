#pragma once

#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "execution/Job.h"
#include "export/ModelState.h"
#include "project/SourceRelinkService.h"
#include "support/ActiveJobRegistry.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>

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
// enhance() ends when the run has ended; its outcome is state(), with pct(), message() and
// producedFile(). The run counts as done only when the step rewrote enhanced.mp4 and the cut did
// not change while it ran. cancel() takes effect at once. Bed-setting writes never overlap and
// the last change wins. Properties notify only on a real change. GUI thread only.
class EnhanceModel : public QObject, public support::CancellableJobModel
{
    Q_OBJECT
    Q_PROPERTY(StateKind stateKind READ stateKind NOTIFY stateChanged)
    Q_PROPERTY(double pct READ pct NOTIFY pctChanged)
    Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)
    Q_PROPERTY(QString producedFile READ producedFileText NOTIFY producedFileChanged)
    // The notices of the last run that made a file, one per line (the timelapse found no pause long
    // enough, a card was missing); empty otherwise.
    Q_PROPERTY(QString resultNote READ resultNote NOTIFY stateChanged)
    Q_PROPERTY(bool timelapseEnabled READ timelapseEnabled WRITE setTimelapseEnabled NOTIFY optionsChanged)
    Q_PROPERTY(bool cardsEnabled READ cardsEnabled WRITE setCardsEnabled NOTIFY optionsChanged)
    Q_PROPERTY(bool overlaysEnabled READ overlaysEnabled WRITE setOverlaysEnabled NOTIFY optionsChanged)
    Q_PROPERTY(bool musicEnabled READ musicEnabled WRITE setMusicEnabled NOTIFY optionsChanged)
    Q_PROPERTY(QString musicMood READ musicMood WRITE setMusicMood NOTIFY optionsChanged)
    Q_PROPERTY(double bedVolume READ bedVolume WRITE setBedVolume NOTIFY bedChanged)
    Q_PROPERTY(QString bedPath READ bedPathText NOTIFY bedChanged)

public:
    enum class StateKind { Failed, Idle, Enhancing, Done, NotApproved };
    Q_ENUM(StateKind)

    using State = RunState<StateKind>;

    using Reloaded = std::function<QCoro::Task<>()>;

    struct Setup
    {
        // The source video as the project knew it; used only when the folder has no sidecar.
        QString source;
        QString edlPath;
        QString editDir;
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

    // The step's arguments for the given choices, in order.
    struct Arguments
    {
        QString source;
        QString edl;
        QString editDir;
        std::optional<QString> music;
        std::optional<QString> overlays;
        bool cards = false;
        std::optional<double> timelapseSpeed;
        std::optional<double> bedVolume;
    };
    [[nodiscard]] static QStringList arguments(const Arguments &arguments);

    [[nodiscard]] const State &state() const { return m_state; }
    [[nodiscard]] StateKind stateKind() const { return m_state.kind(); }
    [[nodiscard]] double pct() const { return m_pct; }
    [[nodiscard]] const std::optional<QString> &message() const { return m_message; }
    [[nodiscard]] const std::optional<QString> &producedFile() const { return m_producedFile; }
    [[nodiscard]] bool hasActiveJob() const { return m_activeJob != nullptr; }

    [[nodiscard]] bool timelapseEnabled() const { return m_timelapseEnabled; }
    void setTimelapseEnabled(bool on);
    [[nodiscard]] std::optional<double> timelapseSpeed() const { return m_timelapseSpeed; }
    void setTimelapseSpeed(std::optional<double> speed);
    [[nodiscard]] bool cardsEnabled() const { return m_cardsEnabled; }
    void setCardsEnabled(bool on);
    [[nodiscard]] bool overlaysEnabled() const { return m_overlaysEnabled; }
    void setOverlaysEnabled(bool on);
    [[nodiscard]] bool musicEnabled() const { return m_musicEnabled; }
    void setMusicEnabled(bool on);
    [[nodiscard]] QString musicMood() const { return m_musicMood; }
    void setMusicMood(const QString &mood);
    [[nodiscard]] const std::optional<QString> &bedPath() const { return m_bedPath; }
    void setBedPath(const std::optional<QString> &path);
    [[nodiscard]] double bedVolume() const { return m_bedVolume; }
    void setBedVolume(double volume);

    void setOnReloaded(Reloaded callback) { m_onReloaded = std::move(callback); }

    [[nodiscard]] QString messageText() const { return m_message.value_or(QString()); }
    [[nodiscard]] QString producedFileText() const { return m_producedFile.value_or(QString()); }
    [[nodiscard]] QString resultNote() const { return m_resultNote; }
    [[nodiscard]] QString bedPathText() const { return m_bedPath.value_or(QString()); }

Q_SIGNALS:
    void stateChanged();
    void pctChanged();
    void messageChanged();
    void producedFileChanged();
    void optionsChanged();
    void bedChanged();

private:
    [[nodiscard]] QString editFile(const QString &name) const;
    bool writePlaceholderOverlays();
    [[nodiscard]] execution::Job::ProgressCallback progressWhileCurrent(quint64 token);
    void applyLegacyBedPrefillIfNeeded();
    void persistBedSettings();
    QCoro::Task<> writeBedSettings(std::shared_ptr<BedWrite> previous, std::shared_ptr<BedWrite> mine,
                                   std::optional<QString> path, double volume);
    void setState(State state);
    void setPct(double pct);
    void setMessage(const std::optional<QString> &message);
    void setProducedFile(const std::optional<QString> &file);

    execution::EngineClient m_engine;
    Setup m_setup;
    QString m_editDir;
    Reloaded m_onReloaded;

    bool m_timelapseEnabled = false;
    std::optional<double> m_timelapseSpeed;
    QString m_resultNote;
    bool m_cardsEnabled = false;
    bool m_overlaysEnabled = false;
    bool m_musicEnabled = false;
    QString m_musicMood;
    std::optional<QString> m_bedPath;
    double m_bedVolume = 0.25;
    bool m_suppressBedPersist = false;
    std::shared_ptr<BedWrite> m_bedPersist;
    quint64 m_bedPersistGeneration = 0;

    State m_state;
    double m_pct = 0;
    std::optional<QString> m_message;
    std::optional<QString> m_producedFile;
    std::shared_ptr<execution::Job> m_activeJob;
    quint64 m_runToken = 0;
};

} // namespace lumvarde
