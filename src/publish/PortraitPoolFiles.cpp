/*
 * Creates the pool folder, lists its pictures and copies new ones in, working directly on the disk
 * and keeping no state. Failures come back as translated text in the result instead of being
 * thrown. list() and add() take the folder path as given and do not create it, so ensure() has to
 * have succeeded first.
 */
#include "publish/PortraitPoolFiles.h"
#include "support/PosixIo.h"

#include "support/Paths.h"
#include "thumbnails/PortraitPool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace lumvarde::publish::PortraitPoolFiles {

namespace {

// The fixed context ties these texts to the pick view's translations, as free functions have no
// tr() of their own.
QString tr(const char *text, const char *comment)
{
    return QCoreApplication::translate("ThumbnailPickView", text, comment);
}

} // namespace

bool poolOrder(const QString &a, const QString &b)
{
    return QFileInfo(a).fileName() < QFileInfo(b).fileName();
}

Folder ensure(const std::optional<QString> &location)
{
    if (!location)
        return {std::nullopt, tr("Lumvarde's data folder is not available.", "Portrait pool failure")};
    QFileInfo info(*location);
    if (info.isDir())
        return {*location, std::nullopt};
    // mkpath() reports only success or failure, so the reason is worked out afterwards: something
    // that exists at the path but is not a folder blocks it.
    if (!QDir().mkpath(*location)) {
        // QDir does not say why; the nearest existing parent usually does.
        const QString reason = info.exists()
                                   ? tr("A file of that name is in the way.", "Portrait pool failure")
                                   : tr("The folder could not be made.", "Portrait pool failure");
        return {std::nullopt,
                tr("Pool folder could not be created: %1", "Portrait pool failure").arg(reason)};
    }
    return {*location, std::nullopt};
}

Listing list(const QString &folder)
{
    Listing listing;
    // The POSIX call is used because it leaves a reason in errno, which the error text shows.
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        listing.error =
            tr("Pool could not be read: %1", "Portrait pool failure").arg(support::posixio::errnoText(errno));
        return listing;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == u"."_s || name == u".."_s || !thumbnails::PortraitPool::isPoolPicture(name))
            continue;
        const QString path = folder + u'/' + name;
        // A folder can carry a picture's name, such as "old.png". isDir() follows symbolic links,
        // so a link to a folder is skipped too.
        if (QFileInfo(path).isDir())
            continue;
        listing.files.append(path);
    }
    ::closedir(dir);
    // readdir() returns entries in no defined order.
    std::sort(listing.files.begin(), listing.files.end(), poolOrder);
    return listing;
}

QStringList add(const QString &folder, const QStringList &files)
{
    QStringList notes;
    for (const QString &source : files) {
        const QString name = QFileInfo(source).fileName();
        const QString target = folder + u'/' + name;
        // The canonical path resolves symbolic links, so a link to the pool file counts as that
        // same file. It is empty for a missing source, which then goes on to open() and gets its
        // note there.
        const QString sourceCanonical = QFileInfo(source).canonicalFilePath();
        // Replacing a file by itself would first remove the only copy.
        if (!sourceCanonical.isEmpty() && sourceCanonical == QFileInfo(target).canonicalFilePath())
            continue;
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) {
            notes.append(name + u": "_s + in.errorString());
            continue;
        }
        const QByteArray bytes = in.readAll();
        // readAll() returns what it got even when reading breaks off, so the error is checked
        // before the bytes may replace a pool file.
        if (in.error() != QFileDevice::NoError) {
            notes.append(name + u": "_s + in.errorString());
            continue;
        }
        // Two sources with the same file name share one target, so the later one in the list
        // replaces the earlier.
        if (const std::optional<QString> failed = support::paths::writeFileAtomically(target, bytes))
            notes.append(name + u": "_s + *failed);
    }
    return notes;
}

QString copyFailureText(const QStringList &notes)
{
    return tr("Copying failed: ", "Portrait pool copy failure prefix") + notes.join(u"; "_s);
}

} // namespace lumvarde::publish::PortraitPoolFiles
