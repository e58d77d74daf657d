/*
 * Holds access tokens in a list whose order is the order of use, oldest at the front. Holding a
 * project either moves its existing entry to the end or finds the source path, starts access and
 * appends the token, after which entries beyond the capacity are released from the front. Tokens
 * leave the list together with an explicit release.
 */
#include "project/ProjectSourceScopes.h"

#include <algorithm>

namespace lumvarde::project {

// With a capacity of 0, eviction would release the token that hold has just added, hence the floor
// of 1.
ProjectSourceScopes::ProjectSourceScopes(SandboxAccessMode mode, int capacity)
    : m_capacity(std::max(capacity, 1)), m_mode(mode)
{
}

ProjectSourceScopes &ProjectSourceScopes::shared()
{
    static ProjectSourceScopes scopes(SandboxAccessMode::direct, kSharedCapacity);
    return scopes;
}

void ProjectSourceScopes::hold(const ProjectId &id, const std::optional<QByteArray> &sourceBookmark,
                               const QString &sourcePath)
{
    if (m_mode == SandboxAccessMode::direct)
        return;
    const auto it =
        std::find_if(m_held.begin(), m_held.end(), [&](const auto &pair) { return pair.first == id; });
    if (it != m_held.end()) {
        // Moved out first because erase invalidates the iterator. The running access is kept, and
        // the bookmark is not resolved again.
        auto pair = std::move(*it);
        m_held.erase(it);
        m_held.append(std::move(pair));
        return;
    }
    const auto path = resolveSourcePath(sourceBookmark, sourcePath);
    if (!path)
        return;
    AccessToken token = SandboxScope::access(*path, SandboxAccessMode::sandboxed);
    // A token that did not become active is not stored, so it takes no place and the next hold
    // tries again.
    if (!token->isActive())
        return;
    m_held.append({id, std::move(token)});
    evictIfNeeded();
}

void ProjectSourceScopes::hold(const Project &project)
{
    hold(project.id(), project.state.sourceBookmark, project.state.sourcePath);
}

void ProjectSourceScopes::hold(const QList<Project> &projects)
{
    for (const Project &project : projects)
        hold(project);
}

void ProjectSourceScopes::release(const ProjectId &id)
{
    const auto it =
        std::find_if(m_held.begin(), m_held.end(), [&](const auto &pair) { return pair.first == id; });
    if (it == m_held.end())
        return;
    // This copy keeps the token usable after erase has invalidated the iterator.
    const AccessToken token = it->second;
    m_held.erase(it);
    token->release();
}

void ProjectSourceScopes::releaseAll()
{
    for (const auto &pair : std::as_const(m_held))
        pair.second->release();
    m_held.clear();
}

bool ProjectSourceScopes::isHolding(const ProjectId &id) const
{
    return std::any_of(m_held.cbegin(), m_held.cend(), [&](const auto &pair) { return pair.first == id; });
}

std::optional<QString> ProjectSourceScopes::resolveSourcePath(const std::optional<QByteArray> &sourceBookmark,
                                                              const QString &sourcePath) const
{
    if (sourceBookmark) {
        // A bookmark that does not resolve is no failure yet; the recorded path is tried next.
        if (const auto resolved = SandboxScope::resolveBookmark(*sourceBookmark, m_mode))
            return resolved->path;
    }
    if (!sourcePath.isEmpty())
        return sourcePath;
    return std::nullopt;
}

void ProjectSourceScopes::evictIfNeeded()
{
    // With capacity 32, adding a 33rd entry releases the one at index 0.
    while (m_held.size() > m_capacity) {
        const AccessToken token = m_held.takeFirst().second;
        token->release();
    }
}

} // namespace lumvarde::project
