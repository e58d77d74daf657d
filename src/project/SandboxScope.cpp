/*
 * Turns an access mode into bookmark options and scoped accesses, passing the platform work to one
 * process-wide provider. Bookmark calls fetch that provider anew each time, while a started access
 * keeps the one that started it until its release. A mutex guards the installed provider, and each
 * token has its own for its active flag.
 */
#include "project/SandboxScope.h"

#include "project/FileBookmarks.h"
#include "support/Log.h"

#include <QFileInfo>

namespace lumvarde::project {

SecurityScopedAccess::SecurityScopedAccess(QString path, bool active, bool didFailToStart,
                                           std::shared_ptr<BookmarkProvider> provider)
    : m_path(std::move(path)), m_active(active), m_didFailToStart(didFailToStart),
      m_provider(std::move(provider))
{
}

SecurityScopedAccess::~SecurityScopedAccess()
{
    release();
}

bool SecurityScopedAccess::isActive() const
{
    const std::lock_guard guard(m_lock);
    return m_active;
}

void SecurityScopedAccess::release()
{
    bool wasActive = false;
    {
        const std::lock_guard guard(m_lock);
        // Reading and clearing the flag in one locked step lets a single caller see true, so an
        // explicit release followed by the destructor stops the access once. The provider is then
        // called with the lock already dropped.
        wasActive = std::exchange(m_active, false);
    }
    if (wasActive && m_provider)
        m_provider->stopAccessing(m_path);
}

namespace SandboxScope {

namespace {

std::mutex &providerLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<BookmarkProvider> &installedProvider()
{
    static std::shared_ptr<BookmarkProvider> current = std::make_shared<FileBookmarks>();
    return current;
}

std::shared_ptr<BookmarkProvider> exchangeProvider(std::shared_ptr<BookmarkProvider> next)
{
    const std::lock_guard guard(providerLock());
    return std::exchange(installedProvider(), std::move(next));
}

} // namespace

BookmarkOptions creationOptions(SandboxAccessMode mode)
{
    return mode == SandboxAccessMode::sandboxed ? BookmarkOptions(BookmarkOption::securityScope)
                                                : BookmarkOptions();
}

BookmarkOptions resolutionOptions(SandboxAccessMode mode)
{
    return creationOptions(mode);
}

BookmarkOptions backgroundResolution()
{
    return BookmarkOption::withoutUserInteraction | BookmarkOption::withoutMounting;
}

std::optional<QByteArray> makeBookmark(const QString &path, SandboxAccessMode mode)
{
    return provider()->makeBookmark(path, creationOptions(mode));
}

std::optional<ResolvedBookmark> resolveBookmark(const QByteArray &bookmark, SandboxAccessMode mode,
                                                BookmarkOptions extra)
{
    // With backgroundResolution() as extra, sandboxed mode gives 0x1 | 0x2 | 0x4 = 0x7 and direct
    // mode 0x6.
    return provider()->resolve(bookmark, resolutionOptions(mode) | extra);
}

AccessToken access(const QString &path, SandboxAccessMode mode)
{
    if (mode == SandboxAccessMode::direct)
        return std::make_shared<SecurityScopedAccess>(path, false, false, nullptr);
    // Held in a local so that start and stop reach the same provider, even if another is installed
    // in between.
    auto current = provider();
    if (!current->startAccessing(path)) {
        qCCritical(Log::library()).noquote() << "sandbox: startAccessingSecurityScopedResource FAILED for"
                                             << Log::priv(QFileInfo(path).fileName());
        return std::make_shared<SecurityScopedAccess>(path, false, true, nullptr);
    }
    return std::make_shared<SecurityScopedAccess>(path, true, false, std::move(current));
}

std::shared_ptr<BookmarkProvider> provider()
{
    const std::lock_guard guard(providerLock());
    // Returns a copy made under the lock, which keeps the provider alive for the caller after a
    // swap.
    return installedProvider();
}

ProviderOverride::ProviderOverride(std::shared_ptr<BookmarkProvider> provider)
    : m_previous(exchangeProvider(std::move(provider)))
{
}

ProviderOverride::~ProviderOverride()
{
    // Nested overrides must end in reverse order of creation, or an older provider is put back
    // over a newer one.
    exchangeProvider(std::move(m_previous));
}

} // namespace SandboxScope

} // namespace lumvarde::project
