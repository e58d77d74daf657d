#pragma once

#include "execution/EngineError.h"
#include "execution/EngineRequest.h"
#include "execution/Job.h"
#include "execution/Run.h"
#include "export/ExportModel.h"
#include "support/Property.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace lumvarde {

struct ExportContext;
class ExportOutcome;

// One step of an export, a run of its chain: it reads what it needs from the export's context,
// hands on what the steps after it need, and writes what the user sees to the outcome. A step
// that fails settles the export failed, with the failure shown, and ends the chain; a step with
// nothing to do for this export returns and the chain goes on. The step at work shows its state
// kind (`shows`) and, for the views, its running text.
class ExportStep : public execution::Run
{
    Q_OBJECT
    LUMVARDE_CONSTANT(QString, runningText)

public:
    using StateKind = ExportModel::StateKind;

    ExportStep(QString label, std::optional<StateKind> shows, ExportContext &context);

    // The state kind the export shows while the step works; none for a step with no state of
    // its own.
    [[nodiscard]] std::optional<StateKind> shows() const { return m_shows; }
    // What the views say while the export is in `state`.
    [[nodiscard]] static QString runningText(std::optional<StateKind> state);

protected:
    [[nodiscard]] ExportContext &context() const { return m_context; }
    [[nodiscard]] ExportOutcome &outcome() const;

    // The export now shows this step's state.
    void show();
    // Starts `request` under the run's cancel handle and watches it as the step at work.
    [[nodiscard]] std::shared_ptr<execution::Job> startWatched(const execution::EngineRequest &request,
                                                               const execution::RunGuard &guard);
    // The step at work is this one from now: its time, its silence and its percent count afresh.
    void watchAnew();
    // Follows `job` until it has ended, showing its progress while `guard` is current; then lets
    // go of it and collects its warnings.
    QCoro::Task<execution::Job::State> follow(execution::RunGuard guard, std::shared_ptr<execution::Job> job);
    // Follows an engine step of the chain; false when it did not succeed, the export then showing
    // the failure (stored in the sidecar when `persistFailure`). `deliversMP4`: an earlier MP4
    // is set aside when the step fails.
    QCoro::Task<bool> runEngineStep(execution::RunGuard guard, execution::EngineStep step,
                                    std::shared_ptr<execution::Job> job, bool persistFailure,
                                    bool deliversMP4);

    // Shows a polled job's progress as the step's.
    void mirror(const execution::Job &job);
    // Mirrors a polled job while `guard` is current.
    [[nodiscard]] execution::Job::ProgressCallback mirrorWhile(const execution::RunGuard &guard);

    // The export shows `error`, and the step fails with it.
    void failWith(const execution::RunGuard &guard, const execution::EngineError &error);
    // The step fails with the failure the export shows.
    void settleFailed(const execution::RunGuard &guard);
    // Fails with the cut-changed refusal, setting the outputs aside first, and stores it.
    QCoro::Task<> refuseChangedCut(execution::RunGuard guard, bool setAsideMaster);

    // The last failed step, kept in the sidecar as lastRenderError (a good MP4 clears it).
    QCoro::Task<> persistRenderError(QString step, execution::EngineError error);
    QCoro::Task<> clearPersistedRenderError();

private:
    ExportContext &m_context;
    std::optional<StateKind> m_shows;
};

} // namespace lumvarde
