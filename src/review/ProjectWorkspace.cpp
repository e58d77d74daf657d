/*
 * Maps the selected project's row to one of four contents and keeps the review session in step
 * with it. Each call to `setProject` first settles the session, by feeding, replacing or ending
 * it, and then publishes the content. A session is therefore already in place when
 * `contentChanged` announces a review. Both ways of dropping a session call `disappear()` before
 * deleting it.
 */
#include "review/ProjectWorkspace.h"

#include "support/Detach.h"

using namespace Qt::StringLiterals;

namespace lumvarde::review {

ProjectWorkspace::ProjectWorkspace(SessionFactory makeSession, QObject *parent)
    : QObject(parent), m_makeSession(std::move(makeSession))
{
}

ProjectWorkspace::~ProjectWorkspace()
{
    // As a child, the session would also be deleted by the QObject base, but then without
    // `disappear()`.
    if (m_session) {
        m_session->disappear();
        delete m_session.data();
    }
}

ProjectWorkspace::Content ProjectWorkspace::contentFor(const std::optional<project::Project> &project)
{
    if (!project)
        return Content::None;
    if (project->loadError)
        return Content::LoadError;
    if (!project->edl)
        return Content::Jobs;
    return Content::Review;
}

QString ProjectWorkspace::loadErrorTitle()
{
    return tr("The cut could not be loaded");
}

void ProjectWorkspace::setProject(const std::optional<project::Project> &project)
{
    const Content content = contentFor(project);
    const QString loadError = content == Content::LoadError ? *project->loadError : QString();

    if (content == Content::Review) {
        const ReviewSurfaceKey key = ReviewSurfaceKey::of(*project);
        // The key decides, not the row: an equal key keeps the session object and whatever state
        // it holds.
        if (m_session && m_session->key() == key) {
            m_session->setProject(*project);
        } else {
            // A relink gives the project a new surface; why it withdrew the approval must still be said.
            const QString approvalNotice = m_session && m_session->key().folder == key.folder
                                               ? m_session->sourceApprovalNotice()
                                               : QString();
            // The notice was copied above because this call clears `m_session`.
            endSession();
            std::unique_ptr<ReviewSession> made = m_makeSession ? m_makeSession(*project) : nullptr;
            if (made) {
                if (!approvalNotice.isEmpty())
                    made->setSourceApprovalNotice(approvalNotice);
                made->setParent(this);
                m_session = made.release();
                m_session->appear();
                support::detach(m_session->refreshArtifactFacts());
            }
            Q_EMIT sessionChanged();
        }
    } else if (m_session) {
        endSession();
        Q_EMIT sessionChanged();
    }

    if (content != m_content || loadError != m_loadError) {
        m_content = content;
        m_loadError = loadError;
        Q_EMIT contentChanged();
    }
}

void ProjectWorkspace::endSession()
{
    if (!m_session)
        return;
    // The member is cleared first, so code reached from `disappear()` already sees no session
    // here.
    ReviewSession *ending = m_session;
    m_session.clear();
    ending->disappear();
    ending->deleteLater();
}

} // namespace lumvarde::review

#include "moc_ProjectWorkspace.cpp"
