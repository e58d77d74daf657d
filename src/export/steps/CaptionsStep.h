#pragma once

#include "export/steps/ExportStep.h"

namespace lumvarde {

// The captions final.srt and final.vtt of the cut, from the transcript the export was given or the
// one the cut names (its cleaned version when there is one); the transcript is handed on to the
// English subtitles. Captions that leave no new file fail the export, unless the engine said the
// cut has no cues and left an empty file.
class CaptionsStep : public ExportStep
{
    Q_OBJECT

public:
    explicit CaptionsStep(ExportContext &context);

protected:
    QCoro::Task<> work(execution::RunGuard guard) override;
};

} // namespace lumvarde
