#pragma once

#include "export/steps/ExportStep.h"

namespace lumvarde {

// Background music under the delivered MP4, when the export asks for it: the engine mixes
// render.music.mp4, which takes render.mp4's place (the dry cut kept as render.dry.mp4) once the
// cut is proved unchanged. Music that cannot be added is a warning, never a failure; a cut that
// changed meanwhile fails the export. Nothing to do when the master stands in for the MP4.
class MusicBedStep : public ExportStep
{
    Q_OBJECT

public:
    explicit MusicBedStep(ExportContext &context);

protected:
    QCoro::Task<> work(execution::RunGuard guard) override;

private:
    // Mixes and swaps the music version in; false only when it made a file but the cut changed or
    // cannot be proved unchanged.
    QCoro::Task<bool> mix(execution::RunGuard guard);
};

} // namespace lumvarde
