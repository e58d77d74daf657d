#pragma once

#include "autocut/AutoCutQueue.h"
#include "autocut/AutoCutWaitingCard.h"
#include "autocut/JobsPrimaryControl.h"
#include "autocut/JobsProgressSection.h"
#include "autocut/JobsVisionSection.h"
#include "autocut/StatusBanner.h"
#include "pipeline/PipelinePhaseList.h"
#include "readiness/ReadinessTypes.h"
#include "support/Property.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumvarde::autocut {

// What the jobs panel of one project shows and does: it follows the project's run in the queue
// (none, waiting, blocked, proposing, coordinating, finished) and starts nothing itself but
// enqueues, cancels and pumps. Every text, card and enabled state is decided here; the view only
// binds. Re-evaluated whenever the queue, the run, its job manager or the settings change
// (changed()), and the progress block's lower lines once per second through tick().
// GUI thread only.
class JobsPanelModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumvarde::autocut::AutoCutQueue *queue READ queue WRITE setQueue NOTIFY changed)
    Q_PROPERTY(lumvarde::preferences::Settings *settings READ settings WRITE setSettings NOTIFY changed)
    LUMVARDE_PROPERTY(JobsPanelModel, QString, displayName, setDisplayName)
    LUMVARDE_PROPERTY(JobsPanelModel, QString, sourcePath, setSourcePath)
    LUMVARDE_COMPUTED_ON(QString, sourceFileName, sourcePathChanged)
    LUMVARDE_COMPUTED(lumvarde::autocut::AutoCutRun *, run)
    LUMVARDE_COMPUTED(bool, hasUnfinishedRun)
    LUMVARDE_COMPUTED(bool, showsAutoStartHint)
    Q_PROPERTY(bool showsAutoCutBanner READ showsAutoCutBanner NOTIFY changed)
    LUMVARDE_COMPUTED(QString, autoCutSubtitle)
    LUMVARDE_COMPUTED(QString, cutAutomaticallyHint)
    Q_PROPERTY(bool approveBeforeExport READ approveBeforeExport WRITE setApproveBeforeExport NOTIFY changed)
    // The levels the automatic cut offers, and the set one's place among them.
    Q_PROPERTY(QStringList cutLevelTitles READ cutLevelTitles CONSTANT)
    Q_PROPERTY(int cutLevel READ cutLevel WRITE setCutLevel NOTIFY changed)
    Q_PROPERTY(bool cutLevelEnabled READ cutLevelEnabled NOTIFY changed)
    LUMVARDE_COMPUTED(QString, primaryLabel)
    LUMVARDE_COMPUTED(QString, primarySymbol)
    Q_PROPERTY(bool primaryIsCancel READ hasUnfinishedRun NOTIFY changed)
    Q_PROPERTY(lumvarde::autocut::JobsVisionSection *vision READ vision CONSTANT)
    Q_PROPERTY(StatusKind statusKind READ statusKind NOTIFY changed)
    // The waiting card: {title, reason, hasReason, fixLabel, hasFix, downloadsSpeechModel, downloadTitle,
    // downloadBody}.
    Q_PROPERTY(QVariantMap waitingCard READ waitingCardValue NOTIFY changed)
    // The banner: {systemImage, tint (a BannerTint), title, detail, mono, code}.
    Q_PROPERTY(QVariantMap banner READ bannerValue NOTIFY changed)
    // What the progress block shows while a proposal runs.
    Q_PROPERTY(lumvarde::autocut::JobsProgressSection *progress READ progress CONSTANT)
    LUMVARDE_COMPUTED(QStringList, warningLines)
    Q_PROPERTY(QString idleHint READ idleHint CONSTANT)

public:
    // What the status area shows: the idle hint, the waiting card, the progress block, the
    // coordinator's line or how the last run ended.
    enum class StatusKind { Idle, Waiting, Progress, Coordinating, Banner };
    Q_ENUM(StatusKind)

    using FixHandler = std::function<void(const readiness::FixAction &fix)>;
    using Clock = std::function<QDateTime()>;

    explicit JobsPanelModel(QObject *parent = nullptr);
    ~JobsPanelModel() override;

    [[nodiscard]] AutoCutQueue *queue() const { return m_queue; }
    void setQueue(AutoCutQueue *queue);
    [[nodiscard]] preferences::Settings *settings() const { return m_settings; }
    void setSettings(preferences::Settings *settings);
    [[nodiscard]] const project::ProjectId &projectID() const { return m_projectID; }
    // The project the panel is about (the selected row), or none.
    void setProject(const std::optional<project::Project> &project);
    // Carries a fix out (the download consent, a settings tab, a new look at the readiness).
    void setFixHandler(FixHandler handler) { m_fixHandler = std::move(handler); }
    void setClock(Clock clock) { m_now = std::move(clock); }
    // Finds the listed project by id, so a queued run starts from the library's row.
    void setProjectLookup(std::function<std::optional<project::Project>(const project::ProjectId &id)> lookup)
    {
        m_lookup = std::move(lookup);
    }
    // What the panel tells when it comes on screen: whether the speech model is on this computer.
    void setSpeechModelCached(bool cached) { m_speechModelCached = cached; }
    // Asked once, off the GUI thread, when the panel first comes on screen; by default whether the
    // model is in the hub cache of this process's environment.
    using SpeechModelProbe = std::function<bool()>;
    void setSpeechModelProbe(SpeechModelProbe probe) { m_speechModelProbe = std::move(probe); }

    [[nodiscard]] StatusKind statusKind() const;
    [[nodiscard]] bool showsAutoCutBanner() const { return !hasUnfinishedRun(); }
    [[nodiscard]] bool approveBeforeExport() const;
    void setApproveBeforeExport(bool on);
    [[nodiscard]] static QStringList cutLevelTitles();
    [[nodiscard]] int cutLevel() const;
    void setCutLevel(int level);
    [[nodiscard]] bool cutLevelEnabled() const { return !hasUnfinishedRun(); }
    [[nodiscard]] JobsVisionSection *vision() const { return m_vision; }
    [[nodiscard]] std::optional<AutoCutWaitingCard> waitingCard() const;
    [[nodiscard]] QVariantMap waitingCardValue() const;
    [[nodiscard]] std::optional<StatusBanner> banner() const;
    [[nodiscard]] QVariantMap bannerValue() const;
    [[nodiscard]] JobsProgressSection *progress() const { return m_progress; }
    [[nodiscard]] static QString idleHint();

    // The value rounded half away from zero, a no-break space and "%".
    [[nodiscard]] static QString percentText(double value);
    [[nodiscard]] static StatusBanner succeededBanner(const std::optional<QString> &edl);
    [[nodiscard]] static StatusBanner failedBanner(pipeline::PipelineStage stage,
                                                   const execution::EngineError &error);
    [[nodiscard]] static StatusBanner cancelledBanner();
    // A run that failed outside the job manager's own stages (the cut's read-back, the coordinator).
    // `stepLabel` names the step where the outcome carries its label.
    [[nodiscard]] static StatusBanner failedOutcomeBanner(const QString &step, const QString &message,
                                                          const QString &stepLabel = {});

    Q_INVOKABLE void cutAutomatically();
    Q_INVOKABLE void suggestCut();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void performWaitingFix();
    Q_INVOKABLE void performVisionFix();
    Q_INVOKABLE void dontCutNewVideosAutomatically();
    // The panel came on screen.
    Q_INVOKABLE void shown();
    // The auto-start hint came on screen.
    Q_INVOKABLE void autoStartHintShown();
    // Recomputes the once-a-second part of the progress block.
    Q_INVOKABLE void tick();

Q_SIGNALS:
    void changed();

private:
    void rewire();
    // The sections' values that follow changed(): the vision line, the stage and its percentage.
    void refreshSections();
    void perform(const readiness::FixAction &fix);
    void enqueue(AutoCutRun::Mode mode);
    QCoro::Task<> probeSpeechModel(SpeechModelProbe probe);

    QPointer<AutoCutQueue> m_queue;
    QPointer<preferences::Settings> m_settings;
    project::ProjectId m_projectID;
    // The row as it was handed over, for a run asked for while the library no longer lists it.
    std::optional<project::Project> m_handedOver;
    FixHandler m_fixHandler;
    std::function<std::optional<project::Project>(const project::ProjectId &id)> m_lookup;
    Clock m_now;
    bool m_speechModelCached = false;
    bool m_speechModelProbed = false;
    SpeechModelProbe m_speechModelProbe;
    bool m_showsAutoStartHint = false;
    JobsProgressSection *m_progress = nullptr;
    JobsVisionSection *m_vision = nullptr;
    QPointer<AutoCutRun> m_wiredRun;
    QList<QMetaObject::Connection> m_runConnections;
};

} // namespace lumvarde::autocut
