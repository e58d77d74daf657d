#include "cut/PauseFrameStrip.h"

#include "cut/FileWorkers.h"
#include "cut/JudgeKeyframes.h"
#include "support/ClockText.h"
#include "support/Property.h"

#include <QFileInfo>
#include <QUrl>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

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
    return u"%1#%2-%3"_s.arg(absolute).arg(std::llround(startS * 1000)).arg(std::llround(endS * 1000));
}

QList<PauseFrameStrip::Frame> PauseFrameStrip::decode(const QString &source, const QList<double> &times)
{
    QList<Frame> frames;
    const QFileInfo info(source);
    // Only a real file: the name goes to the demuxer as a file, never as a protocol or pattern.
    if (source.isEmpty() || !info.isAbsolute() || !info.isFile())
        return frames;
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    try {
        cv::VideoCapture capture;
        const std::string name = "file:" + QFile::encodeName(info.absoluteFilePath()).toStdString();
        if (!capture.open(name, cv::CAP_FFMPEG))
            return frames;
        capture.set(cv::CAP_PROP_ORIENTATION_AUTO, 1);
        for (int i = 0; i < times.size(); ++i) {
            cv::Mat frame;
            if (!capture.set(cv::CAP_PROP_POS_MSEC, times[i] * 1000.0) || !capture.read(frame) ||
                frame.empty())
                continue;
            const double scale =
                std::min({1.0, double(kMaxWidth) / frame.cols, double(kMaxHeight) / frame.rows});
            cv::Mat small;
            cv::resize(frame, small,
                       cv::Size(std::max(1, int(std::lround(frame.cols * scale))),
                                std::max(1, int(std::lround(frame.rows * scale)))),
                       0, 0, cv::INTER_AREA);
            cv::Mat rgb;
            cv::cvtColor(small, rgb, cv::COLOR_BGR2RGB);
            const QImage image(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888);
            frames.append(Frame{i, times[i], image.copy()});
        }
    } catch (const cv::Exception &) {
    }
    return frames;
}

void PauseFrameStrip::load()
{
    if (m_didRequest)
        return;
    m_didRequest = true;
    const QString source = m_source;
    const QList<double> times = JudgeKeyframes::sampleTimes(m_startS, m_endS, kSamples);
    // The continuation runs on this object's thread, and not at all once the strip is gone.
    fileWorker(FileWork::frameStrip)
        .run([source, times] { return decode(source, times); })
        .then(this, [this](const QList<Frame> &decoded) { store(decoded); });
}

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
