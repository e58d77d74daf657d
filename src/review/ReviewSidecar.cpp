/*
 * Reads the cut in an edit folder and carries its presence, approval and status over into the
 * stored project state, so that the state follows the files. record hands update to the store as
 * the change to make. update returns nothing to accept the change, or an error; every error comes
 * before the first assignment, so a refused state is left as it was.
 */
#include "review/ReviewSidecar.h"

#include "project/CutDocument.h"
#include "support/EditFolder.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFuture>

#include <QCoroFuture>

using namespace Qt::StringLiterals;

namespace lumvarde::review {

std::optional<project::ProjectChangeError> ReviewSidecar::update(project::ProjectState &state,
                                                                 const QString &editDir, bool cutChanged)
{
    const support::EditFolder folder(editDir);
    const QString cutPath = folder.cut();
    project::EDLResult<project::EDL> loaded = project::CutDocument::readNow(folder).result();
    if (!loaded)
        return project::ProjectChangeError{u"the cut does not read"_s};
    const project::EDL &edl = loaded.value();
    const bool approved = edl.audit.hasSourceBoundApproval();
    const project::ProjectStatus status = project::ProjectStore::deriveStatus(edl, editDir);
    // A failure of an export of the cut as it was before: the stored time has whole seconds
    // only, so one second of slack keeps a failure of the same moment.
    const QDateTime cutWritten = QFileInfo(cutPath).lastModified().toUTC();
    // With a failure stamped 12:00:05, a cut written at 12:00:05.4 keeps it, since the limit is
    // 12:00:06; one written at 12:00:07 drops it. An invalid time on either side keeps the
    // failure.
    const bool staleFailure = cutChanged && state.lastRenderError &&
                              state.lastRenderError->timestamp.isValid() && cutWritten.isValid() &&
                              cutWritten > state.lastRenderError->timestamp.addSecs(1);
    if (state.hasEDL && state.approved == approved && state.status == status && !staleFailure)
        return project::ProjectChangeError{u"unchanged"_s};
    state.hasEDL = true;
    state.approved = approved;
    state.status = status;
    if (staleFailure)
        state.lastRenderError.reset();
    return std::nullopt;
}

QCoro::Task<> ReviewSidecar::record(project::ProjectStore &store, QString editDir, bool cutChanged)
{
    // The folder and the flag are captured by value, as the change may run after this call has
    // returned. The cut is therefore read when the store gets to the change.
    QFuture<project::ProjectResult<std::optional<project::ProjectState>>> writing =
        store.mutate(editDir, std::nullopt, [editDir, cutChanged](project::ProjectState &state) {
            return update(state, editDir, cutChanged);
        });
    co_await writing;
}

} // namespace lumvarde::review
