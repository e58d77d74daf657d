/*
 * Finds the picture files of a folder by their extension and picks a default reference from them.
 * soleReference() builds on pictures(), which filters through isPoolPicture(), so they agree on
 * what counts as a picture.
 */
#include "thumbnails/PortraitPool.h"

#include "support/Paths.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumvarde::thumbnails::PortraitPool {

QString directory()
{
    return QDir(support::paths::appDataDir()).filePath(u"portraits"_s);
}

bool isPoolPicture(const QString &fileName)
{
    // A name that only begins with a dot has no extension.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0)
        return false;
    // Only the text after the last dot counts: "me.old.PNG" gives "png" and passes.
    const QString extension = fileName.mid(dot + 1).toLower();
    return extension == u"png"_s || extension == u"jpg"_s || extension == u"jpeg"_s || extension == u"webp"_s;
}

std::optional<QStringList> pictures(const QString &folder)
{
    const QDir dir(folder);
    // QDir takes an empty path for the current directory, so that case is refused explicitly.
    if (folder.isEmpty() || !dir.exists() || !QFileInfo(folder).isReadable())
        return std::nullopt;
    QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    names.removeIf([](const QString &name) { return !isPoolPicture(name); });
    std::sort(names.begin(), names.end());
    QStringList paths;
    for (const QString &name : std::as_const(names))
        paths.append(dir.filePath(name));
    return paths;
}

std::optional<QString> soleReference(const QString &folder)
{
    const std::optional<QStringList> pool = pictures(folder);
    // An unlistable folder, an empty pool and two or more pictures all end here.
    if (!pool || pool->size() != 1)
        return std::nullopt;
    return pool->first();
}

} // namespace lumvarde::thumbnails::PortraitPool

namespace lumvarde::thumbnails {

std::optional<QString> portraitPoolFolder()
{
    const QString data = support::paths::appDataDir();
    // directory() does not check this itself; a relative path would depend on the working
    // directory.
    if (!QDir::isAbsolutePath(data))
        return std::nullopt;
    return QDir::cleanPath(PortraitPool::directory());
}

} // namespace lumvarde::thumbnails
