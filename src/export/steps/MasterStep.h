#pragma once

#include "export/steps/ExportStep.h"

namespace lumvarde {

// The ProRes master.mov, when the export asks for it or when it stands in for an MP4 the engine
// refused for picture and sound out of sync. Standing in, its failure is worded together with the
// MP4's, neither is stored in the sidecar over the MP4's, and a delivered master comes with
// warnings about its size.
class MasterStep : public ExportStep
{
    Q_OBJECT

public:
    explicit MasterStep(ExportContext &context);

protected:
    QCoro::Task<> work(execution::RunGuard guard) override;

private:
    // Whether the master is a new non-empty file; otherwise the export fails.
    QCoro::Task<bool> verifiedMasterOutput(execution::RunGuard guard,
                                           std::optional<execution::Job::FileStamp> before,
                                           bool persistFailure);
    // A master standing in that failed: the failure shown names the MP4's refusal as well.
    void combineFallbackFailure();
    // Fails the step with what the export shows, both failures together when the master stood in.
    void failCombined(const execution::RunGuard &guard);
};

} // namespace lumvarde
