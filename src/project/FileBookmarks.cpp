/*
 * Turns a path into a JSON record kept as bytes, and such a record back into a path, using POSIX
 * stat and directory calls. Making a bookmark stats the file and writes down what was found;
 * resolving parses the record, stats the recorded path afresh and, if that does not match, scans
 * the parent folder. Both directions compare files through the same small key of device, inode,
 * size and kind. Nothing is remembered between calls, so the bytes alone must carry what resolving
 * needs.
 */
#include "project/FileBookmarks.h"
#include "support/JsonRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace lumvarde::project {

namespace {

using Json = nlohmann::json;

constexpr int kFormat = 1;

struct FileKey
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    bool isDir = false;
};

std::optional<FileKey> fileKey(const QString &path)
{
    struct stat st
    {
    };
    // stat follows symbolic links, so a link is keyed by its target, and a link to nothing gives
    // no key.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FileKey{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
                   S_ISDIR(st.st_mode)};
}

bool sameFile(const FileKey &recorded, const FileKey &found, bool compareSize)
{
    if (recorded.device != found.device || recorded.inode != found.inode || recorded.isDir != found.isDir)
        return false;
    // A folder's size depends on its entries, so it is not compared even when asked. For a file
    // recorded with 100 bytes and now holding 250, the answer is true without compareSize and
    // false with it.
    return !compareSize || recorded.isDir || recorded.size == found.size;
}

// An inode number can be handed to a new file once the old one is gone, so a match away from the
// recorded path must also have the recorded size.
std::optional<QString> findInFolder(const QString &folder, const FileKey &recorded)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return std::nullopt;
    std::optional<QString> found;
    int seen = 0;
    while (const dirent *entry = ::readdir(dir)) {
        // "." and ".." count too. The entry after the limit, the 5001st, ends the scan with
        // nothing found.
        if (++seen > FileBookmarks::kFolderScanLimit)
            break;
        // The inode in the listing is a cheap first test that spares a stat for every other entry.
        if (std::uint64_t(entry->d_ino) != recorded.inode)
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (name == u"."_s || name == u".."_s)
            continue;
        const QString candidate = folder + u'/' + name;
        if (const auto key = fileKey(candidate); key && sameFile(recorded, *key, true)) {
            found = candidate;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace

std::optional<QByteArray> FileBookmarks::makeBookmark(const QString &path, BookmarkOptions options)
{
    if (path.isEmpty())
        return std::nullopt;
    // The record must not depend on the working folder: resolve refuses a path that is not
    // absolute.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const auto key = fileKey(absolute);
    if (!key)
        return std::nullopt;
    const Json record = {
        {"bookmark", kFormat},
        {"path", absolute.toStdString()},
        {"device", key->device},
        {"inode", key->inode},
        {"size", key->size},
        {"folder", key->isDir},
        {"scoped", options.testFlag(BookmarkOption::securityScope)},
    };
    const std::string text = record.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::optional<ResolvedBookmark> FileBookmarks::resolve(const QByteArray &bookmark, BookmarkOptions)
{
    QString path;
    FileKey recorded;
    try {
        const Json record = support::jsonread::parse(bookmark);
        // A record without the number reads as 0 and is refused.
        if (!record.is_object() || record.value("bookmark", 0) != kFormat)
            return std::nullopt;
        path = QString::fromStdString(record.at("path").get<std::string>());
        recorded.device = record.at("device").get<std::uint64_t>();
        recorded.inode = record.at("inode").get<std::uint64_t>();
        recorded.size = record.at("size").get<std::int64_t>();
        recorded.isDir = record.value("folder", false);
    } catch (const Json::exception &) {
        // A missing key or a value of the wrong type ends here as well, so a damaged record is no
        // bookmark rather than an exception for the caller.
        return std::nullopt;
    }
    if (!QDir::isAbsolutePath(path))
        return std::nullopt;

    const auto atPath = fileKey(path);
    // Size is left out here, so a file edited in place still resolves as not stale.
    if (atPath && sameFile(recorded, *atPath, false))
        return ResolvedBookmark{path, false};
    if (const auto moved = findInFolder(QFileInfo(path).absolutePath(), recorded))
        return ResolvedBookmark{*moved, true};
    // The kind must still agree: a folder now lying where a file was recorded is no answer.
    if (atPath && atPath->isDir == recorded.isDir)
        return ResolvedBookmark{path, true};
    return std::nullopt;
}

bool FileBookmarks::startAccessing(const QString &)
{
    return true;
}

void FileBookmarks::stopAccessing(const QString &) {}

} // namespace lumvarde::project
