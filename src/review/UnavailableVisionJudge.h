#pragma once

#include "autocut/VisionJudge.h"

namespace lumvarde::review {

// Until the pause judge is wired in: a judge that never looks and says so, so an automatic run
// goes on without the vision check and tells the user why.
class UnavailableVisionJudge final : public autocut::VisionJudge
{
    Q_OBJECT

public:
    using VisionJudge::VisionJudge;
    [[nodiscard]] QCoro::Task<> run(support::CancellationToken cancel) override;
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

} // namespace lumvarde::review
