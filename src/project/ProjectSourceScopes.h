#pragma once

#include "project/Project.h"
#include "project/SandboxScope.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace lumvarde::project {

// Keeps the scoped access to the source videos of listed projects started, never more than
// `capacity` at once: holding one more stops the least recently held. In direct mode nothing is
// ever held. GUI thread only.
class ProjectSourceScopes
{
public:
    static constexpr int kSharedCapacity = 32;

    // A capacity below 1 counts as 1.
    explicit ProjectSourceScopes(SandboxAccessMode mode, int capacity = kSharedCapacity);
    ProjectSourceScopes(const ProjectSourceScopes &) = delete;
    ProjectSourceScopes &operator=(const ProjectSourceScopes &) = delete;

    // The application's set: direct, capacity 32.
    [[nodiscard]] static ProjectSourceScopes &shared();

    // Makes sure the project's source is held and marks it most recently held. The source is found
    // through its bookmark, else at its recorded path; without either nothing is held. `id` is the
    // project's edit-folder path.
    void hold(const ProjectId &id, const std::optional<QByteArray> &sourceBookmark,
              const QString &sourcePath);
    void hold(const Project &project);
    // In list order: the last project ends up most recently held.
    void hold(const QList<Project> &projects);
    void release(const ProjectId &id);
    void releaseAll();

    [[nodiscard]] bool isHolding(const ProjectId &id) const;
    [[nodiscard]] int count() const { return int(m_held.size()); }
    [[nodiscard]] int capacity() const { return m_capacity; }
    [[nodiscard]] SandboxAccessMode mode() const { return m_mode; }

private:
    [[nodiscard]] std::optional<QString> resolveSourcePath(const std::optional<QByteArray> &sourceBookmark,
                                                           const QString &sourcePath) const;
    void evictIfNeeded();

    const int m_capacity;
    const SandboxAccessMode m_mode;
    QList<QPair<ProjectId, AccessToken>> m_held; // least recently held first
};

} // namespace lumvarde::project
