#include "search/MediaTools.h"

#include "execution/MediaDuration.h"
#include "support/Paths.h"

#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace lumvarde::MediaTools {

QString ffmpeg()
{
    const QString bundled = paths::bundledEngineDir() + u"/bin/ffmpeg"_s;
    if (QFileInfo(bundled).isExecutable())
        return bundled;
    return QStandardPaths::findExecutable(u"ffmpeg"_s);
}

QString ffprobe()
{
    return MediaDuration::ffprobePath();
}

QString inputUrl(const QString &path)
{
    return u"file:"_s + QFileInfo(path).absoluteFilePath();
}

} // namespace lumvarde::MediaTools
