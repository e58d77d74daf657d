#pragma once

#include "cut/JudgeModel.h"
#include "execution/EngineClient.h"
#include "execution/EngineError.h"
#include "execution/EngineNotice.h"
#include "project/EDLWriteGate.h"
#include "support/ActiveJobRegistry.h"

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

// Another assistant the user allowed, standing in for the chosen one for the vision check.
class VisionFallback
{
public:
    virtual ~VisionFallback() = default;
    // Whether some other allowed assistant may receive frames at all.
    [[nodiscard]] virtual bool mayFallBack() const = 0;
    // The stand-in assistant, or none. `isCurrent` answers whether the asker still wants it.
    // May throw; a throw counts as none.
    [[nodiscard]] virtual QCoro::Task<std::optional<cut::VisionResolution>>
    resolve(std::function<bool()> isCurrent) = 0;
};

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
    [[nodiscard]] virtual QCoro::Task<> run() = 0;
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
    QString transcript;
    QString edlOutput;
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

// Until the pause judge is wired in: a judge that never looks and says so, so an automatic run
// goes on without the vision check and tells the user why.
class UnavailableVisionJudge final : public VisionJudge
{
    Q_OBJECT

public:
    using VisionJudge::VisionJudge;
    [[nodiscard]] QCoro::Task<> run() override;
    void cancel() override {}
    [[nodiscard]] State state() const override { return m_state; }
    [[nodiscard]] bool preFilterRan() const override { return false; }
    [[nodiscard]] execution::HeldEngineNotices engineNotices() const override { return {}; }
    [[nodiscard]] std::optional<QString> runNote() const override { return std::nullopt; }
    void setResolvedFallback(cut::VisionResolution) override {}
    [[nodiscard]] bool hasRunningJob() const override { return false; }

private:
    State m_state;
};

// The pause judge as the automatic cut drives it.
class PauseJudge final : public VisionJudge
{
    Q_OBJECT

public:
    // `setup.settings` gives the assistant permissions and must outlive the judge.
    explicit PauseJudge(VisionJudgeSetup setup, QObject *parent = nullptr);
    ~PauseJudge() override;

    [[nodiscard]] QCoro::Task<> run() override;
    void cancel() override { m_judge->cancel(); }
    [[nodiscard]] State state() const override;
    [[nodiscard]] bool preFilterRan() const override { return m_judge->preFilterRan(); }
    [[nodiscard]] execution::HeldEngineNotices engineNotices() const override
    {
        return m_judge->engineNotices();
    }
    [[nodiscard]] std::optional<QString> runNote() const override { return m_judge->runNote(); }
    void setResolvedFallback(cut::VisionResolution resolution) override
    {
        m_judge->setResolvedFallback(std::move(resolution));
    }
    [[nodiscard]] bool hasRunningJob() const override { return m_judge->hasRunningJob(); }
    [[nodiscard]] cut::JudgeModel *model() const { return m_judge; }

private:
    assistant::AssistantPermissions *m_permissions = nullptr;
    cut::JudgeModel *m_judge = nullptr;
};

// The production judge: the pause judge over the setup's assistant; without an assistant, a
// judge that says it cannot look.
[[nodiscard]] std::unique_ptr<VisionJudge> makePauseJudge(VisionJudgeSetup setup);

} // namespace lumvarde::autocut
