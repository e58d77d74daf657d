#pragma once

#include "autocut/VisionJudge.h"
#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "execution/EngineNotice.h"
#include "execution/Run.h"
#include "project/EDL.h"
#include "project/EDLWriteGate.h"
#include "support/EditFolder.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {
class ExportModel;
namespace support {
class ActiveJobRegistry;
class SerialWorker;
} // namespace support
namespace execution {
class SequentialRun;
}
namespace pipeline {
class JobManager;
}
namespace cut {
class ApproveModel;
}
} // namespace lumvarde

namespace lumvarde::autocut {

// What the automatic cut of one project works with after the proposal.
struct AutoCutParameters
{
    QPointer<pipeline::JobManager> jobManager;
    std::shared_ptr<VisionJudge> judgeModel;
    execution::EngineClient engine = execution::EngineClient(nullptr, QString());
    QString source;
    support::EditFolder folder;
    execution::EngineClient::CutGrade grade = execution::EngineClient::CutGrade::gentle();
    // Who rewrites the cut: the run that claimed the folder.
    project::EDLWriteGate::Owner owner = project::EDLWriteGate::Owner::surface();
    std::shared_ptr<cut::ApproveModel> approveModel;
    std::shared_ptr<ExportModel> exportModel;
    std::function<bool()> isYouTubeConnected;
    std::function<QCoro::Task<>()> onReloaded;
    std::function<QCoro::Task<QStringList>()> externalWarnings;
    std::function<std::optional<execution::EngineRunNotices>()> externalRunNotices;
    // Required: the coordinator registers itself here.
    support::ActiveJobRegistry *registry = nullptr;
    // The application's version, for the approver stamp; none when unknown.
    std::optional<QString> appVersion;
};

// What the steps of one automatic cut share: its parameters, the warnings gathered so far (the
// ones the run lands or ends with), the engine notices held for the run, and the reload after a
// step that rewrote the cut. Lives as long as its coordinator and every step that holds it.
class AutoCutContext : public QObject
{
    Q_OBJECT

public:
    explicit AutoCutContext(AutoCutParameters parameters);
    ~AutoCutContext() override;

    [[nodiscard]] const AutoCutParameters &parameters() const { return m_parameters; }

    // Whether this run may approve and export on its own (the settings and the run allow it).
    bool autoApprove = false;
    // The warnings the run lands or ends with, in order.
    QStringList warnings;

    [[nodiscard]] const execution::HeldEngineNotices &engineNotices() const { return m_engineNotices; }
    void setEngineNotices(execution::HeldEngineNotices notices);
    // The latest engine-run notices of the re-run of the cut decision and of the judge.
    [[nodiscard]] std::optional<execution::EngineRunNotices> gateRunNotices() const;

    // The project, the run's models and the folder's cut read again after a step rewrote it;
    // whether `guard` is still current afterwards.
    QCoro::Task<bool> reloaded(execution::RunGuard guard);
    // The folder's cut as it stands on disk, read off the GUI thread; none when unreadable.
    QCoro::Task<std::optional<project::EDL>> readCut();
    // Whether the folder's cut carries an approval, read off the GUI thread.
    QCoro::Task<bool> approvedOnDisk(support::EditFolder folder);

Q_SIGNALS:
    void engineNoticesChanged();

private:
    AutoCutParameters m_parameters;
    execution::HeldEngineNotices m_engineNotices;
    std::shared_ptr<support::SerialWorker> m_worker;
};

// How a step of the automatic cut is known to the user and to the run's outcome.
struct AutoCutStepTexts
{
    // The name a failed run's outcome records: "cutGrade".
    QString name;
    // The step as the banner names it: "Auto-cut failed: <label>".
    QString label;
    // What the banner shows while the step works and says nothing of its own.
    QString runningText;
    // The step as the jobs panel's failure banner names it: "Error in “<failureLabel>”".
    QString failureLabel;
    friend bool operator==(const AutoCutStepTexts &, const AutoCutStepTexts &) = default;
};

// One step of the automatic cut after the proposal: a run with its own texts, working on the
// shared context. A step that fails keeps the engine error it failed with. A step that ends the
// run early (the cut waits for the user) calls finishAfterThisStep() on its sequence.
class AutoCutStep : public execution::Run
{
    Q_OBJECT
    Q_PROPERTY(QString runningText READ runningText CONSTANT)

public:
    AutoCutStep(AutoCutStepTexts texts, std::shared_ptr<AutoCutContext> context);
    ~AutoCutStep() override;

    [[nodiscard]] const AutoCutStepTexts &texts() const { return m_texts; }
    [[nodiscard]] QString runningText() const { return m_texts.runningText; }
    // The error of a failed step.
    [[nodiscard]] const std::optional<execution::EngineError> &error() const { return m_error; }

protected:
    // Settles the run as failed with `error`, while `guard` is current.
    void failWith(const execution::RunGuard &guard, execution::EngineError error);
    // The sequence this step is a line of, if any.
    [[nodiscard]] execution::SequentialRun *sequence() const;

    std::shared_ptr<AutoCutContext> m_context;

private:
    AutoCutStepTexts m_texts;
    std::optional<execution::EngineError> m_error;
};

} // namespace lumvarde::autocut
