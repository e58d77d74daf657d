#include "cut/FrameDecoder.h"

#include "cut/FrameReading.h"
#include "support/Log.h"
#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

namespace {

// The frame reading module beside the program: lib/lumvarde next to its bin folder. Loaded once,
// by the first video opened, and kept for the program's life.
OpenFrameReading frameReadingModule()
{
    static const OpenFrameReading open = []() -> OpenFrameReading {
        const QString binDir = support::paths::programDir();
        QLibrary library(QDir::cleanPath(binDir + u"/../lib/lumvarde/liblumvarde-framereading.so"_s));
        const auto entry = reinterpret_cast<OpenFrameReading>(library.resolve(kOpenFrameReadingSymbol));
        if (!entry)
            qCWarning(Log::app()) << "the video frame reader could not be loaded:"
                                  << Log::priv(library.errorString());
        return entry;
    }();
    return open;
}

} // namespace

FrameDecoder::FrameDecoder(const QString &source, int jpegQuality)
    : m_jpegQuality(std::clamp(jpegQuality, 1, 100))
{
    const QFileInfo info(source);
    // Only a real file: the name goes to the demuxer as a file, never as a protocol or pattern.
    if (!info.isAbsolute() || !info.isFile())
        return;
    if (const OpenFrameReading open = frameReadingModule())
        m_reading.reset(open(QFile::encodeName(info.absoluteFilePath()).constData()));
}

FrameDecoder::~FrameDecoder() = default;

bool FrameDecoder::isOpen() const
{
    return m_reading && m_reading->isOpen();
}

std::optional<double> FrameDecoder::durationS() const
{
    return isOpen() ? m_reading->durationS() : std::nullopt;
}

std::optional<FrameDecoder::Frame> FrameDecoder::frameAt(double timeS)
{
    return isOpen() ? m_reading->frameAt(timeS, m_jpegQuality) : std::nullopt;
}

std::optional<QImage> FrameDecoder::imageAt(double timeS, int fitWidth, int fitHeight)
{
    return isOpen() ? m_reading->imageAt(timeS, fitWidth, fitHeight) : std::nullopt;
}

} // namespace lumvarde::cut
