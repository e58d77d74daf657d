#pragma once

#include "export/steps/ExportStep.h"

namespace lumvarde {

// The first step of an export: render.mp4 from the approved cut. A new, non-empty MP4 is the
// delivered video, and clears the failure stored for an earlier export. An MP4 the engine refused
// for picture and sound out of sync is no failure yet: the ProRes master is delivered in its place
// (MasterStep), and the refusal is handed on.
class RenderStep : public ExportStep
{
    Q_OBJECT

public:
    explicit RenderStep(ExportContext &context);

protected:
    QCoro::Task<> work(execution::RunGuard guard) override;

private:
    // The rendered MP4 when it is a new non-empty file; otherwise the export fails.
    QCoro::Task<std::optional<QString>> verifiedDeliveryOutput(execution::RunGuard guard,
                                                               std::shared_ptr<execution::Job> job);
    // The MP4's refusal becomes the reason the master is delivered instead; false when it is no
    // such refusal.
    bool fallBackToTheMaster(const execution::Job &job);
};

} // namespace lumvarde
