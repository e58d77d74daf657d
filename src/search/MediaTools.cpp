/*
 * Forwards each call to execution::MediaDuration, so visual search finds its tools and names its
 * inputs by the rules kept there.
 */
#include "search/MediaTools.h"

#include "execution/MediaDuration.h"

using namespace Qt::StringLiterals;

namespace lumvarde::search::MediaTools {

QString ffmpeg()
{
    return execution::MediaDuration::toolPath(u"ffmpeg"_s);
}

QString ffprobe()
{
    return execution::MediaDuration::ffprobePath();
}

QString inputUrl(const QString &path)
{
    return execution::MediaDuration::inputUrl(path);
}

} // namespace lumvarde::search::MediaTools
