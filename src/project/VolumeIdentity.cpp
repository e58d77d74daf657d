#include "project/VolumeIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace Qt::StringLiterals;

namespace lumvarde::project::VolumeIdentity {

namespace {

// The mount table writes space, tab, newline and backslash as three octal digits.
QString unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

// The source device of the mount whose device number is `device`.
std::optional<QString> mountSource(const QString &mountInfoPath, dev_t device)
{
    QFile file(mountInfoPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray wanted = QByteArray::number(::major(device)) + ':' + QByteArray::number(::minor(device));
    // /proc files report no size; read line by line to the end.
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split(' ');
        if (fields.size() < 10 || fields[2] != wanted)
            continue;
        const qsizetype separator = fields.indexOf("-", 6);
        if (separator < 0 || separator + 2 >= fields.size())
            continue;
        return unescapeMountField(fields[separator + 2]);
    }
    return std::nullopt;
}

bool isBlockDevice(const QString &path, dev_t *rdev)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    *rdev = st.st_rdev;
    return true;
}

// Every mount point of the table; none when it cannot be read.
std::optional<QSet<QString>> mountPoints(const QString &mountInfoPath)
{
    QFile file(mountInfoPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QSet<QString> points;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split(' ');
        if (fields.size() >= 5)
            points.insert(QDir::cleanPath(unescapeMountField(fields[4])));
    }
    return points;
}

} // namespace

bool isOnAbsentVolume(const QString &path, const SystemTables &tables)
{
    if (!path.startsWith(u'/'))
        return false;
    const QString cleaned = QDir::cleanPath(path);
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(cleaned).constData(), &st) == 0)
        return false;
    for (const QString &rawRoot : tables.mediaRoots) {
        const QString root = QDir::cleanPath(rawRoot);
        if (!cleaned.startsWith(root + u'/'))
            continue;
        const std::optional<QSet<QString>> points = mountPoints(tables.mountInfo);
        if (!points)
            return true; // cannot tell: keep rather than lose
        for (QString folder = cleaned; folder.size() >= root.size(); folder = QFileInfo(folder).path()) {
            if (points->contains(folder))
                return false;
            if (folder == root)
                break;
        }
        return true;
    }
    return false;
}

std::optional<QString> volumeUUID(const QString &path, const SystemTables &tables)
{
    struct stat file
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &file) != 0)
        return std::nullopt;

    const std::optional<QString> source = mountSource(tables.mountInfo, file.st_dev);
    dev_t sourceDevice = 0;
    const bool sourceIsDevice = source && isBlockDevice(*source, &sourceDevice);

    const QDir links(tables.byUuid);
    const QFileInfoList entries = links.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (source && entry.isSymLink() && QDir::cleanPath(entry.symLinkTarget()) == QDir::cleanPath(*source))
            return entry.fileName();
        dev_t linked = 0;
        if (!isBlockDevice(entry.absoluteFilePath(), &linked))
            continue;
        // A mount of the block device itself, or one whose source names the same device.
        if (linked == file.st_dev || (sourceIsDevice && linked == sourceDevice))
            return entry.fileName();
    }
    return std::nullopt;
}

} // namespace lumvarde::project::VolumeIdentity
