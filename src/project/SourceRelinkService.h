#pragma once

#include "project/EDLWriteGate.h"
#include "project/Project.h"
#include "project/ProjectState.h"
#include "project/ProjectStore.h"
#include "project/SandboxGrantStore.h"
#include "project/SandboxScope.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <variant>

namespace lumvarde::project {

// Where a project's recorded source stands.
struct SourceAvailability
{
    enum class Kind {
        healable,  // gone from its path, but the bookmark leads to a file that is (or may be) it
        available, // the recorded path holds the source, or a file that cannot be told apart
        missing,   // neither the path nor the bookmark leads to the source
    };

    Kind kind = Kind::missing;
    QString resolvedPath; // healable only
    bool bookmarkStale = false;

    [[nodiscard]] static SourceAvailability available() { return {Kind::available, {}, false}; }
    [[nodiscard]] static SourceAvailability missing() { return {Kind::missing, {}, false}; }
    [[nodiscard]] static SourceAvailability healable(QString path, bool stale)
    {
        return {Kind::healable, std::move(path), stale};
    }
    friend bool operator==(const SourceAvailability &, const SourceAvailability &) = default;
};

// What one relink changed.
struct SourceRelinkResult
{
    bool sidecarPatched = false;
    bool edlPatched = false;             // edit.edl.json existed and was rewritten
    bool transcriptPatched = false;      // transcript.json held a "source" key and was rewritten
    bool cleanTranscriptPatched = false; // the same for transcript.clean.json
    // One text per file that existed but was not rewritten, in the order cut, transcript, clean
    // transcript; each starts with the file's name and ": ".
    QStringList errors;
    // The cut carried an approval bound to the source and the rewrite withdrew it: the approval
    // covers the source's file name, so a new name ends it (a move keeping the name does not).
    bool approvalWithdrawn = false;
    // Whether the cut, as the relink left it, carries an approval bound to the source; unknown
    // where the cut was not read (none, refused, or unreadable).
    std::optional<bool> approvedOnDisk;

    friend bool operator==(const SourceRelinkResult &, const SourceRelinkResult &) = default;
};

struct SourceRelinkOutcome
{
    ProjectState state;
    SourceRelinkResult result;
};

// Why a relink changed nothing: an automatic cut run holds the folder, or the sidecar could not
// be written.
using SourceRelinkFailure = std::variant<EDLWriteGate::Refused, ProjectFailure>;
[[nodiscard]] QString describe(const SourceRelinkFailure &failure);

// Whether a project's recorded source video is still there, whether its bookmark finds it again,
// and pointing a project at a new source file. Keeps no state.
namespace SourceRelinkService {

using FileExists = std::function<bool(const QString &path)>;
using Resolve = std::function<std::optional<ResolvedBookmark>(const QByteArray &bookmark)>;
using CurrentIdentity = std::function<std::optional<SourceIdentity>(const QString &path)>;

// The sidecar of an edit folder when it names an absolute source and belongs to that folder (not
// one copied from elsewhere); none otherwise.
[[nodiscard]] std::optional<ProjectState> recordedState(const QString &editDir);

// The volume UUID and size of a file, read fresh; none when either cannot be had.
[[nodiscard]] std::optional<SourceIdentity> identity(const QString &path);

// The recorded path wins while it holds the same file (or one that cannot be compared); else the
// bookmark, while it leads to an existing file that is not known to be another one.
[[nodiscard]] SourceAvailability evaluate(const QString &sourcePath,
                                          const std::optional<QByteArray> &bookmark,
                                          const std::optional<SourceIdentity> &storedIdentity,
                                          const FileExists &fileExists, const Resolve &resolve,
                                          const CurrentIdentity &currentIdentity);

// Whether the file at `path` is known to differ from the stored identity.
[[nodiscard]] bool isOtherFile(const QString &path, const std::optional<SourceIdentity> &stored,
                               const CurrentIdentity &currentIdentity);

[[nodiscard]] std::optional<ResolvedBookmark>
resolveBookmark(const QByteArray &bookmark, SandboxAccessMode mode, BookmarkOptions extra = {});
// A bookmark for the file, registered with the grant store when made.
[[nodiscard]] std::optional<QByteArray> makeBookmark(const QString &path, SandboxAccessMode mode,
                                                     SandboxGrantStore &grantStore);

// Points the project whose sidecar state is given at the file at `newSourcePath`: renews the
// bookmark and grant, stores path, bookmark and identity in the sidecar through the store (and
// clears a stored render failure that only said the source was not the approved clip), then
// writes the new file's bare name into the cut and into the "source" key of both transcripts.
//
// Call it on the GUI thread; `store` and `grantStore` must outlive the call. Takes the folder's
// writer lease first (waiting while another step rewrites the cut) and is refused, with nothing
// changed, while an automatic cut run holds the folder. Every file is read and written on the
// store's worker; the cut through the lease. Each of the folder's files is rewritten only while no
// run has claimed the folder since; a file that existed but was not rewritten is named in the
// result's errors, and nothing written before is undone.
[[nodiscard]] QCoro::Task<Result<SourceRelinkOutcome, SourceRelinkFailure>>
relink(ProjectState state, QString newSourcePath, ProjectStore &store, SandboxAccessMode mode,
       SandboxGrantStore &grantStore);

// Sets the top-level "source" of a transcript to `newBasename`, keeping everything else. False
// when the file is not a JSON object with a "source" key (it is left alone); an error text when
// it cannot be read, parsed or written.
[[nodiscard]] Result<bool, QString> patchSourceKey(const QString &path, const QString &newBasename);

// The project as a relink to `newSourcePath` left its folder: the outcome's state with the status
// the load derived, the cut naming the new file, and an approval the rewrite withdrew gone from the cut and
// from the status, so what shows the project never reads "approved" for a cut that is not.
void applyOutcome(Project &project, const SourceRelinkOutcome &outcome, const QString &newSourcePath);

} // namespace SourceRelinkService

} // namespace lumvarde::project
