/*
 * Keeps the list of known projects as a JSON file. The public calls load, save and upsert each
 * queue a job on a pool of one thread and return its future; the jobs do their work in loadNow and
 * saveNow, which go through decode and encode for the bytes. With one thread, the read and the
 * write of an upsert cannot be split by another call on the same cache. Reading drops elements
 * that do not decode, while saving first looks at the file on disk and moves it aside when it is
 * not a JSON array.
 */
#include "projects/IndexCache.h"

#include "support/CrashReporter.h"
#include "support/JsonRead.h"
#include "support/Log.h"
#include "support/Paths.h"
#include "support/WorkFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumvarde::projects {

namespace {

using Json = nlohmann::json;

using support::jsonread::stringAt;

// Takes one array element, or gives none when it is not an object, lacks one of the four strings,
// names a relative folder or has a date that does not parse. The caller counts a none as skipped
// and goes on.
std::optional<IndexEntry> decodeEntry(const Json &element)
{
    if (!element.is_object())
        return std::nullopt;
    const auto editDirPath = stringAt(element, "editDirPath");
    const auto displayName = stringAt(element, "displayName");
    const auto lastOpenedAt = stringAt(element, "lastOpenedAt");
    const auto status = stringAt(element, "status");
    if (!editDirPath || !displayName || !lastOpenedAt || !status)
        return std::nullopt;
    // A relative folder would be read against whatever the working folder happens to be.
    if (!QDir::isAbsolutePath(*editDirPath))
        return std::nullopt;
    const auto date = project::sidecar::parseDate(*lastOpenedAt);
    if (!date)
        return std::nullopt;
    // An unknown status word does not cost the entry: it is listed as ready.
    return IndexEntry(*editDirPath, *displayName, *date,
                      project::projectStatusFromRaw(*status).value_or(project::ProjectStatus::ready));
}

} // namespace

IndexEntry::IndexEntry(QString editDirPath, QString displayName, QDateTime lastOpenedAt,
                       project::ProjectStatus status)
    : editDirPath(std::move(editDirPath)), displayName(std::move(displayName)),
      lastOpenedAt(std::move(lastOpenedAt)), status(status)
{
}

// Delegates to the member-wise constructor, so an index line takes just these four values from a
// project's state.
IndexEntry::IndexEntry(const project::ProjectState &state)
    : IndexEntry(state.editDirPath, state.displayName, state.lastOpenedAt, state.status)
{
}

IndexCache::IndexCache(std::optional<QString> containerDirectory)
    : m_containerOverride(std::move(containerDirectory))
{
    // One thread makes the queued jobs run one after the other; upsert relies on this for its read
    // and write.
    m_worker.setMaxThreadCount(1);
    // A negative timeout keeps the thread alive between jobs instead of letting it expire when
    // idle.
    m_worker.setExpiryTimeout(-1);
}

IndexCache::~IndexCache()
{
    // The queued jobs capture this and use the members, so they must end before the members are
    // destroyed.
    m_worker.waitForDone();
}

QString IndexCache::containerDirectory() const
{
    return m_containerOverride ? *m_containerOverride : support::paths::appDataDir();
}

QString IndexCache::filePath() const
{
    return containerDirectory() + u'/' + QString::fromUtf16(kFileName);
}

QFuture<QList<IndexEntry>> IndexCache::load()
{
    return QtConcurrent::run(&m_worker, [this] {
        support::CrashReporter::prepareThread();
        return loadNow();
    });
}

QFuture<IndexCache::SaveResult> IndexCache::save(QList<IndexEntry> entries)
{
    return QtConcurrent::run(&m_worker, [this, entries = std::move(entries)] {
        support::CrashReporter::prepareThread();
        return saveNow(entries);
    });
}

QFuture<IndexCache::SaveResult> IndexCache::upsert(IndexEntry entry)
{
    return QtConcurrent::run(&m_worker, [this, entry = std::move(entry)] {
        support::CrashReporter::prepareThread();
        // Calls loadNow directly, not load: this job already holds the only thread, and waiting
        // for another job here would never end.
        QList<IndexEntry> entries = loadNow();
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&](const IndexEntry &e) { return e.editDirPath == entry.editDirPath; });
        if (it != entries.end())
            *it = entry;
        else
            entries.append(entry);
        return saveNow(std::move(entries));
    });
}

QList<IndexEntry> IndexCache::loadNow() const
{
    // Every save runs on this worker, so none is starting now: what a save killed outright left
    // is nobody's and goes.
    support::workfolders::removeStaleTemporariesOf(containerDirectory(), QString::fromUtf16(kFileName));
    // A missing or unopenable file gives an empty list without a warning; only bytes that are not
    // an index are logged.
    QFile file(filePath());
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    const Decoded decoded = decode(file.readAll());
    if (!decoded.readable)
        qCWarning(Log::library()) << "index.json could not be read; the library starts empty";
    else if (decoded.skipped > 0)
        qCWarning(Log::library()) << "index.json: skipped" << decoded.skipped << "unreadable entries";
    return decoded.entries;
}

IndexCache::SaveResult IndexCache::saveNow(QList<IndexEntry> entries) const
{
    const QString dir = containerDirectory();
    if (dir.isEmpty())
        return u"no folder for the projects index"_s;
    if (!QFileInfo(dir).exists() && !QDir().mkpath(dir))
        return u"cannot create %1"_s.arg(dir);
    const QString path = filePath();

    // A file this build cannot make sense of may still be someone's library: keep it.
    if (QFileInfo::exists(path)) {
        QFile file(path);
        // Readable means a JSON array, whatever its elements: [] and [1] pass, {} does not.
        const bool readable = file.open(QIODevice::ReadOnly) && decode(file.readAll()).readable;
        file.close();
        // When the move aside fails the save stops here, so the unreadable file is not
        // overwritten.
        if (!readable) {
            const auto aside = support::paths::moveAsideUnreadable(path);
            if (!aside)
                return u"cannot move the unreadable %1 aside"_s.arg(path);
            qCWarning(Log::library()) << "moved the unreadable index.json aside to" << Log::priv(*aside);
        }
    }
    // The mode 0600 leaves the file to its owner alone.
    return support::paths::writeFileAtomically(path, encode(std::move(entries)), {0600});
}

QByteArray IndexCache::encode(QList<IndexEntry> entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const IndexEntry &a, const IndexEntry &b) {
        return a.lastOpenedAt > b.lastOpenedAt;
    });
    Json array = Json::array();
    for (const IndexEntry &entry : std::as_const(entries)) {
        // The JSON library keeps object keys sorted, so the order written here does not decide the
        // order in the file.
        array.push_back({
            {"displayName", entry.displayName.toStdString()},
            {"editDirPath", entry.editDirPath.toStdString()},
            {"lastOpenedAt", project::sidecar::formatDate(entry.lastOpenedAt).toStdString()},
            {"status", lumvarde::support::rawValue(entry.status).toStdString()},
        });
    }
    const std::string text = array.dump(2);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Tells an empty index from a broken one: [] gives readable with no entries, while text that is
// not an array leaves readable false.
IndexCache::Decoded IndexCache::decode(const QByteArray &bytes)
{
    Decoded decoded;
    const Json json = support::jsonread::parseOrDiscard(bytes);
    if (!json.is_array())
        return decoded;
    decoded.readable = true;
    for (const Json &element : json) {
        if (auto entry = decodeEntry(element))
            decoded.entries.append(std::move(*entry));
        else
            ++decoded.skipped;
    }
    return decoded;
}

} // namespace lumvarde::projects
