#pragma once

#include "review/CockpitPlan.h"
#include "review/CutPhase.h"
#include "review/ReviewSession.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace lumvarde::review {

// The texts and choices of the clip cockpit, as plain functions of what the cockpit shows.
class CockpitTexts
{
    Q_DECLARE_TR_FUNCTIONS(ClipCockpit)

public:
    // A header length: "12:34" below an hour, "1:00:00" from an hour on; never negative.
    [[nodiscard]] static QString duration(double seconds);
    // What the cut removes; a cut that keeps more than the recorded source length removed nothing.
    [[nodiscard]] static double cutOutSeconds(double totalS, double remainingS);
    [[nodiscard]] static QString stepCounter(CutPhase current);
    [[nodiscard]] static QString stepCounterAccessibleName(CutPhase current);
    [[nodiscard]] static QString primarySymbol(const CockpitPrimaryAction &action);
    [[nodiscard]] static QString primaryLabel(const CockpitPrimaryAction &action);
    [[nodiscard]] static QString primaryHint(const CockpitPrimaryAction &action);
    [[nodiscard]] static QString footText(const CockpitPrimaryAction &action);
    // "Re-approve" is offered once the cut is approved, when the screen can jump to the approval.
    [[nodiscard]] static bool showsReapprove(const CockpitPrimaryAction &action, bool canReapprove);
    // The phase "Adjust ▸" opens: the approval has no sheet of its own, the cut level stands in.
    [[nodiscard]] static CutPhase adjustTarget(CutPhase current);
    [[nodiscard]] static QString adjustSheetTitle(CutPhase phase);
};

// Where the review column and the Copilot panel sit for the width offered to the screen.
struct ReviewLayout
{
    static constexpr double narrowBelow = 960;
    static constexpr double sideCopilotWidth = 320;
    [[nodiscard]] static bool isNarrow(double width) { return width < narrowBelow; }
    // The floating panel of a narrow screen: 42 % of the width, held to 260 ... 340.
    [[nodiscard]] static double floatingCopilotWidth(double width);
};

// The step that holds the cut file's writer lease. While one of them rewrites it, every other
// control that writes the cut is held, since the finished rewrite would overwrite what it wrote.
// `pauseToggle` and `anomalyToggle` are one switch of a row being written; `other` is any further
// step (the pause judge, the approval, another surface): it holds every editing pane.
enum class CutWriter {
    none,
    contentProfile,
    cutGrade,
    keepMore,
    anomalyJudge,
    forceCut,
    pauseToggle,
    anomalyToggle,
    other
};

// The editing panes of the review, each enabled or held by ReviewPanes::enabled().
enum class ReviewPane {
    contentProfile,
    cutGrade,
    keepMore,
    pauses,
    anomalies,
    forceCut,
    exportPane,
    enhance,
    publish
};

struct ReviewPanes
{
    Q_DECLARE_TR_FUNCTIONS(ReviewPanes)

public:
    // A running automatic cut holds every pane. A running cut writer holds the panes that write
    // the cut, except its own (which shows its run and its cancel button).
    [[nodiscard]] static bool enabled(ReviewPane pane, CutWriter running, bool autoCutActive);
    [[nodiscard]] static std::optional<ReviewPane> fromName(const QString &name);
    // Why panes are held, for the line above them; empty when nothing is held. `stepName` names
    // an `other` step.
    [[nodiscard]] static QString heldText(CutWriter running, bool autoCutActive,
                                          const QString &stepName = {});
    // The writer of a step that holds the cut, by the step's id.
    [[nodiscard]] static CutWriter writerOf(const QString &stepId);
};

// Why the source file locks export and enhance; none while the file is there. During an
// automatic relink the source bar's status text alone.
[[nodiscard]] std::optional<QString> sourceBlockReason(bool sourceAvailable, const QString &sourceStatusText,
                                                       bool autoHealing);

// The review screen's view logic over one review session: the cockpit's texts, rows and buttons,
// the step sections of the review stack, the adjust sheet, the layout figures, the held panes and
// the preview's source. Views bind to it; every action goes to the session.
//
// Set `session` and call appear() when the screen is shown and disappear() when it goes. GUI
// thread only. `changed` fires whenever anything shown may have changed.
class ReviewScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumvarde::review::ReviewSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(bool copilotVisible READ copilotVisible WRITE setCopilotVisible NOTIFY copilotVisibleChanged)
    Q_PROPERTY(QUrl previewSource READ previewSource NOTIFY previewSourceChanged)

    // Cockpit
    Q_PROPERTY(QString clipName READ clipName NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(QString cutOutText READ cutOutText NOTIFY changed)
    Q_PROPERTY(QString stepCounterText READ stepCounterText NOTIFY changed)
    Q_PROPERTY(QString stepCounterAccessibleName READ stepCounterAccessibleName NOTIFY changed)
    Q_PROPERTY(QVariantList phaseStrip READ phaseStrip NOTIFY changed)
    Q_PROPERTY(QVariantList planRows READ planRows NOTIFY changed)
    Q_PROPERTY(QString primarySymbol READ primarySymbol NOTIFY changed)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
    Q_PROPERTY(QString primaryHint READ primaryHint NOTIFY changed)
    Q_PROPERTY(QString footText READ footText NOTIFY changed)
    Q_PROPERTY(bool showsReapprove READ showsReapprove NOTIFY changed)
    Q_PROPERTY(bool isStartEnabled READ isStartEnabled NOTIFY changed)
    Q_PROPERTY(QVariant exportFailure READ exportFailure NOTIFY changed)
    // The failure note above the export pane: none while the pane shows its own failure.
    Q_PROPERTY(QVariant exportSheetFailure READ exportSheetFailure NOTIFY changed)

    // Column, stack and sheet
    Q_PROPERTY(bool isInStack READ isInStack NOTIFY changed)
    Q_PROPERTY(QVariantList stepSections READ stepSections NOTIFY changed)
    Q_PROPERTY(bool autoCutActive READ autoCutActive NOTIFY changed)
    Q_PROPERTY(int adjustSheetPhase READ adjustSheetPhase NOTIFY changed)
    Q_PROPERTY(QString adjustSheetTitle READ adjustSheetTitle NOTIFY changed)
    Q_PROPERTY(bool showsKeepMore READ showsKeepMore NOTIFY changed)
    Q_PROPERTY(bool anomalyScanned READ anomalyScanned NOTIFY changed)
    Q_PROPERTY(QVariant detectedProfile READ detectedProfile NOTIFY changed)
    Q_PROPERTY(bool keepMoreApplied READ keepMoreApplied NOTIFY changed)
    Q_PROPERTY(bool isApproved READ isApproved NOTIFY changed)
    Q_PROPERTY(QString heldText READ heldText NOTIFY changed)
    // Pane name to whether it takes input now (see paneEnabled()).
    Q_PROPERTY(QVariantMap panes READ panes NOTIFY changed)
    Q_PROPERTY(bool pendingApproveJump READ pendingApproveJump NOTIFY changed)
    Q_PROPERTY(int scrollTargetPhase READ scrollTargetPhase NOTIFY changed)

    // Source lock: the source status bar reports, the export and enhance panes read the reason.
    Q_PROPERTY(bool sourceAvailable READ sourceAvailable WRITE setSourceAvailable NOTIFY changed)
    Q_PROPERTY(QString sourceStatusText READ sourceStatusText WRITE setSourceStatusText NOTIFY changed)
    Q_PROPERTY(bool autoHealingSource READ autoHealingSource WRITE setAutoHealingSource NOTIFY changed)
    Q_PROPERTY(QString sourceBlockReason READ sourceBlockReasonText NOTIFY changed)

    // The session's models, for the panes.
    Q_PROPERTY(QObject *approveModel READ approveModel NOTIFY sessionChanged)
    Q_PROPERTY(QObject *pauseMapModel READ pauseMapModel NOTIFY sessionChanged)
    Q_PROPERTY(QObject *judgeModel READ judgeModel NOTIFY sessionChanged)
    Q_PROPERTY(QObject *contentProfileModel READ contentProfileModel NOTIFY sessionChanged)
    Q_PROPERTY(QObject *cutGradeModel READ cutGradeModel NOTIFY sessionChanged)
    Q_PROPERTY(QObject *keepMoreModel READ keepMoreModel NOTIFY sessionChanged)
    Q_PROPERTY(QObject *anomalyModel READ anomalyModel NOTIFY sessionChanged)
    Q_PROPERTY(QObject *anomalyJudgeModel READ anomalyJudgeModel NOTIFY sessionChanged)
    Q_PROPERTY(QObject *forceCutModel READ forceCutModel NOTIFY sessionChanged)
    Q_PROPERTY(QObject *exportModel READ exportModel NOTIFY sessionChanged)
    Q_PROPERTY(QObject *enhanceModel READ enhanceModel NOTIFY sessionChanged)
    Q_PROPERTY(QObject *youtubeAssetsModel READ youtubeAssetsModel NOTIFY sessionChanged)
    Q_PROPERTY(QObject *publishModel READ publishModel NOTIFY sessionChanged)
    Q_PROPERTY(QObject *settings READ settingsObject NOTIFY sessionChanged)

public:
    explicit ReviewScreenModel(QObject *parent = nullptr);
    ~ReviewScreenModel() override;

    [[nodiscard]] ReviewSession *session() const { return m_session; }
    void setSession(ReviewSession *session);
    [[nodiscard]] bool copilotVisible() const { return m_copilotVisible; }
    void setCopilotVisible(bool visible);
    [[nodiscard]] QUrl previewSource() const { return m_previewSource; }

    // The screen is shown: an automatic cut that runs opens the step list, and the preview gets
    // the source once it proved to be a readable file.
    Q_INVOKABLE void appear();
    // The screen went: the preview loses its source, and a source check still out installs none.
    Q_INVOKABLE void disappear();
    // The source check of the latest showing; awaited by tests.
    QCoro::Task<> loadSourceItem();

    [[nodiscard]] QString clipName() const;
    [[nodiscard]] QString totalText() const;
    [[nodiscard]] QString remainingText() const;
    [[nodiscard]] QString cutOutText() const;
    [[nodiscard]] QString stepCounterText() const;
    [[nodiscard]] QString stepCounterAccessibleName() const;
    // One entry per phase: title, filled (bar in the accent colour), current, accessibleValue.
    [[nodiscard]] QVariantList phaseStrip() const;
    // One entry per shown plan step: step, title, checked, mark ("off", "planned", "checked",
    // "skipped" or "" for no mark), enabled, opacity, note, hint, tooltip, accessibleValue.
    [[nodiscard]] QVariantList planRows() const;
    [[nodiscard]] QString primarySymbol() const;
    [[nodiscard]] QString primaryLabel() const;
    [[nodiscard]] QString primaryHint() const;
    [[nodiscard]] QString footText() const;
    [[nodiscard]] bool showsReapprove() const;
    [[nodiscard]] bool isStartEnabled() const;
    // { headline, nextStep, detail } or null.
    [[nodiscard]] QVariant exportFailure() const;
    [[nodiscard]] QVariant exportSheetFailure() const;

    [[nodiscard]] bool isInStack() const;
    // One entry per phase: phase, number, title, state ("done", "active", "upcoming"),
    // hasAdjustRow, showsExportFirst, renderFailure ({ headline, nextStep, detail } or null).
    [[nodiscard]] QVariantList stepSections() const;
    // "Export first" stands under enhance and publish while the review waits at export with no
    // render on disk.
    [[nodiscard]] static bool showsExportFirst(CutPhase under, CutPhase effective, bool renderExists);
    // The project's automatic cut is queued, blocked or running: the steps and sheets are held.
    [[nodiscard]] bool autoCutActive() const;
    // -1 while no adjust sheet is open.
    [[nodiscard]] int adjustSheetPhase() const;
    [[nodiscard]] QString adjustSheetTitle() const;
    [[nodiscard]] bool showsKeepMore() const;
    [[nodiscard]] bool anomalyScanned() const;
    [[nodiscard]] QVariant detectedProfile() const;
    [[nodiscard]] bool keepMoreApplied() const;
    [[nodiscard]] bool isApproved() const;
    [[nodiscard]] CutWriter runningCutWriter() const;
    [[nodiscard]] QString heldText() const;
    [[nodiscard]] bool pendingApproveJump() const;
    // The step the stack scrolls to when it moves on: the later of the current and reached phase.
    [[nodiscard]] int scrollTargetPhase() const;

    [[nodiscard]] bool sourceAvailable() const { return m_sourceAvailable; }
    void setSourceAvailable(bool available);
    [[nodiscard]] QString sourceStatusText() const { return m_sourceStatusText; }
    void setSourceStatusText(const QString &text);
    [[nodiscard]] bool autoHealingSource() const { return m_autoHealingSource; }
    void setAutoHealingSource(bool healing);
    [[nodiscard]] QString sourceBlockReasonText() const;

    // Whether a pane ("contentProfile", "cutGrade", "keepMore", "pauses", "anomalies", "forceCut",
    // "export", "enhance", "publish") takes input now.
    Q_INVOKABLE bool paneEnabled(const QString &pane) const;
    [[nodiscard]] QVariantMap panes() const;

    // Cockpit actions
    Q_INVOKABLE void togglePlanStep(int step);
    Q_INVOKABLE void adjustFromCockpit();
    Q_INVOKABLE void primary();
    Q_INVOKABLE void showAllSteps();
    Q_INVOKABLE void reapprove();
    // Stack and sheet actions
    Q_INVOKABLE void backToCockpit();
    Q_INVOKABLE void openAdjustSheet(int phase);
    Q_INVOKABLE void closeAdjustSheet();
    Q_INVOKABLE void jumpToApprove();
    Q_INVOKABLE void outputProduced();
    Q_INVOKABLE void youtubeCopyProduced();
    Q_INVOKABLE void consumeApproveJump();

    [[nodiscard]] QObject *approveModel() const;
    [[nodiscard]] QObject *pauseMapModel() const;
    [[nodiscard]] QObject *judgeModel() const;
    [[nodiscard]] QObject *contentProfileModel() const;
    [[nodiscard]] QObject *cutGradeModel() const;
    [[nodiscard]] QObject *keepMoreModel() const;
    [[nodiscard]] QObject *anomalyModel() const;
    [[nodiscard]] QObject *anomalyJudgeModel() const;
    [[nodiscard]] QObject *forceCutModel() const;
    [[nodiscard]] QObject *exportModel() const;
    [[nodiscard]] QObject *enhanceModel() const;
    [[nodiscard]] QObject *youtubeAssetsModel() const;
    [[nodiscard]] QObject *publishModel() const;
    [[nodiscard]] QObject *settingsObject() const;

Q_SIGNALS:
    void sessionChanged();
    void copilotVisibleChanged();
    void previewSourceChanged();
    void changed();

private:
    void watchSession();
    void watchRun();
    void openStackForActiveRun();
    void setPreviewSource(const QUrl &source);
    [[nodiscard]] CutPhase effectivePhase() const;

    QPointer<ReviewSession> m_session;
    QPointer<QObject> m_watchedQueue;
    QList<QMetaObject::Connection> m_connections;
    bool m_copilotVisible = false;
    bool m_shown = false;
    QUrl m_previewSource;
    // Counts showings; a source check installs its result only for the showing that started it.
    quint64 m_showing = 0;
    bool m_sourceAvailable = true;
    QString m_sourceStatusText;
    bool m_autoHealingSource = false;
};

} // namespace lumvarde::review
