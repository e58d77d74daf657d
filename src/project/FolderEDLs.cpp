/*
 * Lists the cut files of an edit folder and decodes them, stopping at the first one that cannot be
 * vouched for. Names come from a raw directory listing, are filtered and sorted, and are then
 * loaded one by one and checked for complete marks. An absent folder or file is an ordinary empty
 * result, while other failures are logged and turn the whole answer into none. Callers must keep
 * those two apart, since an empty list means there was nothing to check.
 */
#include "project/FolderEDLs.h"

#include "project/RedactedText.h"
#include "support/EditFolder.h"
#include "support/FileBytes.h"
#include "support/Log.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace lumvarde::project::FolderEDLs {

std::optional<QStringList> names(const QString &editDir)
{
    DIR *dir = ::opendir(QFile::encodeName(editDir).constData());
    if (!dir) {
        if (errno == ENOENT)
            return QStringList();
        qCCritical(Log::app) << "edit folder cannot be listed: no frames go to a model";
        return std::nullopt;
    }
    QStringList all;
    // readdir returns null both at the end and on failure, and errno alone tells them apart. It is
    // cleared before each call because the work on an entry may set it.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != u"."_s && name != u".."_s)
            all.append(name);
        errno = 0;
    }
    // Saved before closedir, which can change errno.
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        qCCritical(Log::app) << "edit folder cannot be listed: no frames go to a model";
        return std::nullopt;
    }

    const QString legacyName = support::EditFolder::name(support::EditFile::legacyCut);
    QStringList cuts;
    QStringList legacy;
    for (const QString &name : std::as_const(all)) {
        // "a.edl.json" is taken here. Plain "edl.json" lacks the dot before "edl", so it does not
        // match and is left to the legacy test.
        if (name.endsWith(u".edl.json"_s) && !name.startsWith(u'.'))
            cuts.append(name);
        if (name.compare(legacyName, Qt::CaseInsensitive) == 0)
            legacy.append(name);
    }
    // readdir gives no fixed order; sorting makes the result repeatable, with legacy names after
    // the others.
    std::sort(cuts.begin(), cuts.end());
    std::sort(legacy.begin(), legacy.end());
    QStringList result = cuts + legacy;
    if (!legacy.contains(legacyName)) {
        // On a volume that ignores letter case the legacy file may be listed as "EDL.json".
        struct stat st
        {
        };
        const QByteArray path =
            QFile::encodeName(support::EditFolder(editDir).file(support::EditFile::legacyCut));
        // If stat succeeds, anything but a folder counts. If it fails, a link to nothing still
        // counts as present, so that reading it later fails instead of the cut being passed over.
        if (::stat(path.constData(), &st) == 0 ? !S_ISDIR(st.st_mode)
                                               : support::lstatError(QFile::decodeName(path)) == 0)
            result.append(legacyName);
    }
    return result;
}

Loaded loadIfPresent(const QString &path)
{
    const support::FileBytes read = support::readFileBytes(path);
    if (!read.bytes) {
        if (read.error != ENOENT)
            return read.errorText();
        // ENOENT can mean an empty place or a link whose target is gone. Looking at the entry
        // itself separates them: the first is no cut, the second is an error.
        bool isLink = false;
        const int attributes = support::lstatError(path, &isLink);
        if (attributes == ENOENT)
            return std::optional<project::EDL>();
        if (attributes == 0 || isLink)
            return read.errorText();
        return support::errorText(attributes);
    }
    project::EDLResult<project::EDL> decoded = project::EDL::decode(*read.bytes);
    if (!decoded)
        return project::describe(decoded.error());
    return std::optional<project::EDL>(std::move(decoded).value());
}

std::optional<QList<NamedCut>> readMarked(const QStringList &names, const QString &editDir)
{
    QList<NamedCut> result;
    for (const QString &name : names) {
        const Loaded loaded = loadIfPresent(QDir(editDir).filePath(name));
        if (std::holds_alternative<QString>(loaded)) {
            qCCritical(Log::app).noquote() << u"EDL %1 unreadable: no frames go to a model"_s.arg(name);
            return std::nullopt;
        }
        const auto &edl = std::get<std::optional<project::EDL>>(loaded);
        // A file removed between listing and reading is skipped, not treated as a failure.
        if (!edl)
            continue;
        if (!carriesCompleteMarks(*edl)) {
            qCCritical(Log::app).noquote()
                << u"EDL %1 carries no complete redaction marks: no frames go to a model"_s.arg(name);
            return std::nullopt;
        }
        result.append({name, *edl});
    }
    return result;
}

std::optional<QList<NamedCut>> siblings(const std::optional<QString> &ownName, const QString &editDir)
{
    std::optional<QStringList> all = names(editDir);
    if (!all)
        return std::nullopt;
    // Without an own name, every listed cut counts as a sibling.
    if (ownName)
        all->removeAll(*ownName);
    return readMarked(*all, editDir);
}

} // namespace lumvarde::project::FolderEDLs
