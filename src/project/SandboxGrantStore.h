#pragma once

#include "project/SandboxScope.h"
#include "project/VolumeIdentity.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace lumvarde::project {

// The file and folder locations the user granted, remembered across launches as bookmarks keyed
// by normalised path, and the accesses that cover the paths an engine step works on.
//
// The grants are kept in "sandbox-grants.json" in the application's data folder: one JSON object
// from normalised path to Base64 bookmark data, rewritten whole and atomically after every change.
// A file that cannot be read is treated as no grants and moved aside before the next write.
//
// In direct mode nothing is registered and nothing is started; the file is still loaded, and
// grants whose bookmark no longer resolves are pruned from it. Safe to use from any thread.
class SandboxGrantStore
{
public:
    static constexpr const char16_t *kFileName = u"sandbox-grants.json";

    // Loads the file at `storePath` (none keeps the grants in memory only), dropping and logging
    // the grants that no longer resolve. A grant for a place on a disk that is not connected now is
    // kept: it resolves again when the disk is back (`volumes` says what is mounted).
    SandboxGrantStore(SandboxAccessMode mode, std::optional<QString> storePath,
                      const VolumeIdentity::SystemTables &volumes = {});
    SandboxGrantStore(const SandboxGrantStore &) = delete;
    SandboxGrantStore &operator=(const SandboxGrantStore &) = delete;

    // The application's store, direct, in the default place; made on first use.
    [[nodiscard]] static SandboxGrantStore &shared();
    // "sandbox-grants.json" in the application's data folder (made when missing).
    [[nodiscard]] static std::optional<QString> defaultStorePath();

    [[nodiscard]] SandboxAccessMode mode() const { return m_mode; }

    // Remembers the grant of a location, making a scoped bookmark when none is given. Returns the
    // stored bookmark; none in direct mode or when no bookmark could be made.
    std::optional<QByteArray> registerGrant(const QString &path,
                                            std::optional<QByteArray> bookmark = std::nullopt);
    // The bookmark stored for the normalised form of the path.
    [[nodiscard]] std::optional<QByteArray> storedBookmark(const QString &path) const;
    // Starts access for every grant that covers at least one of the paths (ignoring case) and
    // returns the tokens, also refused ones; keep them for as long as the locations are used.
    // Empty in direct mode.
    [[nodiscard]] QList<AccessToken> scopes(const QStringList &paths);

    // Absolute, "." and ".." removed, symbolic links resolved as far as the path exists.
    [[nodiscard]] static QString standardize(const QString &path);

private:
    using Table = QMap<QString, QByteArray>;

    void refreshStaleGrant(const QString &key, const QString &resolvedPath);
    void save(const Table &table, quint64 generation);

    const SandboxAccessMode m_mode;
    const std::optional<QString> m_storePath;

    mutable std::mutex m_lock; // guards m_bookmarks and m_generation
    Table m_bookmarks;
    quint64 m_generation = 0;

    std::mutex m_saveLock; // guards the file, m_written and m_fileUnreadable
    quint64 m_written = 0;
    bool m_fileUnreadable = false;
};

} // namespace lumvarde::project
