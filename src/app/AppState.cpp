#include "app/AppState.h"

#include "autocut/AutoCutQueue.h"
#include "review/StoppedExportTexts.h"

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
        // Between two stages (the cut just written, the check of its pauses, the approval) the
        // run is still at work: the row must not fall back on the status it was imported with.
        if (phase.kind == autocut::AutoCutRun::Phase::Kind::proposing ||
            phase.kind == autocut::AutoCutRun::Phase::Kind::coordinating)
            return autocut::AutoCutQueue::Copy::sidebarAtWork();
    }
    // The texts keep the context they were translated under.
    if (project.loadError) {
        //: Project state label: the project's files could not be read; %1 is the reason
        return QCoreApplication::translate("AppStore", "could not be read: %1").arg(*project.loadError);
    }
    if (const std::optional<project::StoppedExport> &stopped = project.state.stoppedExport)
        return review::StoppedExportTexts::rowLabel(*stopped);
    if (project.failedExport()) {
        //: Project state label: the last export ended with an error
        return QCoreApplication::translate("AppStore", "export failed");
    }
    return project::displayLabel(project.status());
}

} // namespace lumvarde::app

#include "moc_AppState.cpp"
