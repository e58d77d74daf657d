/*
 * Turns byte counts and seconds into the short line shown during an upload: detail() writes the
 * sizes and, when an estimate is possible, adds the time left through formatSeconds().
 */
#include "publish/UploadProgressText.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace lumvarde::publish::UploadProgressText {

using namespace Qt::StringLiterals;

namespace {

constexpr double mebibyte = 1048576.0;

qint64 wholeMegabytes(qint64 bytes)
{
    return static_cast<qint64>(std::round(static_cast<double>(bytes) / mebibyte));
}

} // namespace

std::optional<QString> detail(std::optional<qint64> uploadedBytes, std::optional<qint64> totalBytes,
                              std::optional<double> elapsed)
{
    if (!totalBytes || *totalBytes < 1)
        return std::nullopt;
    const qint64 total = *totalBytes;
    // An unknown count becomes 0 and one above the total becomes the total. The test above
    // guarantees a total of at least 1, so the clamp's bounds are in order.
    const qint64 uploaded = std::clamp<qint64>(uploadedBytes.value_or(0), 0, total);
    QString line = QCoreApplication::translate("UploadProgressText", "%1 of %2 MB")
                       .arg(wholeMegabytes(uploaded))
                       .arg(wholeMegabytes(total));
    if (elapsed && *elapsed >= 1 && uploaded > 0 && uploaded < total) {
        // With 10485760 of 41943040 bytes sent after 20 s the rate is 524288 bytes per second, and
        // the other 31457280 bytes need 60 s: "10 of 40 MB · ~1:00 left".
        const double rate = static_cast<double>(uploaded) / *elapsed;
        if (rate > 0) {
            const double remaining = static_cast<double>(total - uploaded) / rate;
            line += QCoreApplication::translate("UploadProgressText", " · ~%1 left")
                        .arg(formatSeconds(remaining));
        }
    }
    return line;
}

QString formatSeconds(double seconds)
{
    // Rounding comes before the split, so 3599.6 becomes 3600 and reads "1:00:00", not "60:00".
    const qint64 whole = static_cast<qint64>(std::round(std::max(0.0, seconds)));
    if (whole < 3600)
        return u"%1:%2"_s.arg(whole / 60).arg(whole % 60, 2, 10, QChar(u'0'));
    return u"%1:%2:%3"_s.arg(whole / 3600)
        .arg((whole % 3600) / 60, 2, 10, QChar(u'0'))
        .arg(whole % 60, 2, 10, QChar(u'0'));
}

} // namespace lumvarde::publish::UploadProgressText
