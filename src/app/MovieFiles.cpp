#include "app/MovieFiles.h"

#include <QFileInfo>
#include <QMimeDatabase>

using namespace Qt::StringLiterals;

namespace lumvarde::app {

bool isMovieName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || dot == name.size() - 1)
        return false;
    const QString extension = name.mid(dot + 1).toLower();
    const QMimeDatabase database;
    // Some extensions are claimed by several types (".ts" is also a translation file); one video
    // type among them is enough.
    const QList<QMimeType> types = database.mimeTypesForFileName(u"x."_s + extension);
    for (const QMimeType &type : types) {
        if (type.name().startsWith(u"video/"_s))
            return true;
        const QStringList ancestors = type.allAncestors();
        for (const QString &ancestor : ancestors) {
            if (ancestor.startsWith(u"video/"_s))
                return true;
        }
    }
    return false;
}

} // namespace lumvarde::app
