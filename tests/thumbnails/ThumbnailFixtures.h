#pragma once

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

// The checked-in portraits (see data/PROVENANCE.md) and pictures made from them on the spot.
namespace lumvarde::test::thumbs {

using namespace Qt::StringLiterals;

// The astronaut: one face, a person from the waist up.
inline QString astronaut()
{
    return QStringLiteral(DATA_DIR "/astronaut.png");
}
// The cat: no human face, no person.
inline QString chelsea()
{
    return QStringLiteral(DATA_DIR "/chelsea.png");
}

// Saves a picture as PNG and returns its path (empty on failure).
inline QString saved(const QImage &image, const QString &path)
{
    return image.save(path, "PNG") ? path : QString();
}

// Every channel multiplied by `factor` (0.8: 20 % darker).
inline QImage darker(const QImage &source, double factor)
{
    QImage image = source.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        uchar *pixel = image.scanLine(y);
        for (int i = 0; i < image.width() * 3; ++i)
            pixel[i] = uchar(qRound(pixel[i] * factor));
    }
    return image;
}

inline QImage scaledBy(const QImage &source, double factor)
{
    return source.scaled(qRound(source.width() * factor), qRound(source.height() * factor),
                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The copies the image stand-in (engine/tests/fake_images.py) answers with: the portrait at the
// picture's full height in the middle of a plain 1280×720 ground, then as it is, mirrored, tinted
// red or turned grey.
enum class Copy { same, mirrored, tinted, grey };
inline QImage standInCopy(const QImage &portrait, Copy copy)
{
    QImage canvas(1280, 720, QImage::Format_RGB888);
    canvas.fill(QColor(38, 46, 62));
    QPainter painter(&canvas);
    const QImage person = portrait.scaledToHeight(720, Qt::SmoothTransformation);
    painter.drawImage((1280 - person.width()) / 2, 0, person);
    painter.end();
    switch (copy) {
    case Copy::same:
        break;
    case Copy::mirrored:
        canvas = canvas.mirrored(true, false);
        break;
    case Copy::tinted:
        for (int y = 0; y < canvas.height(); ++y) {
            uchar *pixel = canvas.scanLine(y);
            const int tint[3] = {200, 40, 40};
            for (int i = 0; i < canvas.width() * 3; ++i)
                pixel[i] = uchar(qRound(pixel[i] * 0.65 + tint[i % 3] * 0.35));
        }
        break;
    case Copy::grey:
        canvas = canvas.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB888);
        break;
    }
    return canvas;
}

// A 1280×720 picture with `inset` at `height` pixels high in its middle, on a textured ground.
inline QImage onCanvas(const QImage &inset, int height, QColor ground = QColor(40, 60, 90))
{
    QImage canvas(1280, 720, QImage::Format_RGB888);
    canvas.fill(ground);
    QPainter painter(&canvas);
    painter.setPen(QColor(200, 200, 200));
    for (int x = 0; x < 1280; x += 37)
        painter.drawLine(x, 0, x + 200, 720);
    const QImage scaled = inset.scaledToHeight(height, Qt::SmoothTransformation);
    painter.drawImage((1280 - scaled.width()) / 2, (720 - scaled.height()) / 2, scaled);
    painter.end();
    return canvas;
}

// The variance of the Laplacian of a region of a picture's grey values: lower is blurrier.
inline double sharpness(const QImage &image, const QRect &region)
{
    const QImage grey = image.copy(region).convertToFormat(QImage::Format_Grayscale8);
    const cv::Mat view(grey.height(), grey.width(), CV_8UC1, const_cast<uchar *>(grey.constBits()),
                       size_t(grey.bytesPerLine()));
    cv::Mat laplacian;
    cv::Laplacian(view, laplacian, CV_64F);
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(laplacian, mean, deviation);
    return deviation[0] * deviation[0];
}

// Whether the file is a PNG of 8 bits per channel RGBA (colour type 6 in its header).
inline bool isRgba8Png(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(26);
    return head.size() == 26 && head.startsWith("\x89PNG\r\n\x1a\n") && head.mid(12, 4) == "IHDR" &&
           head[24] == 8 && head[25] == 6;
}

// How colourful a colour is: its largest channel less its smallest.
inline int chroma(const QColor &colour)
{
    return std::max({colour.red(), colour.green(), colour.blue()}) -
           std::min({colour.red(), colour.green(), colour.blue()});
}

// The mean of the grey values of a picture.
inline double meanBrightness(const QImage &image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            sum += row[x];
    }
    return sum / (double(grey.width()) * grey.height());
}

} // namespace lumvarde::test::thumbs
