#pragma once

#include "project/ProjectState.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <optional>

namespace lumvarde::projects {

// One line of the projects index: enough of a project to list it before its folder is read.
struct IndexEntry
{
    QString editDirPath; // absolute; the entry's identity
    QString displayName;
    QDateTime lastOpenedAt;
    project::ProjectStatus status = project::ProjectStatus::ready;

    IndexEntry() = default;
    IndexEntry(QString editDirPath, QString displayName, QDateTime lastOpenedAt,
               project::ProjectStatus status);
    explicit IndexEntry(const project::ProjectState &state);

    [[nodiscard]] const QString &id() const { return editDirPath; }
    friend bool operator==(const IndexEntry &, const IndexEntry &) = default;
};

// The projects index, index.json: every project the user opened, so the sidebar can list them at
// start-up. A cache only: the project folders stay the truth.
//
// The file is a JSON array of {"displayName", "editDirPath", "lastOpenedAt", "status"} objects,
// newest first, pretty-printed with sorted keys, dates in ISO 8601 UTC with whole seconds, and
// written atomically.
//
// Operations run in order on the cache's own worker thread and return a QFuture at once; co_await
// it. Reading never fails: entries that cannot be decoded are skipped one by one, and a file that
// is not an index at all reads as empty. Such a file is moved aside as
// "index.json.unreadable-<UTC stamp>" before a save replaces it, so nothing is lost to a bad byte.
class IndexCache
{
public:
    static constexpr const char16_t *kFileName = u"index.json";

    // Without a folder the index lives in the application's data folder.
    explicit IndexCache(std::optional<QString> containerDirectory = std::nullopt);
    // Waits for queued operations to finish.
    ~IndexCache();
    IndexCache(const IndexCache &) = delete;
    IndexCache &operator=(const IndexCache &) = delete;

    // None on success, else why nothing was written (the old file is then still in place).
    using SaveResult = std::optional<QString>;

    // The entries in file order.
    [[nodiscard]] QFuture<QList<IndexEntry>> load();
    // Replaces the file with the entries, newest first (ties keep their order); makes the folder.
    [[nodiscard]] QFuture<SaveResult> save(QList<IndexEntry> entries);
    // Replaces the first entry of the same folder in place, or appends; both in one turn.
    [[nodiscard]] QFuture<SaveResult> upsert(IndexEntry entry);

    [[nodiscard]] QString filePath() const;

    // The file's text form, and its reading; for the worker and the tests.
    [[nodiscard]] static QByteArray encode(QList<IndexEntry> entries);
    struct Decoded
    {
        QList<IndexEntry> entries;
        bool readable = false; // a JSON array; entries that did not decode were skipped
        int skipped = 0;
    };
    [[nodiscard]] static Decoded decode(const QByteArray &bytes);

private:
    [[nodiscard]] QString containerDirectory() const;
    [[nodiscard]] QList<IndexEntry> loadNow() const;
    [[nodiscard]] SaveResult saveNow(QList<IndexEntry> entries) const;

    const std::optional<QString> m_containerOverride;
    QThreadPool m_worker; // one thread: the cache's operations never overlap
};

} // namespace lumvarde::projects
