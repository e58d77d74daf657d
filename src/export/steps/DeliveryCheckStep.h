#pragma once

#include "export/steps/ExportStep.h"

namespace lumvarde {

// The last step of an export: proves the cut is still the one the export started from, then
// delivers (the rendered video is the export's, the export is done). A cut that changed sets every
// output aside and fails the export. A master that stood in for the MP4 clears the MP4's stored
// refusal first.
class DeliveryCheckStep : public ExportStep
{
    Q_OBJECT

public:
    explicit DeliveryCheckStep(ExportContext &context);

protected:
    QCoro::Task<> work(execution::RunGuard guard) override;
};

} // namespace lumvarde
