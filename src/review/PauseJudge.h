#pragma once

#include "autocut/VisionJudge.h"

namespace lumvarde::review {

// The pause judge as the automatic cut drives it.
class PauseJudge final : public autocut::VisionJudge
{
    Q_OBJECT

public:
    // `setup.settings` gives the assistant permissions and must outlive the judge.
    explicit PauseJudge(autocut::VisionJudgeSetup setup, QObject *parent = nullptr);
    ~PauseJudge() override;

    [[nodiscard]] QCoro::Task<> run(support::CancellationToken cancel) override;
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
[[nodiscard]] std::unique_ptr<autocut::VisionJudge> makePauseJudge(autocut::VisionJudgeSetup setup);

} // namespace lumvarde::review
