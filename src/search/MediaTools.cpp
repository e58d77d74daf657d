#include "search/MediaTools.h"

#include "execution/MediaDuration.h"

using namespace Qt::StringLiterals;

namespace lumvarde::search::MediaTools {

QString ffmpeg()
{
    return MediaDuration::toolPath(u"ffmpeg"_s);
}

QString ffprobe()
{
    return MediaDuration::ffprobePath();
}

QString inputUrl(const QString &path)
{
    return MediaDuration::inputUrl(path);
}

} // namespace lumvarde::search::MediaTools
