#include "app/AppState.h"

#include "autocut/AutoCutQueue.h"

#include <QCoreApplication>

namespace lumvarde::app {

AppState::AppState(QObject *parent) : QObject(parent) {}

void AppState::setImportErrorTexts(const QString &text, const QString &detail, const QString &title)
{
    setLastImportError(text);
    setLastImportErrorDetail(detail);
    setLastImportErrorTitle(title);
}

void AppState::dismissImportError()
{
    setImportErrorTexts({}, {}, {});
}

void AppState::dismissSettingsResetNotice()
{
    setSettingsResetNotice({});
}

void AppState::requestSettingsTab(const QString &tab)
{
    // A pending request for the same tab still has to raise the window again.
    if (requestedSettingsTab() == tab)
        Q_EMIT requestedSettingsTabChanged();
    else
        setRequestedSettingsTab(tab);
}

void AppState::setRunningStage(std::optional<pipeline::PipelineStage> stage,
                               const project::ProjectId &projectID)
{
    if (stage)
        m_runningStages.insert(projectID, *stage);
    else
        m_runningStages.remove(projectID);
    Q_EMIT runningStagesChanged();
}

QString AppState::sidebarStatusLabel(const project::Project &project,
                                     const autocut::AutoCutQueue *queue) const
{
    return sidebarStatusLabel(project, m_runningStages, queue);
}

QString AppState::sidebarStatusLabel(const project::Project &project,
                                     const QHash<project::ProjectId, pipeline::PipelineStage> &runningStages,
                                     const autocut::AutoCutQueue *queue)
{
    if (const auto running = runningStages.constFind(project.id()); running != runningStages.cend())
        return pipeline::PipelineStages::runningLabel(*running);
    if (const autocut::AutoCutRun *run = queue ? queue->run(project.id()) : nullptr) {
        if (const std::optional<pipeline::PipelineStage> live = run->liveStage())
            return pipeline::PipelineStages::runningLabel(*live);
        const autocut::AutoCutRun::Phase &phase = run->phaseValue();
        if (phase.kind == autocut::AutoCutRun::Phase::Kind::queued)
            return autocut::AutoCutQueue::Copy::sidebarWaiting(phase.position);
        if (phase.kind == autocut::AutoCutRun::Phase::Kind::blocked)
            return phase.reason;
    }
    // The texts keep the context they were translated under.
    if (project.loadError) {
        //: Project state label: the project's files could not be read; %1 is the reason
        return QCoreApplication::translate("AppStore", "could not be read: %1").arg(*project.loadError);
    }
    if (project.state.stoppedExport) {
        //: Project state label: the export the user started was stopped when they left the project
        return QCoreApplication::translate("AppStore", "export stopped when you left");
    }
    if (project.failedExport()) {
        //: Project state label: the last export ended with an error
        return QCoreApplication::translate("AppStore", "export failed");
    }
    return project::displayLabel(project.status());
}

} // namespace lumvarde::app
