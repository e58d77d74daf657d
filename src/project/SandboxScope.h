#pragma once

#include <QByteArray>
#include <QFlags>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace lumvarde::project {

// How a component handles file access, fixed when it is made. This build makes every component
// `direct`: files are opened as they are, nothing is registered, started or held. `sandboxed`
// keeps the confined behaviour (scoped bookmarks, explicit access, remembered grants) working
// behind BookmarkProvider, for a confined build and for the tests.
enum class SandboxAccessMode { direct, sandboxed };

enum class BookmarkOption {
    securityScope = 0x1,
    // For resolving without the user present: never ask, never mount a volume.
    withoutUserInteraction = 0x2,
    withoutMounting = 0x4,
};
Q_DECLARE_FLAGS(BookmarkOptions, BookmarkOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(BookmarkOptions)

// A bookmark turned back into a location.
struct ResolvedBookmark
{
    QString path;
    // The file was found somewhere else than the bookmark recorded; a fresh bookmark should
    // replace the old one.
    bool stale = false;

    friend bool operator==(const ResolvedBookmark &, const ResolvedBookmark &) = default;
};

// The platform facility behind bookmarks and scoped access. Implementations are called from any
// thread and must be safe for that.
class BookmarkProvider
{
public:
    virtual ~BookmarkProvider() = default;

    // Bookmark data for an existing file or folder; none when it cannot be made.
    [[nodiscard]] virtual std::optional<QByteArray> makeBookmark(const QString &path,
                                                                 BookmarkOptions options) = 0;
    // Where the bookmark leads now; none when it leads nowhere.
    [[nodiscard]] virtual std::optional<ResolvedBookmark> resolve(const QByteArray &bookmark,
                                                                  BookmarkOptions options) = 0;
    // Starts the scoped access of a location; false when refused. Each successful start is
    // matched by exactly one stop.
    [[nodiscard]] virtual bool startAccessing(const QString &path) = 0;
    virtual void stopAccessing(const QString &path) = 0;
};

// One started access to one location, released exactly once: by release(), or when the last
// reference goes. Tokens made in direct mode are inert. release() and isActive() may be called
// from any thread.
class SecurityScopedAccess
{
public:
    SecurityScopedAccess(QString path, bool active, bool didFailToStart,
                         std::shared_ptr<BookmarkProvider> provider);
    ~SecurityScopedAccess();
    SecurityScopedAccess(const SecurityScopedAccess &) = delete;
    SecurityScopedAccess &operator=(const SecurityScopedAccess &) = delete;

    [[nodiscard]] const QString &path() const { return m_path; }
    [[nodiscard]] bool didFailToStart() const { return m_didFailToStart; }
    [[nodiscard]] bool isActive() const;
    void release();

private:
    const QString m_path;
    mutable std::mutex m_lock;
    bool m_active;
    const bool m_didFailToStart;
    const std::shared_ptr<BookmarkProvider> m_provider;
};

using AccessToken = std::shared_ptr<SecurityScopedAccess>;

// Making bookmarks and starting access in a given mode.
namespace SandboxScope {

[[nodiscard]] BookmarkOptions creationOptions(SandboxAccessMode mode);
[[nodiscard]] BookmarkOptions resolutionOptions(SandboxAccessMode mode);
// Added by callers that resolve a bookmark with nobody at the screen.
[[nodiscard]] BookmarkOptions backgroundResolution();

// Bookmark data for a file, made with creationOptions(mode); none when it cannot be made.
[[nodiscard]] std::optional<QByteArray> makeBookmark(const QString &path, SandboxAccessMode mode);
// Resolves bookmark data with resolutionOptions(mode) plus `extra`.
[[nodiscard]] std::optional<ResolvedBookmark>
resolveBookmark(const QByteArray &bookmark, SandboxAccessMode mode, BookmarkOptions extra = {});
// In direct mode an inert token. In sandboxed mode a started access, or a token with
// didFailToStart() when the start was refused (logged).
[[nodiscard]] AccessToken access(const QString &path, SandboxAccessMode mode);

// The provider every component uses: the file-identity bookmarks of this platform unless a test
// installed another one.
[[nodiscard]] std::shared_ptr<BookmarkProvider> provider();

// Installs a provider for as long as it lives, then puts the previous one back. For tests.
class ProviderOverride
{
public:
    explicit ProviderOverride(std::shared_ptr<BookmarkProvider> provider);
    ~ProviderOverride();
    ProviderOverride(const ProviderOverride &) = delete;
    ProviderOverride &operator=(const ProviderOverride &) = delete;

private:
    std::shared_ptr<BookmarkProvider> m_previous;
};

} // namespace SandboxScope

} // namespace lumvarde::project
