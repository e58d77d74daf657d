#pragma once

#include "pipeline/PipelineStage.h"
#include "project/Project.h"
#include "support/Property.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

namespace lumvarde::autocut {
class AutoCutQueue;
}

namespace lumvarde::app {

// What the application shows across its windows and what changes it: the selected project, the
// banner of the last failed import, the settings tab some view asks for, the notice of settings
// that were reset, whether the library was read once, and the export stage each project's review
// reports as running. The store writes it; the main shell and the review read and change it
// without holding the store. Texts that may be absent are empty when absent; each property
// notifies only on a real change. GUI thread.
class AppState : public QObject
{
    Q_OBJECT
    // The project shown in the main window; empty for none.
    LUMVARDE_PROPERTY(AppState, project::ProjectId, selectedProjectID, setSelectedProjectID)
    // The banner text of the last failed import.
    LUMVARDE_PROPERTY(AppState, QString, lastImportError, setLastImportError)
    // The raw error text shown under the banner text.
    LUMVARDE_PROPERTY(AppState, QString, lastImportErrorDetail, setLastImportErrorDetail)
    // The banner's title; empty means the banner's default title.
    LUMVARDE_PROPERTY(AppState, QString, lastImportErrorTitle, setLastImportErrorTitle)
    // The name of the settings tab a view asks the settings window to show; the settings window
    // selects it and sets the request back to empty.
    LUMVARDE_PROPERTY(AppState, QString, requestedSettingsTab, setRequestedSettingsTab)
    // Once per start in which an unreadable settings file was moved aside: what the user is told.
    LUMVARDE_READONLY_PROPERTY(AppState, QString, settingsResetNotice, setSettingsResetNotice)
    // Whether the projects index was read once; until then an empty list says nothing about the
    // user's projects.
    LUMVARDE_READONLY_PROPERTY(AppState, bool, libraryLoaded, setLibraryLoaded)

public:
    explicit AppState(QObject *parent = nullptr);

    // Sets the three banner texts at once.
    void setImportErrorTexts(const QString &text, const QString &detail, const QString &title);
    // Clears the three banner texts, as a closed banner does.
    Q_INVOKABLE void dismissImportError();
    Q_INVOKABLE void dismissSettingsResetNotice();
    // Asks for the settings window on a tab, even when that tab's request is still pending.
    void requestSettingsTab(const QString &tab);

    // Per project id, the export stage its review reports as running.
    [[nodiscard]] const QHash<project::ProjectId, pipeline::PipelineStage> &runningStages() const
    {
        return m_runningStages;
    }
    // Records the project's running stage, or removes it for none; notifies either way.
    void setRunningStage(std::optional<pipeline::PipelineStage> stage, const project::ProjectId &projectID);

    // The short status text of a project's sidebar row, by the first rule that applies: the
    // running label of the stage its review reports as running; the running label of its
    // automatic cut's live stage; its place in the queue's line; why its automatic cut is blocked;
    // "export failed" when the last export failed and the project is not rendered; else the label
    // of its recorded status. Views re-ask when the library's rows, the running stages or the
    // queue's runs change.
    [[nodiscard]] QString sidebarStatusLabel(const project::Project &project,
                                             const autocut::AutoCutQueue *queue) const;
    // The same rules over given running stages.
    [[nodiscard]] static QString
    sidebarStatusLabel(const project::Project &project,
                       const QHash<project::ProjectId, pipeline::PipelineStage> &runningStages,
                       const autocut::AutoCutQueue *queue);

Q_SIGNALS:
    void runningStagesChanged();

private:
    QHash<project::ProjectId, pipeline::PipelineStage> m_runningStages;
};

} // namespace lumvarde::app
