#pragma once

#include "execution/PathResolver.h"
#include "execution/PreflightCheck.h"
#include "execution/ToolProber.h"
#include "support/Cancellation.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace lumvarde::execution {

// Tells whether this machine can run the engine and which optional tools are there: the engine
// folder, its runtime, its Python environment and speech recognition, ffmpeg and ffprobe, and as
// extras auto-editor, the three command-line assistants, the engine's upload step and the face check's
// models.
//
// Application mode (the resources hold a runnable engine interpreter) checks the engine in the
// resources; developer mode checks the checkout named in the settings, run through uv. The mode
// is decided afresh at every run. A run never fails: every problem is a failed row with a line
// for the user.
class Preflight
{
public:
    using FileExists = std::function<bool(const QString &)>;

    // `fileExists` defaults to an existence test that accepts files and folders alike, symbolic
    // links followed.
    Preflight(std::shared_ptr<const ToolProber> prober, FileExists fileExists, PathResolver pathResolver);
    Preflight(std::shared_ptr<const ToolProber> prober, PathResolver pathResolver);

    // The preflight the application runs: real processes along `resolver`, 60 s per probe.
    [[nodiscard]] static Preflight standard(const PathResolver &resolver);

    // One row per check in the fixed order. `repoPath` and `uvLaunchPath` (a bare name or a full
    // path) matter in developer mode only. The probes run at the same time; cancelling ends the
    // ones still running, whose rows then fail with their hints.
    [[nodiscard]] QCoro::Task<PreflightResult> run(QString repoPath, QString uvLaunchPath,
                                                   support::CancellationToken cancellation = {}) const;

private:
    std::shared_ptr<const ToolProber> m_prober;
    FileExists m_fileExists;
    PathResolver m_pathResolver;
};

} // namespace lumvarde::execution
