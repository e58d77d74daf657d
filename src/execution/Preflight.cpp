#include "execution/Preflight.h"

#include "execution/EngineRequest.h"
#include "execution/FaceModelFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace lumvarde::execution {

namespace {

enum class Kind {
    // A command-line tool: its row shows where it was found.
    tool,
    // An interpreter or an import test: its row shows what the probe printed.
    environment,
};

struct Probe
{
    QString name;
    bool required = false;
    Kind kind = Kind::tool;
    QString hint;
    // None: the row needs no process (the runtime in the resources), or must not run one.
    std::optional<QString> program;
    QStringList arguments;
    std::optional<QString> workingDirectory;
    // For a row without a program: its fixed outcome.
    bool fixedOk = false;
    QString fixedDetail;
    // A tool the engine can do without: the row is ready whether or not the tool answers.
    bool dispensable = false;
};

// Import test of the library the engine's transcription uses.
// Loads the speech library and says which version it is ("pocketsphinx 0.1.15").
const QString kSpeechImport = u"import pocketsphinx\n"
                              u"try:\n"
                              u"    from importlib.metadata import version\n"
                              u"    print('pocketsphinx', version('pocketsphinx'))\n"
                              u"except Exception:\n"
                              u"    print('pocketsphinx')\n"_s;
// The engine's upload step, loaded as a step would load it; it needs nothing beyond Python's
// standard library.
QString uploadImport()
{
    return u"import "_s + engineModule(EngineStep::youtubeUpload);
}

QString hintFor(const QString &name, bool applicationMode)
{
    if (name == u"uv")
        //: Preflight fail hint: uv missing
        return QCoreApplication::translate("Preflight", "uv not found: check the path in Settings");
    if (name == u"python")
        return applicationMode
                   //: Preflight fail hint: bundled Python broken
                   ? QCoreApplication::translate("Preflight", "Bundled Python environment is not runnable")
                   //: Preflight fail hint: repo Python broken
                   : QCoreApplication::translate("Preflight",
                                                 "Python environment in the engine repo is not runnable");
    if (name == u"mlx-whisper")
        return applicationMode
                   //: Preflight fail hint: mlx-whisper broken (bundled)
                   ? QCoreApplication::translate(
                         "Preflight", "Speech recognition could not be loaded: the app may be damaged; "
                                      "please reinstall it (apt install --reinstall python3-pocketsphinx)")
                   //: Preflight fail hint: mlx-whisper broken (repo)
                   : QCoreApplication::translate(
                         "Preflight", "pocketsphinx could not be imported: run uv sync in the engine repo");
    if (name == u"ffmpeg")
        //: Preflight fail hint: ffmpeg missing
        return QCoreApplication::translate("Preflight", "ffmpeg is missing (apt install ffmpeg)");
    if (name == u"ffprobe")
        //: Preflight fail hint: ffprobe missing; Debian's ffmpeg package brings it
        return QCoreApplication::translate("Preflight", "ffprobe is missing (apt install ffmpeg)");
    if (name == u"auto-editor")
        //: Preflight detail: auto-editor missing, which this engine does not use
        return QCoreApplication::translate("Preflight", "Not needed: the cut is made without it");
    if (name == u"claude")
        //: Preflight fail hint: claude CLI missing
        return QCoreApplication::translate("Preflight",
                                           "claude CLI not found: optional (for the Claude Code assistant). "
                                           "Install: npm i -g @anthropic-ai/claude-code");
    if (name == u"codex")
        //: Preflight fail hint: codex CLI missing
        return QCoreApplication::translate(
            "Preflight",
            "codex CLI not found: optional (for the Codex assistant). Install: npm i -g @openai/codex");
    if (name == u"gemini")
        //: Preflight fail hint: gemini CLI missing
        return QCoreApplication::translate("Preflight", "gemini CLI not found: optional (for the Gemini "
                                                        "assistant). Install: npm i -g @google/gemini-cli");
    if (name == u"youtube-publish")
        return applicationMode
                   //: Preflight fail hint: the engine's upload step does not load (bundled)
                   ? QCoreApplication::translate(
                         "Preflight",
                         "The engine's upload step could not be loaded: please reinstall Lumvarde")
                   //: Preflight fail hint: the engine's upload step does not load (repo)
                   : QCoreApplication::translate(
                         "Preflight",
                         "The upload step of the engine folder could not be loaded: check the folder");
    if (name == u"face-gate")
        //: Preflight fail hint: the face models of the thumbnail check are missing
        return QCoreApplication::translate(
            "Preflight", "The face models are missing (apt install opencv-data libdlib-data)");
    return {};
}

bool defaultFileExists(const QString &path)
{
    return QFileInfo::exists(path);
}

} // namespace

Preflight::Preflight(std::shared_ptr<const ToolProber> prober, FileExists fileExists,
                     PathResolver pathResolver)
    : m_prober(std::move(prober)),
      m_fileExists(fileExists ? std::move(fileExists) : FileExists(&defaultFileExists)),
      m_pathResolver(std::move(pathResolver))
{
}

Preflight::Preflight(std::shared_ptr<const ToolProber> prober, PathResolver pathResolver)
    : Preflight(std::move(prober), FileExists(), std::move(pathResolver))
{
}

Preflight Preflight::standard(const PathResolver &resolver)
{
    return Preflight(std::make_shared<ProcessToolProber>(resolver, 60, 1), resolver);
}

QCoro::Task<PreflightResult> Preflight::run(QString repoPath, QString uvLaunchPath,
                                            support::CancellationToken cancellation) const
{
    // Copied before the first suspension: the caller's preflight need not outlive the run.
    const Preflight self = *this;
    const PathResolver &resolver = self.m_pathResolver;

    // Step 1, the engine folder, with plain file tests.
    std::optional<QString> interpreter;
    if (const auto &resources = resolver.bundledResourceDir()) {
        const QString candidate = QDir(*resources).filePath(u"engine/python/bin/python3"_s);
        if (resolver.fileIsExecutable(candidate))
            interpreter = candidate;
    }
    const bool applicationMode = interpreter.has_value();
    PreflightCheck engineRepo{u"engine-repo"_s, false, {}, true};
    std::optional<QString> repoFolder;
    // Where the engine's modules lie, when the check above found them.
    std::optional<QString> engineFolder;
    if (applicationMode) {
        const auto root = resolver.bundledEngineRoot();
        if (root && self.m_fileExists(*root) &&
            self.m_fileExists(QDir(*root).filePath(u"helpers/edl.py"_s))) {
            engineRepo.ok = true;
            engineRepo.detail = *root;
            engineFolder = *root;
        } else {
            //: Preflight detail: bundled engine missing
            engineRepo.detail = QCoreApplication::translate(
                "Preflight", "Bundled engine not found: the app may have been moved or damaged");
        }
    } else {
        if (!repoPath.isEmpty() && self.m_fileExists(repoPath) &&
            self.m_fileExists(QDir(repoPath).filePath(u"helpers/edl.py"_s))) {
            engineRepo.ok = true;
            engineRepo.detail = repoPath;
            repoFolder = repoPath;
            engineFolder = repoPath;
        } else {
            //: Preflight detail: invalid repo path
            engineRepo.detail =
                QCoreApplication::translate("Preflight", "Engine repo path in Settings is invalid");
        }
    }

    // The login shell, when the search path needs it, is asked on a worker thread.
    co_await resolver.prepare();

    // Step 2, the probed checks, in the order of the rows.
    std::vector<Probe> probes;
    const auto add = [&](const QString &name, bool required, Kind kind) -> Probe & {
        Probe probe;
        probe.name = name;
        probe.required = required;
        probe.kind = kind;
        probe.hint = hintFor(name, applicationMode);
        probes.push_back(std::move(probe));
        return probes.back();
    };
    // A Python check of the engine: the interpreter in the resources, or `uv run python` inside
    // the checkout. Without a valid checkout the uv form would run in whatever folder the
    // application happens to be in, so it does not run at all. A check that loads one of the
    // engine's modules runs in the engine's folder, as the steps do.
    const auto addPython = [&](const QString &name, bool required, const QStringList &pythonArguments,
                               bool loadsEngineModule = false) {
        Probe &probe = add(name, required, Kind::environment);
        if (applicationMode) {
            probe.program = *interpreter;
            probe.arguments = pythonArguments;
            if (loadsEngineModule)
                probe.workingDirectory = engineFolder;
        } else if (repoFolder) {
            probe.program = uvLaunchPath;
            probe.arguments = QStringList{u"run"_s, u"python"_s} + pythonArguments;
            probe.workingDirectory = repoFolder;
        } else {
            probe.fixedDetail = probe.hint;
        }
    };
    const auto addTool = [&](const QString &name, bool required, const QString &program,
                             const QString &versionFlag) {
        Probe &probe = add(name, required, Kind::tool);
        probe.program = program;
        probe.arguments = {versionFlag};
    };

    if (applicationMode) {
        Probe &engine = add(u"engine"_s, true, Kind::environment);
        engine.fixedOk = true;
        engine.fixedDetail = *interpreter;
    } else {
        addTool(u"uv"_s, true, uvLaunchPath, u"--version"_s);
    }
    addPython(u"python"_s, true, {u"--version"_s});
    addPython(u"mlx-whisper"_s, applicationMode, {u"-c"_s, kSpeechImport});
    addTool(u"ffmpeg"_s, true, u"ffmpeg"_s, u"-version"_s);
    addTool(u"ffprobe"_s, true, u"ffprobe"_s, u"-version"_s);
    addTool(u"auto-editor"_s, false, u"auto-editor"_s, u"--version"_s);
    probes.back().dispensable = true;
    addTool(u"claude"_s, false, u"claude"_s, u"--version"_s);
    addTool(u"codex"_s, false, u"codex"_s, u"--version"_s);
    addTool(u"gemini"_s, false, u"gemini"_s, u"--version"_s);
    addPython(u"youtube-publish"_s, false, {u"-c"_s, uploadImport()}, true);
    // The face check runs in the application, with the models of two Debian packages.
    Probe &faces = add(u"face-gate"_s, false, Kind::environment);
    const QStringList faceModels = facemodels::requiredFiles();
    faces.fixedOk = std::all_of(faceModels.cbegin(), faceModels.cend(), self.m_fileExists);
    faces.fixedDetail = faces.fixedOk ? faceModels.join(u", "_s) : faces.hint;

    // All probes start now and run side by side; the rows are collected in their fixed order.
    std::vector<std::optional<QCoro::Task<ProbeOutcome>>> running;
    running.reserve(probes.size());
    for (const Probe &probe : probes) {
        if (probe.program)
            running.emplace_back(self.m_prober->probeOutcome(*probe.program, probe.arguments,
                                                             probe.workingDirectory, cancellation));
        else
            running.emplace_back(std::nullopt);
    }

    PreflightResult result;
    result.checks << engineRepo;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const Probe &probe = probes[i];
        PreflightCheck check{probe.name, probe.fixedOk, probe.fixedDetail, probe.required};
        if (running[i]) {
            const ProbeOutcome outcome = co_await std::move(*running[i]);
            check.ok = outcome.ok || probe.dispensable;
            if (!outcome.ok) {
                check.detail = outcome.timedOut ? outcome.detail : probe.hint;
            } else if (probe.kind == Kind::tool) {
                const auto found = resolver.which(*probe.program);
                check.detail = !found                     ? outcome.detail
                               : outcome.detail.isEmpty() ? *found
                                                          : *found + u": "_s + outcome.detail;
            } else {
                check.detail = outcome.detail;
            }
        }
        result.checks << check;
    }
    co_return result;
}

} // namespace lumvarde::execution
