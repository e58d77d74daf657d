#pragma once

#include "execution/FailureCard.h"
#include "review/CockpitPlan.h"
#include "review/CutPhase.h"
#include "review/ReviewCockpit.h"
#include "review/ReviewLayout.h"
#include "review/ReviewPaneModels.h"
#include "review/ReviewPanes.h"
#include "review/ReviewSession.h"
#include "review/ReviewSourceLock.h"
#include "support/Property.h"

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

#include <memory>

namespace lumvarde::execution {
class Run;
}

namespace lumvarde::review {

// The review screen's view logic over one review session: the cockpit's texts, rows and buttons,
// the step sections of the review stack, the adjust sheet, the layout figures, the held panes and
// the preview's source. Views bind to it; every action goes to the session.
//
// Set `session` and call appear() when the screen is shown and end() when it is hidden or goes
// (disappear() also takes the preview's source). GUI thread only. `changed` fires whenever
// anything shown may have changed.
class ReviewScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumvarde::review::ReviewSession *session READ session WRITE setSession NOTIFY sessionChanged)
    LUMVARDE_READONLY_PROPERTY(ReviewScreenModel, QUrl, previewSource, setPreviewSource)

    // The clip cockpit's texts, rows and buttons.
    Q_PROPERTY(lumvarde::review::ReviewCockpit *cockpit READ cockpit CONSTANT)
    // Source lock: the source status bar reports, the export and enhance panes read the reason.
    Q_PROPERTY(lumvarde::review::ReviewSourceLock *sourceLock READ sourceLock CONSTANT)
    // The session's models, for the panes.
    Q_PROPERTY(lumvarde::review::ReviewPaneModels *models READ models CONSTANT)

    // The export failure above the cockpit's plan; it stays on the screen's one notice.
    LUMVARDE_COMPUTED(lumvarde::execution::FailureCard, exportFailure)
    // The export the user started and stopped by leaving the project, said on the export step and
    // in the cockpit with its "Export again"; empty for none.
    LUMVARDE_COMPUTED(QString, stoppedExportNotice)
    // The failure note above the export pane: not shown while the pane shows its own failure.
    LUMVARDE_COMPUTED(lumvarde::execution::FailureCard, exportSheetFailure)
    // Why no assistant answers now, as the readiness check found it; empty while one does (or
    // while it is still being checked). Features that need one say so before they are started.
    LUMVARDE_COMPUTED(QString, assistantProblem)

    // Column, stack and sheet
    LUMVARDE_COMPUTED(bool, isInStack)
    // One row per phase, by `phase`; rows change in place, so a section keeps what it shows.
    Q_PROPERTY(lumvarde::ui::RecordListModel *stepSections READ stepSections CONSTANT)
    // The project's automatic cut is queued, blocked or running: the steps and sheets are held.
    LUMVARDE_COMPUTED(bool, autoCutActive)
    // -1 while no adjust sheet is open.
    LUMVARDE_COMPUTED(int, adjustSheetPhase)
    LUMVARDE_COMPUTED(QString, adjustSheetTitle)
    LUMVARDE_COMPUTED(bool, showsKeepMore)
    LUMVARDE_COMPUTED(bool, anomalyScanned)
    LUMVARDE_COMPUTED(QVariant, detectedProfile)
    LUMVARDE_COMPUTED(bool, keepMoreApplied)
    LUMVARDE_COMPUTED(bool, isApproved)
    LUMVARDE_COMPUTED(QString, heldText)
    // Pane name to whether it takes input now (see paneEnabled()).
    LUMVARDE_COMPUTED(QVariantMap, panes)
    LUMVARDE_COMPUTED(bool, pendingApproveJump)
    // The step the stack scrolls to when it moves on: the later of the current and reached phase.
    LUMVARDE_COMPUTED(int, scrollTargetPhase)

public:
    explicit ReviewScreenModel(QObject *parent = nullptr);
    ~ReviewScreenModel() override;

    [[nodiscard]] ReviewSession *session() const { return m_session; }
    void setSession(ReviewSession *session);

    // The screen is shown: an automatic cut that runs opens the step list, and the preview gets
    // the source once it proved to be a readable file.
    Q_INVOKABLE void appear();
    // The screen went: the preview loses its source, and a source check still out installs none.
    Q_INVOKABLE void disappear();
    // The screen is out of sight, covered or going with its player: a source check still out
    // installs none, and the source stays, since taking it from a player stops the player and
    // waits on the GUI thread until its pipeline stands still, up to a second. The view pauses
    // its player instead.
    Q_INVOKABLE void end();
    // The source check of the latest showing; awaited by tests.
    QCoro::Task<> loadSourceItem();

    [[nodiscard]] ReviewCockpit *cockpit() const { return m_cockpit; }
    [[nodiscard]] ReviewSourceLock *sourceLock() const { return m_sourceLock; }
    [[nodiscard]] ReviewPaneModels *models() const { return m_models; }

    // One entry per phase: phase, number, title, state (a StepState, as a number),
    // hasAdjustRow, showsExportFirst, renderFailure (its failure card, shown only under export),
    // summary (what the step stands at, beside its title; empty for most).
    [[nodiscard]] ui::RecordListModel *stepSections() const { return m_stepSections; }
    // "Export first" stands under enhance and publish while the review waits at export with no
    // render on disk.
    [[nodiscard]] static bool showsExportFirst(CutPhase under, CutPhase effective, bool renderExists);
    [[nodiscard]] CutWriter runningCutWriter() const;

    // Whether a pane ("contentProfile", "cutGrade", "keepMore", "pauses", "anomalies", "forceCut",
    // "export", "enhance", "publish") takes input now.
    Q_INVOKABLE bool paneEnabled(const QString &pane) const;

    // Cockpit actions
    Q_INVOKABLE void togglePlanStep(int step);
    Q_INVOKABLE void adjustFromCockpit();
    Q_INVOKABLE void primary();
    Q_INVOKABLE void showAllSteps();
    Q_INVOKABLE void reapprove();
    // Starts the export that leaving the project stopped.
    Q_INVOKABLE void exportAgain();
    // Stack and sheet actions
    Q_INVOKABLE void backToCockpit();
    Q_INVOKABLE void openAdjustSheet(int phase);
    Q_INVOKABLE void closeAdjustSheet();
    Q_INVOKABLE void jumpToApprove();
    Q_INVOKABLE void outputProduced();
    Q_INVOKABLE void youtubeCopyProduced();
    // "Set up an assistant": Settings › Assistant.
    Q_INVOKABLE void setUpAssistant();
    Q_INVOKABLE void consumeApproveJump();

Q_SIGNALS:
    void sessionChanged();
    void changed();

private:
    // The Copilot panel beside or over the review column.
    LUMVARDE_PROPERTY(ReviewScreenModel, bool, copilotVisible, setCopilotVisible)

    void watchSession();
    void watchRun();
    void openStackForActiveRun();
    [[nodiscard]] CutPhase effectivePhase() const;
    // The step sections as they stand now.
    [[nodiscard]] QVariantList sectionRecords() const;
    // A line beside a step's title: the Cut level step names the level of the cut.
    [[nodiscard]] QString stepSummary(CutPhase phase) const;

    QPointer<ReviewSession> m_session;
    // The receiver of every connection to the session and its models.
    std::unique_ptr<QObject> m_watching;
    bool m_shown = false;
    ReviewCockpit *m_cockpit = nullptr;
    ReviewSourceLock *m_sourceLock = nullptr;
    ReviewPaneModels *m_models = nullptr;
    ui::RecordListModel *m_stepSections = nullptr;
    // The source check of the latest showing; it installs its result only for that showing.
    execution::Run *m_sourceCheck = nullptr;
};

} // namespace lumvarde::review
