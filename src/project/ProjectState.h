#pragma once

#include "support/EditFolder.h"
#include "support/TextTable.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace lumvarde::project {

// Where a project stands, as the project store derives it from its folder. Stored in the sidecar
// and the projects index as its raw text.
enum class ProjectStatus {
    ready,       // new: no cut, no transcript
    transcribed, // a transcript, or a cut that keeps nothing
    proposed,    // a cut with segments, not approved
    approved,    // the cut carries a source-bound approval
    rendered,    // approved, and render.mp4 is a non-empty file
};

LUMVARDE_TEXT_TABLE(ProjectStatus, {ProjectStatus::ready, "ready"},
                    {ProjectStatus::transcribed, "transcribed"}, {ProjectStatus::proposed, "proposed"},
                    {ProjectStatus::approved, "approved"}, {ProjectStatus::rendered, "rendered"})

// Every status, in the order above.
[[nodiscard]] const QList<ProjectStatus> &allProjectStatuses();
// None for a text that is not one of the raw values.
[[nodiscard]] std::optional<ProjectStatus> projectStatusFromRaw(const QString &raw);
// The label shown in the sidebar ("ready to transcribe", "cut suggested", …), translated.
[[nodiscard]] QString displayLabel(ProjectStatus status);

// The last failed export step. Its tail was filtered for private content by the export flow
// before it was stored; a record read from a file that does not say so has its tail dropped.
struct RenderErrorInfo
{
    QString step;
    std::optional<std::int32_t> exitCode;
    QString stderrTail;
    QDateTime timestamp;
    bool stderrTailFiltered = true;

    friend bool operator==(const RenderErrorInfo &, const RenderErrorInfo &) = default;
};

// An export the user started that was stopped before it ended: kept until an export starts again,
// so the project says so even after a restart. Quitting stops one; a record of an older build says
// that leaving the project's review stopped it.
struct StoppedExport
{
    enum class Cause { left, quit };

    QDateTime at;
    // Whether the stopped export also rendered the master, as its "Export again" will.
    bool includeMaster = false;
    Cause cause = Cause::quit;
    // The export's steps, by their stored names ("render", "musicBed", "master", "captions",
    // "englishSubtitles"), in their order: those done before the stop, and those the stop left
    // undone. Both empty in a record of an older build.
    QStringList done;
    QStringList undone;

    friend bool operator==(const StoppedExport &, const StoppedExport &) = default;
};

// Whether a stored failure is the render step refusing a source that is not the clip the cut was
// approved for: the last non-empty line of its error tail says so. Such a failure is cleared once
// the project points at another source file; any other failure stays.
[[nodiscard]] bool isSourceApprovalRefusal(const RenderErrorInfo &failure);

// The publishing choices of a project. Every field is optional; none means "not chosen".
struct PublishPrefs
{
    std::optional<QString> visibility; // "unlisted", "publicNow" or "scheduledPublic"
    std::optional<QDateTime> publishAt;
    std::optional<bool> useYoutubeMd;

    friend bool operator==(const PublishPrefs &, const PublishPrefs &) = default;
};

// What recognises a source file after it moved: the volume it lies on and its size.
struct SourceIdentity
{
    QString volumeUUID;
    std::int64_t fileSize = 0;

    friend bool operator==(const SourceIdentity &, const SourceIdentity &) = default;
};

// The application's own facts about one project, stored beside the cut as project.app.json: its
// name, its source video and how to find it again, its folder, its dates, its status as last
// written, the music bed, the last failed export, an export stopped by leaving the project and the
// publishing choices.
//
// A plain value, safe to copy between threads. Read and write it only through ProjectStore,
// which owns the file's text form and its version gate; this type defines the keys and the
// reading rules. Keys the file holds beyond the fields below are dropped on the next write.
struct ProjectState
{
    std::int64_t schemaVersion = currentSchemaVersion;
    QString displayName;
    // Absolute path of the source video; empty when a rebuilt sidecar did not find it.
    QString sourcePath;
    // The edit folder the sidecar belongs to. The store keeps this equal to the folder the file
    // lies in (a copied project folder is corrected on load and on its next write).
    QString editDirPath;
    QDateTime createdAt;
    QDateTime lastOpenedAt;
    // As last written; a loaded project carries the status derived from its folder instead.
    ProjectStatus status = ProjectStatus::ready;
    bool hasEDL = false;
    bool approved = false;
    std::optional<QString> bedPath;
    std::optional<double> bedVolume;
    std::optional<QByteArray> sourceBookmark;
    std::optional<RenderErrorInfo> lastRenderError;
    std::optional<PublishPrefs> publishPrefs;
    std::optional<SourceIdentity> sourceIdentity;
    std::optional<StoppedExport> stoppedExport;

    static constexpr std::int64_t currentSchemaVersion = 1;
    static QString sidecarFileName() { return support::EditFolder::name(support::EditFile::sidecar); }
    static QString edlFileName() { return support::EditFolder::name(support::EditFile::cut); }

    // A new project's sidecar at import: version 1, "ready", no cut, both dates `now`.
    [[nodiscard]] static ProjectState imported(QString displayName, QString sourcePath, QString editDirPath,
                                               const QDateTime &now,
                                               std::optional<QByteArray> sourceBookmark = std::nullopt,
                                               std::optional<SourceIdentity> sourceIdentity = std::nullopt);

    // The cut file of this project: editDirPath + "/edit.edl.json".
    [[nodiscard]] QString edlPath() const;
    // sourcePath when it is absolute; none for an empty or relative text.
    [[nodiscard]] std::optional<QString> recordedSourcePath() const;

    // Whether a recorded edit-folder path names `folder`: both are taken through
    // paths::canonicalFolderPath, so "/p/a/../a/edit/" names "/p/a/edit".
    [[nodiscard]] static bool editDirPathNames(const QString &recorded, const QString &folder);

    // The absolute source path recorded in the sidecar beside the cut file at `edlPath`, or none.
    // Reads the file directly, without the store and without the version gate, so any thread may
    // call it. A sidecar that names another edit folder (a copied project) gives none; so does a
    // missing, unreadable or non-object file, and a missing or relative "sourcePath".
    [[nodiscard]] static std::optional<QString> recordedSourcePath(const QString &edlPath);

    friend bool operator==(const ProjectState &, const ProjectState &) = default;
};

// The sidecar's JSON form. Callers outside the project folder use ProjectStore.
namespace sidecar {

// Why a sidecar's content could not be read; the text is the reader's description.
struct DecodeFailure
{
    QString description;
};

// Why a state could not be put into JSON (a non-finite bedVolume).
struct EncodeFailure
{
    QString description;
};

// Reads a version-1 object by the sidecar's rules; throws DecodeFailure.
[[nodiscard]] ProjectState readState(const nlohmann::json &json);
// Throws EncodeFailure for a value the file cannot carry.
[[nodiscard]] nlohmann::json writeState(const ProjectState &state);

// ISO 8601 in UTC with whole seconds and "Z": "2026-05-04T20:30:15Z".
[[nodiscard]] QString formatDate(const QDateTime &date);
// An ISO 8601 date-time with "Z" or an offset; fractions of a second are accepted. None for
// anything else.
[[nodiscard]] std::optional<QDateTime> parseDate(const QString &text);

} // namespace sidecar

} // namespace lumvarde::project
