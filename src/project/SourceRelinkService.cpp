#include "project/SourceRelinkService.h"

#include "project/CutDocument.h"
#include "project/EDL.h"
#include "project/VolumeIdentity.h"
#include "support/EditFolder.h"
#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "support/ProjectFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QCoroFuture>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace lumvarde::project {

QString describe(const SourceRelinkFailure &failure)
{
    return describeFailure(failure);
}

namespace SourceRelinkService {

namespace {

using Json = nlohmann::json;

const QString kTranscript = support::EditFolder::name(support::EditFile::transcript);
const QString kCleanTranscript = support::EditFolder::name(support::EditFile::cleanTranscript);

// The sidecar change of a relink, applied by the store to the state it reads.
void applyRelink(ProjectState &state, const QString &newSourcePath, const std::optional<QByteArray> &bookmark,
                 const std::optional<SourceIdentity> &identity)
{
    state.sourcePath = newSourcePath;
    state.sourceBookmark = bookmark;
    state.sourceIdentity = identity;
    if (state.lastRenderError && isSourceApprovalRefusal(*state.lastRenderError))
        state.lastRenderError.reset();
}

// The cut with its source named by the new file's bare name, written under the folder's lease.
// Says in `result` whether an approval bound to the source stood before and is gone after, and
// whether the cut holds one now. Returns none when the folder holds no cut, else whether it was
// rewritten or why not.
std::optional<std::optional<QString>> patchCut(const CutLease &lease, const QString &newBasename,
                                               SourceRelinkResult &result)
{
    const CutEdit edit = CutDocument::editNow(lease, [newBasename](const CutRead &current) {
        if (current.missing)
            return CutChange::none();
        if (!current.edl)
            return CutChange::decline(current.error());
        EDL edl = *current.edl;
        edl.source.path = newBasename;
        return CutChange::to(std::move(edl));
    });
    switch (edit.outcome) {
    case CutEdit::Outcome::unchanged:
        // Another repair may have rewritten the cut since the project was read: what it holds now
        // is what counts, not the approval the caller's older read saw.
        if (edit.before.edl)
            result.approvedOnDisk = edit.before.edl->audit.hasSourceBoundApproval();
        return std::nullopt;
    case CutEdit::Outcome::refused:
        return std::nullopt;
    case CutEdit::Outcome::declined:
    case CutEdit::Outcome::failed:
        return std::optional(edit.reason);
    case CutEdit::Outcome::written:
        break;
    }
    result.approvedOnDisk = edit.edl->audit.hasSourceBoundApproval();
    if (edit.before.edl && edit.before.edl->audit.hasSourceBoundApproval())
        result.approvalWithdrawn = !*result.approvedOnDisk;
    return std::optional<QString>();
}

} // namespace

std::optional<ProjectState> recordedState(const QString &editDir)
{
    const std::optional<QByteArray> bytes = support::projectfile::readOrNone(
        QDir(editDir).filePath(ProjectState::sidecarFileName()), support::projectfile::record);
    if (!bytes)
        return std::nullopt;
    Result<ProjectState, ProjectStoreError> decoded = ProjectStore::decodeAndMigrate(*bytes);
    if (!decoded)
        return std::nullopt;
    ProjectState state = std::move(decoded).value();
    if (!state.recordedSourcePath())
        return std::nullopt;
    if (!ProjectState::editDirPathNames(state.editDirPath, editDir))
        return std::nullopt;
    return state;
}

std::optional<SourceIdentity> identity(const QString &path)
{
    struct stat st
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    const auto volume = VolumeIdentity::volumeUUID(path);
    if (!volume)
        return std::nullopt;
    return SourceIdentity{*volume, std::int64_t(st.st_size)};
}

SourceAvailability evaluate(const QString &sourcePath, const std::optional<QByteArray> &bookmark,
                            const std::optional<SourceIdentity> &storedIdentity, const FileExists &fileExists,
                            const Resolve &resolve, const CurrentIdentity &currentIdentity)
{
    if (fileExists(sourcePath)) {
        if (!storedIdentity)
            return SourceAvailability::available();
        const auto current = currentIdentity(sourcePath);
        if (!current || *current == *storedIdentity)
            return SourceAvailability::available();
    }
    if (!bookmark)
        return SourceAvailability::missing();
    const auto resolved = resolve(*bookmark);
    if (!resolved || !fileExists(resolved->path))
        return SourceAvailability::missing();
    if (isOtherFile(resolved->path, storedIdentity, currentIdentity))
        return SourceAvailability::missing();
    return SourceAvailability::healable(resolved->path, resolved->stale);
}

bool isOtherFile(const QString &path, const std::optional<SourceIdentity> &stored,
                 const CurrentIdentity &currentIdentity)
{
    if (!stored)
        return false;
    const auto current = currentIdentity(path);
    if (!current)
        return false;
    return current->volumeUUID != stored->volumeUUID || current->fileSize != stored->fileSize;
}

std::optional<ResolvedBookmark> resolveBookmark(const QByteArray &bookmark, SandboxAccessMode mode,
                                                BookmarkOptions extra)
{
    return SandboxScope::resolveBookmark(bookmark, mode, extra);
}

std::optional<QByteArray> makeBookmark(const QString &path, SandboxAccessMode mode,
                                       SandboxGrantStore &grantStore)
{
    auto bookmark = SandboxScope::makeBookmark(path, mode);
    if (bookmark)
        grantStore.registerGrant(path, *bookmark);
    return bookmark;
}

Result<bool, QString> patchSourceKey(const QString &path, const QString &newBasename)
{
    const support::projectfile::Read file = support::projectfile::read(path, support::projectfile::document);
    if (!file.bytes)
        return u"cannot read the file: %1"_s.arg(file.reason());
    const QByteArray &bytes = *file.bytes;
    Json json;
    try {
        json = support::jsonread::parse(bytes);
    } catch (const Json::exception &error) {
        return u"the file is not valid JSON: %1"_s.arg(QString::fromUtf8(error.what()));
    }
    if (!json.is_object() || !json.contains("source"))
        return false;
    json["source"] = newBasename.toStdString();
    std::string text;
    try {
        text = json.dump(2);
    } catch (const Json::exception &error) {
        return u"the file cannot be written as JSON: %1"_s.arg(QString::fromUtf8(error.what()));
    }
    if (const auto failure =
            support::paths::writeFileAtomically(path, QByteArray(text.data(), qsizetype(text.size()))))
        return *failure;
    return true;
}

QCoro::Task<Result<SourceRelinkOutcome, SourceRelinkFailure>>
relink(ProjectState state, QString newSourcePath, ProjectStore &store, SandboxAccessMode mode,
       SandboxGrantStore &grantStore)
{
    using Outcome = Result<SourceRelinkOutcome, SourceRelinkFailure>;
    const QString editDir = state.editDirPath;
    const support::EditFolder editFolder(editDir);
    // The cut names its source too: the relink holds the folder's lease from the start, so no
    // other rewrite of the cut comes between, and none is started while a run claims the folder.
    //: the step that holds the cut while a relink names the new source file in it
    const EDLWriteStep step{u"relink"_s, QCoreApplication::translate("SourceRelinkService", "the relink")};
    QCoro::Task<std::optional<CutLease>> leasing = CutRegistry::lease(editFolder, CutOwner::surface(), step);
    const std::optional<CutLease> lease = co_await std::move(leasing);
    if (!lease)
        co_return Outcome(SourceRelinkFailure(EDLWriteGate::Refused{}));

    // The new file's bookmark and identity are made on the store's worker: the identity reads the
    // mount table.
    struct Minted
    {
        std::optional<QByteArray> bookmark;
        std::optional<SourceIdentity> identity;
    };
    const auto minting = store.runInOrder([newSourcePath, mode, grants = &grantStore] {
        AccessToken access = SandboxScope::access(newSourcePath, mode);
        Minted minted{makeBookmark(newSourcePath, mode, *grants), identity(newSourcePath)};
        access->release();
        return minted;
    });
    const Minted minted = co_await minting;
    const std::optional<QByteArray> &newBookmark = minted.bookmark;
    const std::optional<SourceIdentity> &newIdentity = minted.identity;

    std::optional<QByteArray> bookmark = newBookmark;
    if (!bookmark && state.sourceBookmark) {
        bookmark = state.sourceBookmark;
        qCCritical(Log::library()).noquote()
            << "relink: bookmark mint failed for" << Log::priv(QFileInfo(newSourcePath).fileName())
            << "— keeping the existing grant";
    }

    const auto change = [newSourcePath, bookmark, newIdentity](ProjectState &s) {
        applyRelink(s, newSourcePath, bookmark, newIdentity);
    };
    const auto pending = store.mutate(editDir, state, change);
    auto mutated = co_await pending;
    if (!mutated)
        co_return Outcome(SourceRelinkFailure(mutated.error()));
    ProjectState newState;
    if (mutated.value()) {
        newState = *mutated.value();
    } else {
        newState = state;
        applyRelink(newState, newSourcePath, bookmark, newIdentity);
    }

    // The folder's files are rewritten on the store's worker, after the sidecar. An automatic run
    // may claim the folder meanwhile: the cut's lease then refuses the write, and the claim is
    // asked again right before each transcript.
    const QString newBasename = QFileInfo(newSourcePath).fileName();
    const auto rewriting = store.runInOrder([editFolder, held = lease, newBasename]() mutable {
        SourceRelinkResult result;
        result.sidecarPatched = true;
        const QString cutName = support::EditFolder::name(support::EditFile::cut);
        const auto patched = patchCut(*held, newBasename, result);
        // The worker's copy of the lease goes now: the hold ends with the relink, on its thread.
        held.reset();
        if (patched) {
            if (*patched)
                result.errors.append(cutName + u": "_s + **patched);
            else
                result.edlPatched = true;
        }
        const auto rewrite = [&](support::EditFile file, const auto &patch) {
            const QString path = editFolder.file(file);
            if (!QFileInfo::exists(path))
                return;
            if (const auto refusal = CutRegistry::refusal(editFolder, CutOwner::surface())) {
                result.errors.append(support::EditFolder::name(file) + u": "_s + *refusal);
                return;
            }
            patch(path);
        };
        const auto patchTranscript = [&](support::EditFile file, bool &patched) {
            const QString name = support::EditFolder::name(file);
            rewrite(file, [&](const QString &path) {
                const Result<bool, QString> outcome = patchSourceKey(path, newBasename);
                if (outcome)
                    patched = outcome.value();
                else
                    result.errors.append(name + u": "_s + outcome.error());
            });
        };
        patchTranscript(support::EditFile::transcript, result.transcriptPatched);
        patchTranscript(support::EditFile::cleanTranscript, result.cleanTranscriptPatched);
        return result;
    });
    SourceRelinkResult result = co_await rewriting;
    co_return Outcome(SourceRelinkOutcome{std::move(newState), std::move(result)});
}

void applyOutcome(Project &project, const SourceRelinkOutcome &outcome, const QString &newSourcePath)
{
    // The relink rewrote the sidecar's source fields; what the load derived from the folder (the
    // status above all: the sidecar holds the one last written) still stands.
    const ProjectState loaded = project.state;
    project.state = outcome.state;
    project.state.status = loaded.status;
    project.state.approved = loaded.approved;
    project.state.hasEDL = loaded.hasEDL;
    if (outcome.result.edlPatched && project.edl)
        project.edl->source.path = QFileInfo(newSourcePath).fileName();
    // The cut as the relink left it holds no approval: withdrawn now, or by a repair that wrote
    // after this project was read.
    const bool approvalGone =
        outcome.result.approvalWithdrawn || (loaded.approved && outcome.result.approvedOnDisk == false);
    if (!approvalGone)
        return;
    project.state.approved = false;
    if (project.edl) {
        project.edl->audit.approvedBy.reset();
        project.edl->audit.approvedDigest.reset();
        project.edl->audit.sourceFingerprint.reset();
        project.state.status = ProjectStore::deriveStatus(*project.edl);
    } else if (project.state.status == ProjectStatus::approved ||
               project.state.status == ProjectStatus::rendered) {
        project.state.status = ProjectStatus::proposed;
    }
}

} // namespace SourceRelinkService

} // namespace lumvarde::project
