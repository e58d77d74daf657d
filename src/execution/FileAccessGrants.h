#pragma once

#include <QList>
#include <QStringList>

#include <functional>
#include <utility>

namespace lumvarde::execution {

// The remembered file-access grants an engine step holds while it runs. This build gives every
// component direct file access, which needs no grant, so the default takes nothing; a confined
// build hands in its store of remembered grants as `scopes`.
struct FileAccessGrants
{
    // Ends one started access; called exactly once.
    using Release = std::function<void()>;
    // Starts access for every remembered grant that covers one of the paths and returns how to
    // end each; none: nothing to take.
    std::function<QList<Release>(const QStringList &paths)> scopes;

    [[nodiscard]] QList<Release> take(const QStringList &paths) const
    {
        if (!scopes)
            return {};
        return scopes(paths);
    }
};

// The accesses one run holds; releaseAll() ends each once, however often it is called.
class HeldGrants
{
public:
    HeldGrants() = default;
    explicit HeldGrants(QList<FileAccessGrants::Release> releases) : m_releases(std::move(releases)) {}
    HeldGrants(const HeldGrants &) = delete;
    HeldGrants &operator=(const HeldGrants &) = delete;
    HeldGrants(HeldGrants &&other) noexcept : m_releases(std::exchange(other.m_releases, {})) {}
    HeldGrants &operator=(HeldGrants &&other) noexcept
    {
        if (this != &other) {
            releaseAll();
            m_releases = std::exchange(other.m_releases, {});
        }
        return *this;
    }
    // Still held grants are ended.
    ~HeldGrants() { releaseAll(); }

    void releaseAll()
    {
        const QList<FileAccessGrants::Release> releases = std::exchange(m_releases, {});
        for (const auto &release : releases) {
            if (release)
                release();
        }
    }

private:
    QList<FileAccessGrants::Release> m_releases;
};

} // namespace lumvarde::execution
