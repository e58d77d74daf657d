/*
 * Decodes a handful of frames between two times of a video on a worker thread and publishes them
 * as records of a list model. The setters only store the inputs and signal a change; load() takes
 * them up once, and store() turns the decoded frames into records back on the object's own thread.
 * Source, start and end must therefore be set before load(), since a later change does not decode
 * again.
 */
#include "cut/PauseFrameStrip.h"

#include "cut/FileWorkers.h"
#include "cut/FrameDecoder.h"
#include "cut/JudgeKeyframes.h"
#include "support/ClockText.h"
#include "support/Property.h"

#include <QFileInfo>
#include <QUrl>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lumvarde::cut {

PauseFrameStrip::PauseFrameStrip(QObject *parent)
    : QObject(parent),
      m_frames(new ui::RecordListModel({u"id"_s, u"timeS"_s, u"image"_s, u"tooltip"_s, u"accessibleName"_s},
                                       u"timeS"_s, this))
{
}

void PauseFrameStrip::setSource(const QString &given)
{
    // The review hands its player's address (file:///…); decoding wants the file's path.
    const QUrl url(given);
    const QString source = url.isLocalFile() ? url.toLocalFile() : given;
    if (m_source == source)
        return;
    m_source = source;
    Q_EMIT inputsChanged();
}

void PauseFrameStrip::setStartS(double seconds)
{
    if (support::assignIfChanged(m_startS, seconds))
        Q_EMIT inputsChanged();
}

void PauseFrameStrip::setEndS(double seconds)
{
    if (support::assignIfChanged(m_endS, seconds))
        Q_EMIT inputsChanged();
}

QString PauseFrameStrip::taskKey(const QString &source, double startS, double endS)
{
    const QString absolute = QUrl::fromLocalFile(QFileInfo(source).absoluteFilePath()).toString();
    // Times are rounded to whole milliseconds, so starts of 1.2341 and 1.2344 both give 1234 and
    // share a key.
    return u"%1#%2-%3"_s.arg(absolute).arg(std::llround(startS * 1000)).arg(std::llround(endS * 1000));
}

QList<PauseFrameStrip::Frame> PauseFrameStrip::decode(const QString &source, const QList<double> &times)
{
    QList<Frame> frames;
    FrameDecoder decoder(source);
    for (int i = 0; i < times.size(); ++i) {
        // The id is the index among the requested times, not among the results: if the second of
        // four fails, the ids are 0, 2 and 3.
        if (std::optional<QImage> image = decoder.imageAt(times[i], kMaxWidth, kMaxHeight))
            frames.append(Frame{i, times[i], *image});
    }
    return frames;
}

void PauseFrameStrip::load()
{
    if (m_didRequest)
        return;
    // Set before the work starts and not reset afterwards, so a call during the decoding, or after
    // one that gave no frames, starts nothing.
    m_didRequest = true;
    // Copied here because the lambda runs on another thread, while the setters may still change
    // the members on this one.
    const QString source = m_source;
    const QList<double> times = JudgeKeyframes::sampleTimes(m_startS, m_endS, kSamples);
    // The continuation runs on this object's thread, and not at all once the strip is gone.
    fileWorker(FileWork::frameStrip)
        .run([source, times] {
            yieldToInteractiveThreads();
            return decode(source, times);
        })
        .then(this, [this](const QList<Frame> &decoded) { store(decoded); });
}

// Runs for an empty list too: the model then gets no records, and loaded() still tells listeners
// that the decoding is over.
void PauseFrameStrip::store(const QList<Frame> &decoded)
{
    QList<QVariantMap> frames;
    for (const Frame &frame : decoded) {
        const QString at = support::formatTimecode(frame.timeS);
        frames.append(QVariantMap{{u"id"_s, frame.id},
                                  {u"timeS"_s, frame.timeS},
                                  {u"image"_s, frame.image},
                                  {u"tooltip"_s, tr("Jump to %1").arg(at)},
                                  {u"accessibleName"_s, tr("Thumbnail at %1").arg(at)}});
    }
    m_frames->setRecords(frames);
    Q_EMIT loaded();
}

} // namespace lumvarde::cut

#include "moc_PauseFrameStrip.cpp"
