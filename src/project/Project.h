#pragma once

#include "project/EDL.h"
#include "project/ProjectId.h"
#include "project/ProjectState.h"
#include "support/EditFolder.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace lumvarde::project {

// One project as the rest of the application sees it: a sidebar row, the project handed to the
// review screen, the queue and the other screens. It bundles the sidecar state, the cut as
// decoded when the project was loaded, and, for a folder that failed to load, that failure.
//
// ProjectStore makes rows from an edit folder: their `hasEDL`, `approved` and `status` are the
// values derived from the folder at load time, and their `editDirPath` is the folder the sidecar
// was read from. The project library makes the rows for failed loads.
//
// A plain value, safe to copy between threads.
struct Project
{
    ProjectState state;
    std::optional<EDL> edl;           // none without a cut, and in rows of failed loads
    std::optional<QString> loadError; // only in the library's rows for failed loads

    // A row is identified by its edit folder exactly as the state names it.
    [[nodiscard]] ProjectId id() const { return ProjectId::fromText(state.editDirPath); }
    [[nodiscard]] ProjectStatus status() const { return state.status; }
    [[nodiscard]] const QString &editDirPath() const { return state.editDirPath; }
    [[nodiscard]] support::EditFolder editFolder() const { return support::EditFolder(state.editDirPath); }
    // The recorded source, untested: an empty or relative text does not name the source, and a
    // caller checks that the file exists.
    [[nodiscard]] const QString &sourcePath() const { return state.sourcePath; }
    [[nodiscard]] bool hasLoadError() const { return loadError.has_value(); }
    // The last failed export, unless the project has been rendered since.
    [[nodiscard]] std::optional<RenderErrorInfo> failedExport() const;

    friend bool operator==(const Project &, const Project &) = default;
};

// A project loaded by ProjectStore with the number of the store read that made it. Numbers grow
// with every read of any folder, so of two snapshots of one folder the one with the higher number
// holds what was read later. A holder applies a snapshot only when its number is higher than the
// last it applied for that folder. Snapshots the store did not make carry none.
struct ProjectSnapshot
{
    Project project;
    std::optional<std::uint64_t> readSequence;
    // A relink of the moved source on the way to this snapshot withdrew the cut's approval.
    bool approvalWithdrawn = false;

    friend bool operator==(const ProjectSnapshot &, const ProjectSnapshot &) = default;
};

} // namespace lumvarde::project
