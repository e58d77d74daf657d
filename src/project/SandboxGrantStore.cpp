/*
 * Keeps a table of access bookmarks keyed by path, held in memory and mirrored to a JSON file, and
 * turns it into access tokens for requested paths. Construction loads the file and prunes dead
 * entries; later registrations and stale refreshes change the table under m_lock, take a copy with
 * a new generation number, and write that copy after the lock is released. A separate m_saveLock
 * orders the writes, so slow disk work doesn't hold up lookups. Lookups and inserts by path go
 * through standardize(), so one folder reached by different links shares one key.
 */
#include "project/SandboxGrantStore.h"

#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace lumvarde::project {

namespace {

using Json = nlohmann::json;

// Missing and unreadable are kept apart because an unreadable file must be moved aside before the
// first write, while a missing one can simply be created.
enum class FileState { missing, unreadable, read };

struct LoadedTable
{
    FileState state = FileState::missing;
    QMap<QString, QByteArray> table;
};

// All or nothing: one value that is not a string or not valid Base64 makes the whole file
// unreadable, so a partly decoded table can't later replace the file.
LoadedTable readTable(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return {FileState::unreadable, {}};
    const QByteArray bytes = file.readAll();
    LoadedTable loaded{FileState::unreadable, {}};
    try {
        const Json json = support::jsonread::parse(bytes);
        if (!json.is_object())
            return loaded;
        for (const auto &[key, value] : json.items()) {
            if (!value.is_string())
                return {FileState::unreadable, {}};
            const std::string &text = value.get_ref<const std::string &>();
            // Without the abort option Qt skips illegal characters and would return altered bytes
            // as if they were a bookmark.
            auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), qsizetype(text.size())),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return {FileState::unreadable, {}};
            loaded.table.insert(QString::fromStdString(key), *decoded);
        }
    } catch (const Json::exception &) {
        return {FileState::unreadable, {}};
    }
    loaded.state = FileState::read;
    return loaded;
}

QByteArray encodeTable(const QMap<QString, QByteArray> &table)
{
    Json json = Json::object();
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        json[it.key().toStdString()] = it.value().toBase64().toStdString();
    const std::string text = json.dump(2);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Compares without regard to case. The added slash limits a match to whole path components:
// "/data/in" covers "/data/in/a" but not "/data/inbox".
bool covers(const QString &key, const QString &path)
{
    const QString grant = key.toLower();
    const QString target = path.toLower();
    if (grant == target)
        return true;
    return target.startsWith(grant.endsWith(u'/') ? grant : grant + u'/');
}

} // namespace

SandboxGrantStore::SandboxGrantStore(SandboxAccessMode mode, std::optional<QString> storePath,
                                     const VolumeIdentity::SystemTables &volumes)
    : m_mode(mode), m_storePath(std::move(storePath))
{
    if (!m_storePath)
        return;
    LoadedTable loaded = readTable(*m_storePath);
    m_fileUnreadable = loaded.state == FileState::unreadable;
    // After an unreadable file the store starts empty, and m_fileUnreadable makes save() preserve
    // the old file first.
    if (loaded.state != FileState::read)
        return;
    Table kept;
    for (auto it = loaded.table.cbegin(); it != loaded.table.cend(); ++it) {
        // A bookmark on a volume that is not mounted can't resolve now but may work again later,
        // so only failures on present volumes are dropped.
        if (SandboxScope::resolveBookmark(it.value(), m_mode) ||
            VolumeIdentity::isOnAbsentVolume(it.key(), volumes))
            kept.insert(it.key(), it.value());
    }
    const qsizetype dropped = loaded.table.size() - kept.size();
    m_bookmarks = kept;
    if (dropped == 0)
        return;
    qCInfo(Log::library()).noquote() << "sandbox: pruned" << dropped << "unresolvable grant(s)";
    save(kept, ++m_generation);
}

SandboxGrantStore &SandboxGrantStore::shared()
{
    static SandboxGrantStore store(SandboxAccessMode::direct, defaultStorePath());
    return store;
}

std::optional<QString> SandboxGrantStore::defaultStorePath()
{
    const QString dir = support::paths::appDataDir();
    if (dir.isEmpty())
        return std::nullopt;
    support::paths::ensureDirectoryExists(dir);
    return dir + u'/' + QString::fromUtf16(kFileName);
}

// Returns the bookmark even when writing the file fails; the grant then still holds in memory.
// Direct mode stores nothing.
std::optional<QByteArray> SandboxGrantStore::registerGrant(const QString &path,
                                                           std::optional<QByteArray> bookmark)
{
    if (m_mode == SandboxAccessMode::direct)
        return std::nullopt;
    if (!bookmark)
        bookmark = SandboxScope::provider()->makeBookmark(path, BookmarkOption::securityScope);
    if (!bookmark)
        return std::nullopt;
    Table copy;
    quint64 generation = 0;
    {
        const std::lock_guard guard(m_lock);
        m_bookmarks.insert(standardize(path), *bookmark);
        copy = m_bookmarks;
        // Taken under the same lock as the copy, so a higher number means a later table.
        generation = ++m_generation;
    }
    save(copy, generation);
    return bookmark;
}

std::optional<QByteArray> SandboxGrantStore::storedBookmark(const QString &path) const
{
    const QString key = standardize(path);
    const std::lock_guard guard(m_lock);
    const auto it = m_bookmarks.constFind(key);
    if (it == m_bookmarks.cend())
        return std::nullopt;
    return *it;
}

// Tokens come in key order, not in the order of the paths, and nested grants can each yield one
// for the same path.
QList<AccessToken> SandboxGrantStore::scopes(const QStringList &paths)
{
    if (m_mode == SandboxAccessMode::direct)
        return {};
    Table copy;
    {
        const std::lock_guard guard(m_lock);
        copy = m_bookmarks;
    }
    QStringList wanted;
    wanted.reserve(paths.size());
    for (const QString &path : paths)
        wanted.append(standardize(path));

    QList<AccessToken> tokens;
    // Walks the copy because refreshStaleGrant() takes m_lock and changes m_bookmarks during the
    // loop.
    for (auto it = copy.cbegin(); it != copy.cend(); ++it) {
        const bool covering = std::any_of(wanted.cbegin(), wanted.cend(),
                                          [&](const QString &path) { return covers(it.key(), path); });
        if (!covering)
            continue;
        const auto resolved = SandboxScope::resolveBookmark(it.value(), SandboxAccessMode::sandboxed);
        if (!resolved)
            continue;
        AccessToken token = SandboxScope::access(resolved->path, SandboxAccessMode::sandboxed);
        // The new bookmark is made while the token for the resolved path is active.
        if (resolved->stale && token->isActive())
            refreshStaleGrant(it.key(), resolved->path);
        tokens.append(std::move(token));
    }
    return tokens;
}

void SandboxGrantStore::refreshStaleGrant(const QString &key, const QString &resolvedPath)
{
    const auto bookmark = SandboxScope::makeBookmark(resolvedPath, m_mode);
    if (!bookmark) {
        qCCritical(Log::library()).noquote()
            << "sandbox: stale bookmark could not be re-minted, keeping the old one for"
            << Log::priv(QFileInfo(resolvedPath).fileName());
        return;
    }
    const QString newKey = standardize(resolvedPath);
    Table copy;
    quint64 generation = 0;
    {
        const std::lock_guard guard(m_lock);
        // A stale bookmark may resolve to a new location, so the entry moves to the new key.
        // Removal and insertion share one lock, so no lookup finds both missing.
        if (newKey != key)
            m_bookmarks.remove(key);
        m_bookmarks.insert(newKey, *bookmark);
        copy = m_bookmarks;
        generation = ++m_generation;
    }
    save(copy, generation);
}

void SandboxGrantStore::save(const Table &table, quint64 generation)
{
    if (!m_storePath)
        return;
    const std::lock_guard guard(m_saveLock);
    // Saves from several threads may arrive out of order; an older table never replaces a newer.
    if (generation <= m_written)
        return;
    if (m_fileUnreadable && QFileInfo::exists(*m_storePath)) {
        // When the move fails the flag stays set, so the file is left untouched and the next save
        // tries again.
        if (!support::paths::moveAsideUnreadable(*m_storePath))
            return;
    }
    m_fileUnreadable = false;
    support::paths::ensureDirectoryExists(QFileInfo(*m_storePath).absolutePath());
    // m_written advances only on success, so a failed write doesn't shut out a table that arrives
    // later.
    if (!support::paths::writeFileAtomically(*m_storePath, encodeTable(table), {0600}))
        m_written = generation;
}

// Works for paths that don't exist yet. If "/link" points to "/real" and "/link/a/b" is absent
// from "a" down, tail grows to "a/b", "/link" resolves, and the result is "/real/a/b".
QString SandboxGrantStore::standardize(const QString &path)
{
    const QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Resolve the links of the part that exists and keep the rest as written.
    QString head = cleaned;
    QString tail;
    while (!head.isEmpty()) {
        const QString resolved = QFileInfo(head).canonicalFilePath();
        if (!resolved.isEmpty())
            return QDir::cleanPath(tail.isEmpty() ? resolved : resolved + u'/' + tail);
        const qsizetype slash = head.lastIndexOf(u'/');
        // Only the root is left above this component, so no link can be resolved and the cleaned
        // path is returned.
        if (slash <= 0)
            break;
        tail = tail.isEmpty() ? head.mid(slash + 1) : head.mid(slash + 1) + u'/' + tail;
        head.truncate(slash);
    }
    return cleaned;
}

} // namespace lumvarde::project
