#pragma once

#include "autocut/AutoCutRun.h"
#include "autocut/AutoCutStep.h"
#include "project/Project.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace lumvarde::autocut {

class AutoCutRun;

// What the coordinator of one queued run works with: the run's models, engine, folder and owner,
// and the callbacks through which it reads the run's blocking warnings and latest engine run, and
// has everything that shows the project read again after a step rewrote its cut.
class RunCoordination
{
public:
    struct Environment
    {
        // The queue: while it is gone, nothing is read again.
        QPointer<QObject> queue;
        // Re-reads a project into the library; may be empty.
        std::function<QCoro::Task<>(project::ProjectId projectID)> reload;
        std::function<bool()> isYouTubeConnected;
        support::ActiveJobRegistry *registry = nullptr;
    };

    [[nodiscard]] static AutoCutParameters parameters(const std::shared_ptr<AutoCutRun> &run,
                                                      const RunModels &models,
                                                      const Environment &environment);

    // After each step of a run that rewrote the cut: the project row, the run's own models and
    // the folder's cut document read the files again. Everything it needs is held by its own
    // frame, since the coordinator that calls it may be gone before it ends.
    static QCoro::Task<> afterStep(Environment environment, std::weak_ptr<AutoCutRun> run, RunModels models,
                                   QString editDir);
};

} // namespace lumvarde::autocut
