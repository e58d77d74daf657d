#include "settings/WatchFolderStatusText.h"

#include <QCoreApplication>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace lumvarde::settings {

QString WatchFolderStatusText::line(const projects::FolderWatcher::Status &status, const QString &chosenPath,
                                    const PathFormat &format)
{
    using Kind = projects::FolderWatcher::StatusKind;
    switch (status.kind) {
    case Kind::watching:
        //: Watch-folder status; names the watched folder
        return QCoreApplication::translate("WatchFolderStatusText", "Watching: %1")
            .arg(format(status.folder));
    case Kind::unreachable:
        //: Watch-folder status: the folder or its volume is gone
        return QCoreApplication::translate("WatchFolderStatusText",
                                           "%1 is not reachable. Watching resumes when it is back.")
            .arg(format(status.folder));
    case Kind::off:
        break;
    }
    if (chosenPath.isEmpty()) {
        //: Watch-folder status: nothing chosen
        return QCoreApplication::translate("WatchFolderStatusText", "No folder chosen yet.");
    }
    //: Watch-folder status: switched off; names the chosen folder
    return QCoreApplication::translate("WatchFolderStatusText", "Not watching: %1").arg(format(chosenPath));
}

QString WatchFolderStatusText::tildePath(const QString &path, const QString &home)
{
    // A home of "/" would turn every path into "~…"; and "/home/ux" is not inside "/home/u".
    QString base = home;
    while (base.size() > 1 && base.endsWith(u'/'))
        base.chop(1);
    if (base.isEmpty() || base == u"/"_s)
        return path;
    if (path == base)
        return u"~"_s;
    if (path.startsWith(base + u'/'))
        return u'~' + path.mid(base.size());
    return path;
}

QString WatchFolderStatusText::shortPath(const QString &path, const QString &home)
{
    const QString tilde = tildePath(path, home);
    const QStringList components = tilde.split(u'/', Qt::SkipEmptyParts);
    if (components.size() < 3)
        return tilde;
    return u"\u2026/"_s + components.at(components.size() - 2) + u'/' + components.last();
}

} // namespace lumvarde::settings
