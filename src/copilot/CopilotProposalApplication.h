#pragma once

#include "copilot/CopilotProposal.h"
#include "cut/CutGradeModel.h"
#include "cut/PauseMapModel.h"
#include "execution/Run.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>

#include <QCoroTask>

namespace lumvarde::copilot {

// Carries out what a proposal asks of the cut: its pause toggles on the pause map, then its cut
// level on the grade model, and words the outcome as the confirmation card shows it, one line per
// change. Starting the publish phase stays with the Copilot.
class CopilotProposalApplication
{
    Q_DECLARE_TR_FUNCTIONS(lumvarde::copilot::CopilotModel)

public:
    // The models a proposal acts on; a missing one is reported, not skipped over.
    struct Targets
    {
        QPointer<cut::PauseMapModel> pauseMap;
        QPointer<cut::CutGradeModel> gradeModel;
    };
    struct Outcome
    {
        QStringList lines;
        // A target was missing: nothing after it was tried.
        bool stopped = false;
        // The owner went away meanwhile: nothing is to be reported.
        bool abandoned = false;
    };

    // `owner` stands for whoever waits for the outcome; once it is stale the work stops.
    [[nodiscard]] static QCoro::Task<Outcome> apply(CopilotProposal proposal, Targets targets,
                                                    execution::RunGuard owner);

    [[nodiscard]] static QString pauseChangedSummary(qint64 applied, qint64 kept, qint64 cut);
};

} // namespace lumvarde::copilot
