/*
 * Keeps a snapshot of facts about a project's source file and turns it into the bar's texts and
 * the reason that locks export and enhance. Session signals feed one part of the facts; a check on
 * a worker thread feeds the part about the file, and runs again after mount, folder, source or
 * export and enhance changes. A relink by the user and the automatic one share runRelink. Changes
 * of the facts go through setFacts, which notifies only on a real difference. After waiting, the
 * coroutines test a guard before they touch the model again.
 */
#include "review/SourceStatusModel.h"

#include "cut/ApproveModel.h"
#include "execution/Run.h"
#include "export/EnhanceModel.h"
#include "export/ExportModel.h"
#include "project/ProjectStore.h"
#include "project/SandboxGrantStore.h"
#include "review/MountWatcher.h"
#include "review/ReviewSession.h"
#include "review/ReviewSourceLock.h"
#include "support/Detach.h"
#include "support/Log.h"
#include "support/Property.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <QCoroFuture>

using namespace Qt::StringLiterals;

namespace lumvarde::review {

namespace {

// One value for the whole process, held in a function so that it exists before its first use. A
// model reads it in its constructor, so a later change reaches only models made after it.
int &standardSettle()
{
    static int milliseconds = SourceStatusModel::kFolderSettleMs;
    return milliseconds;
}

} // namespace

int SourceStatusModel::standardFolderSettleMs()
{
    return standardSettle();
}

void SourceStatusModel::setStandardFolderSettleMs(int milliseconds)
{
    // A negative value becomes 0, with which the recheck follows as soon as the event loop gets to
    // it.
    standardSettle() = std::max(0, milliseconds);
}

SourceStatusModel::Probes SourceStatusModel::standardProbes()
{
    Probes probes;
    probes.fileExists = [](const QString &path) { return QFileInfo::exists(path); };
    probes.resolve = [](const QByteArray &bookmark) {
        return project::SourceRelinkService::resolveBookmark(bookmark, project::SandboxAccessMode::direct);
    };
    probes.currentIdentity = [](const QString &path) { return project::SourceRelinkService::identity(path); };
    probes.mountTable = MountWatcher::defaultTable();
    return probes;
}

SourceStatusModel::SourceStatusModel(QObject *parent) : SourceStatusModel(standardProbes(), parent) {}

SourceStatusModel::SourceStatusModel(Probes probes, QObject *parent)
    : QObject(parent), m_probes(std::move(probes)), m_identityCheck(new execution::Run(this))
{
    // A caller may supply just some of the probes; each one left empty gets the standard one here,
    // so the code below can call them without a test. An empty mount table counts as not supplied.
    if (!m_probes.fileExists)
        m_probes.fileExists = [](const QString &path) { return QFileInfo::exists(path); };
    if (!m_probes.currentIdentity)
        m_probes.currentIdentity = [](const QString &path) {
            return project::SourceRelinkService::identity(path);
        };
    if (!m_probes.resolve) {
        m_probes.resolve = [](const QByteArray &bookmark) {
            return project::SourceRelinkService::resolveBookmark(bookmark,
                                                                 project::SandboxAccessMode::direct);
        };
    }
    if (m_probes.mountTable.isEmpty())
        m_probes.mountTable = MountWatcher::defaultTable();
    // Each folder event starts the timer afresh, so a burst gives one check after its last event.
    // With an interval of 300 ms, events at 0, 100 and 200 ms lead to a single recheck at 500 ms.
    m_folderSettle.setSingleShot(true);
    m_folderSettle.setInterval(m_probes.folderSettleMs.value_or(standardFolderSettleMs()));
    connect(&m_folderSettle, &QTimer::timeout, this, [this] { recheck(); });
}

SourceStatusModel::~SourceStatusModel() = default;

void SourceStatusModel::setSession(ReviewSession *session)
{
    if (m_session == session)
        return;
    // The old session may live on, and its signals must not change the facts of the new one.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_session = session;
    delete m_mounts;
    m_mounts = nullptr;
    delete m_folderWatch;
    m_folderWatch = nullptr;
    // Cleared together with its watcher. Otherwise a new session with its source in the same
    // folder would look already watched, and watchSourceFolder would return without making a
    // watcher.
    m_watchedFolder.clear();
    m_folderSettle.stop();
    m_checkKey.reset();
    Q_EMIT sessionChanged();
    if (!session)
        return;
    const auto sessionMoved = [this] {
        readSessionFacts();
        // readSessionFacts can emit changed(), and a listener may take the session away before
        // this line.
        if (!m_session)
            return;
        const project::ProjectState &state = m_session->project().state;
        const auto key = std::make_pair(state.sourcePath, state.sourceIdentity);
        watchSourceFolder();
        // projectChanged also comes for changes that have nothing to do with the source. The file
        // is looked at again only when the path or the recorded identity differs from what the
        // last check started with.
        if (m_checkKey != key)
            support::detach(refreshSourceIdentityCheck());
    };
    m_connections << connect(session, &ReviewSession::projectChanged, this, sessionMoved);
    // A start or an end of an export or enhance looks at the file again: a source that vanished
    // since shows its bar and locks both, instead of leaving only the step's failure.
    const auto stepMoved = [this] {
        readSessionFacts();
        recheck();
    };
    if (ExportModel *exportModel = session->exportModel())
        m_connections << connect(exportModel, &ExportModel::stateChanged, this, stepMoved);
    if (EnhanceModel *enhance = session->enhanceModel())
        m_connections << connect(enhance, &EnhanceModel::stateChanged, this, stepMoved);
    m_connections << connect(session, &ReviewSession::artifactFactsChanged, this,
                             [this] { readSessionFacts(); });
    m_connections << connect(session, &ReviewSession::noticesChanged, this, [this] { readSessionFacts(); });
    if (cut::ApproveModel *approve = session->approveModel())
        m_connections << connect(approve, &cut::ApproveModel::approvedOnDiskChanged, this, [this, approve] {
            // A new approval answers the notice of the one a relink withdrew.
            if (approve->approvedOnDisk() && m_session)
                m_session->setSourceApprovalNotice(QString());
        });
    m_mounts = new MountWatcher(m_probes.mountTable, this);
    connect(m_mounts, &MountWatcher::mountsChanged, this,
            [this] { support::detach(refreshSourceIdentityCheck()); });
    // The facts are read before the checks start, so that the bar has the path and notices of this
    // session while the workers are still looking at the file.
    readSessionFacts();
    watchSourceFolder();
    support::detach(refreshSourceIdentityCheck());
    support::detach(attemptAutoHeal());
}

void SourceStatusModel::watchSourceFolder()
{
    const QString path = m_session ? m_session->project().state.sourcePath : QString();
    // "/clips/a.mov" gives "/clips"; an empty or relative path gives no folder and ends the watch.
    // Another file in the same folder keeps the present watcher.
    const QString folder = path.startsWith(u'/') ? QFileInfo(path).absolutePath() : QString();
    if (folder == m_watchedFolder)
        return;
    m_watchedFolder = folder;
    delete m_folderWatch;
    m_folderWatch = nullptr;
    if (folder.isEmpty())
        return;
    // A folder that is itself gone is not watched; the mount watch and the next look cover it.
    m_folderWatch = new QFileSystemWatcher(this);
    m_folderWatch->addPath(folder);
    connect(m_folderWatch, &QFileSystemWatcher::directoryChanged, this, [this] { m_folderSettle.start(); });
}

void SourceStatusModel::setFacts(const Facts &facts)
{
    if (support::assignIfChanged(m_facts, facts))
        Q_EMIT changed();
}

void SourceStatusModel::update(const std::function<void(Facts &)> &change)
{
    // The change is made on a copy and compared as a whole, so several fields set in one call give
    // at most one changed().
    Facts facts = m_facts;
    change(facts);
    setFacts(facts);
}

void SourceStatusModel::readSessionFacts()
{
    if (!m_session)
        return;
    const ReviewSession *session = m_session;
    // Sets only what the session knows. Whether the file exists or is another one is left to the
    // identity check, so these two facts survive each call.
    update([&](Facts &facts) {
        facts.sourcePath = session->project().state.sourcePath;
        const auto notice = session->lastRenderErrorBanner();
        facts.exportNoticeNextStep = notice ? std::optional<QString>(notice->nextStep) : std::nullopt;
        // Emptied first, so that a refusal disappears once enhance is no longer in its failed
        // state.
        facts.enhanceRefusal.reset();
        facts.approvalNotice = session->sourceApprovalNotice().isEmpty()
                                   ? std::nullopt
                                   : std::optional<QString>(session->sourceApprovalNotice());
        if (const EnhanceModel *enhance = session->enhanceModel()) {
            const auto &state = enhance->state();
            if (state.kind() == EnhanceModel::StateKind::Failed && state.error()) {
                if (const auto *refusal = state.error()->as<execution::EngineError::AppRefusal>())
                    facts.enhanceRefusal = refusal->text;
            }
        }
    });
}

// --- Texts ---

QString SourceStatusModel::refusalText()
{
    //: Export or enhance refused a file that is not the approved clip; the source bar with its relink
    //: button shows next to the text until a relink succeeds
    return tr(
        "This file is not the clip that was approved. Restore the approved clip at its original location, "
        "or transcribe this clip and approve its cut.");
}

QString SourceStatusModel::lockSentence()
{
    return tr(
        "Until then, Export and Enhance stay locked. To link the file, choose “Relink source…” in the bar "
        "at the top of the review.");
}

bool SourceStatusModel::sourceAvailable() const
{
    // A path that is not absolute counts as unavailable, whatever the other facts say.
    return m_facts.sourcePath.startsWith(u'/') && m_facts.fileExists && !m_facts.sourceIsOtherFile;
}

bool SourceStatusModel::sourceRejectedByEngine() const
{
    // Export and enhance may still hold their old refusal after a successful relink by the user;
    // this fact outranks it.
    if (m_facts.relinkedSinceSourceRejection)
        return false;
    const QString refusal = refusalText();
    // The refusal is recognised by its whole text, so whoever sets the export notice or the
    // enhance refusal must use exactly the words of refusalText(). A missing text never matches.
    return m_facts.exportNoticeNextStep == refusal || m_facts.enhanceRefusal == refusal;
}

QString SourceStatusModel::approvalWithdrawnText()
{
    //: After a relink to a file with another name: the approval covered the old name
    return tr(
        "The cut's approval was withdrawn: it was given for the file under its old name. Approve the cut "
        "again to export or enhance it.");
}

QString SourceStatusModel::title() const
{
    if (!barVisible() && m_facts.approvalNotice) {
        //: the source was relinked, but its approval did not survive
        return tr("Source relinked");
    }
    if (m_facts.sourceIsOtherFile || sourceAvailable())
        return tr("Different source file");
    return tr("Source file not found");
}

QString SourceStatusModel::statusText() const
{
    // The cases are tried in order of precedence: the approval notice while the bar is hidden, a
    // running automatic relink, another file, a refused file, and last a missing one.
    if (!barVisible() && m_facts.approvalNotice)
        return *m_facts.approvalNotice;
    if (m_facts.isAutoHealing) {
        //: auto-heal status
        return tr("Checking whether the file was renamed…");
    }
    if (m_facts.sourceIsOtherFile) {
        //: the file at the source path is not the one the project was imported from
        return tr(
            "This file belongs to a different card or version. Insert the original card or link the right "
            "file.");
    }
    // The file is in place and not known to be another one, so what remains to explain is a
    // refusal by export or enhance.
    if (sourceAvailable())
        return refusalText();
    //: missing-source explainer
    return tr("The original was probably renamed or moved. Link the new file to keep working.");
}

QString SourceStatusModel::relinkButtonTitle() const
{
    return m_facts.isRelinking ? tr("Relinking…") : tr("Relink source…");
}

QString SourceStatusModel::sourceBlockReason() const
{
    // The qualifier is needed: inside the class the plain name finds this method, which hides the
    // free function.
    return review::sourceBlockReason(sourceAvailable(), statusText(), m_facts.isAutoHealing)
        .value_or(QString());
}

// --- Checks and relinks ---

QCoro::Task<> SourceStatusModel::refreshSourceIdentityCheck()
{
    if (!m_session)
        co_return;
    // A copy, because the worker reads it while the session may change or go away.
    const project::ProjectState state = m_session->project().state;
    // Stored before the wait, so that a projectChanged during the check does not start a second
    // one for the same source.
    m_checkKey = std::make_pair(state.sourcePath, state.sourceIdentity);
    const execution::RunGuard latest = m_identityCheck->begin();
    struct Outcome
    {
        bool exists = false;
        bool otherFile = false;
    };
    // The worker gets its own copies of the probes and does not reach into the model, which may be
    // destroyed while it runs.
    const auto fileExists = m_probes.fileExists;
    const auto currentIdentity = m_probes.currentIdentity;
    // Looking at a file can block, for example on a slow or vanished volume, so it happens off the
    // calling thread.
    QFuture<Outcome> looking = QtConcurrent::run([fileExists, currentIdentity, state] {
        Outcome outcome;
        outcome.exists = state.sourcePath.startsWith(u'/') && fileExists(state.sourcePath);
        outcome.otherFile = project::SourceRelinkService::isOtherFile(state.sourcePath, state.sourceIdentity,
                                                                      currentIdentity);
        return outcome;
    });
    const Outcome outcome = co_await looking;
    // A check that has been overtaken drops its outcome; a late answer about an earlier path must
    // not overwrite a newer one.
    if (!latest.still())
        co_return;
    update([&](Facts &facts) {
        facts.fileExists = outcome.exists;
        facts.sourceIsOtherFile = outcome.otherFile;
    });
    latest.succeed();
    Q_EMIT checked();
}

QCoro::Task<> SourceStatusModel::attemptAutoHeal()
{
    if (!m_session || m_autoHealAttempted)
        co_return;
    // Set before the first wait, so a call that comes in while this one is still evaluating
    // returns at once.
    m_autoHealAttempted = true;
    const execution::RunGuard alive = execution::RunGuard::of(this);
    const project::ProjectState state = m_session->project().state;
    const auto fileExists = m_probes.fileExists;
    const auto resolve = m_probes.resolve;
    const auto currentIdentity = m_probes.currentIdentity;
    QFuture<project::SourceAvailability> evaluating = QtConcurrent::run([=] {
        return project::SourceRelinkService::evaluate(state.sourcePath, state.sourceBookmark,
                                                      state.sourceIdentity, fileExists, resolve,
                                                      currentIdentity);
    });
    const project::SourceAvailability availability = co_await evaluating;
    // Both can end during the wait: the model itself, or the session whose store and grants
    // runRelink needs.
    if (!alive.still() || !m_session)
        co_return;
    // Only a source that the evaluation calls healable is relinked without asking; in the other
    // cases the facts stay as the check left them and the user chooses a file.
    if (availability.kind != project::SourceAvailability::Kind::healable)
        co_return;
    QCoro::Task<> relinking = runRelink(availability.resolvedPath, true);
    co_await std::move(relinking);
}

void SourceStatusModel::recheck()
{
    support::detach(refreshSourceIdentityCheck());
}

void SourceStatusModel::relinkTo(const QString &chosen)
{
    support::detach(relink(chosen));
}

QCoro::Task<> SourceStatusModel::relink(QString chosen)
{
    const QUrl url(chosen);
    const QString path = url.isLocalFile() ? url.toLocalFile() : chosen;
    // runRelink sets isRelinking before its first wait, so a second choice made while a relink by
    // the user runs is ignored.
    if (path.isEmpty() || m_facts.isRelinking)
        co_return;
    QCoro::Task<> relinking = runRelink(path, false);
    co_await std::move(relinking);
}

QCoro::Task<> SourceStatusModel::runRelink(QString path, bool automatic)
{
    if (!m_session)
        co_return;
    project::ProjectStore &store = m_session->projectStore();
    project::SandboxGrantStore &grantStore = m_session->grantStore();
    const execution::RunGuard alive = execution::RunGuard::of(this);
    // The session that started the relink. It may be deleted or replaced during the wait, so its
    // project's id is kept beside it to recognise a successor.
    QPointer<ReviewSession> session = m_session;
    const project::ProjectId project = session->project().id();
    session->setSourceApprovalNotice(QString());
    update([&](Facts &facts) {
        // The flag decides which busy state the bar shows and where a failure goes: to the log for
        // an automatic relink, to relinkErrorText for one the user asked for. An error from an
        // earlier try is cleared only by the latter.
        if (automatic) {
            facts.isAutoHealing = true;
        } else {
            facts.isRelinking = true;
            facts.relinkErrorText.reset();
        }
    });
    auto relinking = project::SourceRelinkService::relink(session->project().state, path, store,
                                                          project::SandboxAccessMode::direct, grantStore);
    const auto result = co_await std::move(relinking);
    // Nothing of the model may be used once the guard says no, not even to reset the busy flag.
    if (!alive.still())
        co_return;
    if (!result.ok()) {
        const QString description = project::describe(result.error());
        if (automatic) {
            qCCritical(Log::app) << "attemptAutoHeal: relink to" << Log::priv(QFileInfo(path).fileName())
                                 << "failed:" << Log::priv(description);
            update([](Facts &facts) { facts.isAutoHealing = false; });
        } else {
            //: source relink failure
            const QString text = tr("Relinking failed: %1").arg(description);
            update([&](Facts &facts) {
                facts.relinkErrorText = text;
                // The busy flag has to fall on failure too, as relink() turns away every choice
                // while it is set.
                facts.isRelinking = false;
            });
        }
        Q_EMIT checked();
        co_return;
    }
    const bool withdrawn = result.value().result.approvalWithdrawn;
    if (withdrawn) {
        qCWarning(Log::app) << "relink to" << Log::priv(QFileInfo(path).fileName())
                            << "withdrew the cut's approval: the file name changed";
    }
    // The library's update of the relinked project may have come first and made the project's review
    // anew: the review shown now says why the approval went, and reloads.
    if (m_session && m_session != session && m_session->project().id() == project)
        session = m_session;
    if (withdrawn && session)
        session->setSourceApprovalNotice(approvalWithdrawnText());
    // The library re-reads the project while it is still the selected one; its outcome is not ours.
    if (session) {
        QCoro::Task<> reloading = session->reloadReviewModels();
        co_await std::move(reloading);
    }
    // The reload was a second wait, so the guard is tested again before the facts are touched.
    if (!alive.still())
        co_return;
    update([&](Facts &facts) {
        if (automatic) {
            facts.isAutoHealing = false;
        } else {
            // From here on sourceRejectedByEngine() disregards a refusal that was given for the
            // former file.
            facts.relinkedSinceSourceRejection = true;
            facts.isRelinking = false;
        }
    });
    // Sent after the busy flag is down, so that a listener reads the final facts.
    Q_EMIT checked();
}

} // namespace lumvarde::review

#include "moc_SourceStatusModel.cpp"
