#pragma once

#include "project/Project.h"
#include "project/ProjectState.h"
#include "project/ProjectStore.h"
#include "project/SandboxGrantStore.h"
#include "project/SandboxScope.h"
#include "projects/ImportError.h"

#include <QDateTime>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumvarde::projects {

using ImportResult = project::Result<project::ProjectSnapshot, ImportServiceFailure>;

// Turns one source video into a project: checks that it is a regular file with a movie's name,
// records a bookmark to it (with the grant store) and its identity, finds the edit folder that
// already belongs to it or chooses a new one, and reopens the project found there (repairing a
// moved source through its bookmark) or writes the first project.app.json of a new one.
//
// Every road by which a video enters the application ends here, through the application store's
// serial import; the store hands the snapshot to the project library. The service never deletes or
// moves anything: it only creates folders, and writes sidecars through the ProjectStore.
//
// Per-clip folders lie in a root, one per video, named after the video's file name without
// extension, with "-2", "-3", … when the name is taken by another video's project. The root is the
// folder "edit" beside the video in direct mode, where a project kept directly in that root is
// also found; in sandboxed mode it is the configured projects root, else "Projects" in the
// application's data folder. A name that would not make a proper folder of its own (empty, or
// beginning with a dot) is replaced, so a new folder always lies directly inside the root.
//
// GUI thread. Every read and write of project files runs on the ProjectStore's worker; the
// service keeps no state between imports. Imports must not overlap (the application store chains
// them), or two of them could choose the same new folder. A running import keeps copies of what it
// needs, so the service may go away while one runs; the ProjectStore must outlive it.
class ImportService
{
public:
    // The volume UUID and size of a file; none when either cannot be read. Any thread.
    using ReadIdentity = std::function<std::optional<project::SourceIdentity>(const QString &path)>;
    // Creates a folder and its missing parents; 0, or the errno of the failure.
    using MakeFolder = std::function<int(const QString &path)>;
    using Clock = std::function<QDateTime()>;
    // Whether the file holds a video stream. Called on the GUI thread; must not block.
    using ProbeVideo = std::function<QCoro::Task<bool>(QString path)>;
    // Whether the file certainly holds no audio stream. Called on the GUI thread; must not block.
    using ProbeNoAudio = std::function<QCoro::Task<bool>(QString path)>;

    struct Config
    {
        project::ProjectStore *store = nullptr;
        project::SandboxAccessMode accessMode = project::SandboxAccessMode::direct;
        // Sandboxed mode only: where per-clip folders go instead of the default.
        std::optional<QString> sandboxedProjectsRoot = {};
        ReadIdentity readIdentity = {};                   // default: SourceRelinkService::identity
        project::SandboxGrantStore *grantStore = nullptr; // required: where new bookmarks are registered
        MakeFolder makeFolder = {};                       // default: the file system
        Clock now = {};                                   // default: the current time in UTC
        ProbeVideo probeVideo = {};                       // default: ffprobe finds a video stream
        ProbeNoAudio probeNoAudio = {};                   // default: ffprobe finds no audio stream
    };

    explicit ImportService(Config config);
    // Over `store` and `grantStore` in `mode`, with the default collaborators.
    ImportService(project::ProjectStore &store, project::SandboxGrantStore &grantStore,
                  project::SandboxAccessMode mode = project::SandboxAccessMode::direct,
                  std::optional<QString> sandboxedProjectsRoot = std::nullopt);
    virtual ~ImportService();

    // The name the sidebar gives a new project of the video at `sourcePath`: its file name without
    // the extension.
    [[nodiscard]] static QString displayNameFor(const QString &sourcePath);

    // The snapshot of the video's project, found or created. A new project's snapshot carries no
    // read sequence; one read from disk carries the store's.
    [[nodiscard]] virtual QCoro::Task<ImportResult> importSnapshot(QString sourcePath);
    // The same, only the project.
    [[nodiscard]] QCoro::Task<project::Result<project::Project, ImportServiceFailure>>
    importMedia(QString sourcePath);

    // Whether the name is a movie's, by its extension alone. An import also asks ffprobe whether the
    // content holds a video stream.
    [[nodiscard]] static bool isMovie(const QString &path);
    // The name a new per-clip folder starts from: the stem, with leading dots removed; "video" when
    // nothing is left.
    [[nodiscard]] static QString folderName(const QString &stem);

    [[nodiscard]] const Config &config() const { return m_config; }

private:
    Config m_config;
};

} // namespace lumvarde::projects
