#pragma once

#include "autocut/VisionFallback.h"
#include "cut/JudgeModel.h"
#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "execution/EngineNotice.h"
#include "project/EDLWriteGate.h"
#include "support/ActiveJobRegistry.h"
#include "support/EditFolder.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumvarde {
namespace assistant {
class BrainProvider;
}
namespace preferences {
class Settings;
}
namespace cut {
class PauseMapModel;
}
} // namespace lumvarde

namespace lumvarde::autocut {

// What the automatic cut needs of the pause judge: run it once over the cut, read how it ended,
// hand it a stand-in assistant, stop it. Implemented by the pause judge model; the coordinator
// knows the judge only through this.
class VisionJudge : public QObject, public support::JobBearingSurfaceModel
{
    Q_OBJECT

public:
    enum class StateKind { idle, running, succeeded, skipped, failed };
    struct State
    {
        StateKind kind = StateKind::idle;
        QString skipReason;
        std::optional<execution::EngineError> error;
        friend bool operator==(const State &, const State &) = default;
    };

    using QObject::QObject;

    // Runs the judge to its end; afterwards state() tells how it went.
    // `cancel` is the automatic cut's cancel handle: the judge's steps stop when it is cancelled.
    [[nodiscard]] virtual QCoro::Task<> run(support::CancellationToken cancel) = 0;
    virtual void cancel() = 0;
    [[nodiscard]] virtual State state() const = 0;
    // Whether its mechanical pre-filter rewrote the cut in the last run.
    [[nodiscard]] virtual bool preFilterRan() const = 0;
    [[nodiscard]] virtual execution::HeldEngineNotices engineNotices() const = 0;
    // A line about how the last run went, for the jobs panel; none when there is nothing to say.
    [[nodiscard]] virtual std::optional<QString> runNote() const = 0;
    virtual void setResolvedFallback(cut::VisionResolution resolution) = 0;

    void cancelRunningJobs() override { cancel(); }

Q_SIGNALS:
    void stateChanged();
    void runNoteChanged();
    void hasRunningJobChanged();
};

// Everything a judge is made from.
struct VisionJudgeSetup
{
    execution::EngineClient engine = execution::EngineClient(nullptr, QString());
    // The edit folder whose cut the judge rewrites.
    support::EditFolder folder;
    QString source;
    execution::EngineClient::CutGrade grade = execution::EngineClient::CutGrade::gentle();
    cut::PauseMapModel *pauseMap = nullptr;
    std::shared_ptr<assistant::BrainProvider> brainProvider;
    std::function<std::shared_ptr<assistant::BrainProvider>()> liveBrainProvider;
    preferences::Settings *settings = nullptr;
    std::shared_ptr<VisionFallback> visionFallback;
    project::EDLWriteGate::Owner owner = project::EDLWriteGate::Owner::surface();
    // Required: the judge registers its jobs here.
    support::ActiveJobRegistry *registry = nullptr;
};

using VisionJudgeFactory = std::function<std::unique_ptr<VisionJudge>(VisionJudgeSetup setup)>;

} // namespace lumvarde::autocut
