/*
 * Turns seconds into text by first rounding to a whole count of seconds or tenths and then
 * splitting that count by integer division, so a carry reaches every field.
 */
#include "support/ClockText.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace lumvarde::support {

QString formatTimecode(double seconds)
{
    qint64 total = 0;
    // NaN makes every ordering comparison false, so it needs its own test to keep it away from
    // llround().
    if (std::isnan(seconds) || seconds <= 0) {
        total = 0;
    } else if (seconds >= 9.2e18) {
        // The qint64 range ends near 9.22e18 and llround() gives no defined result beyond it.
        total = std::numeric_limits<qint64>::max();
    } else {
        total = std::llround(seconds);
    }
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 secs = total % 60;
    if (hours == 0)
        return u"%1:%2"_s.arg(minutes).arg(secs, 2, 10, QChar(u'0'));
    return u"%1:%2:%3"_s.arg(hours).arg(minutes, 2, 10, QChar(u'0')).arg(secs, 2, 10, QChar(u'0'));
}

QString formatTimecodeTenths(double seconds)
{
    qint64 tenths = 0;
    if (std::isnan(seconds) || seconds <= 0)
        tenths = 0;
    else if (seconds >= 9.2e17)
        tenths = std::numeric_limits<qint64>::max();
    else
        tenths = std::llround(seconds * 10);
    const qint64 whole = tenths / 10;
    const qint64 minutes = (whole % 3600) / 60;
    const qint64 secs = whole % 60;
    const qint64 tenth = tenths % 10;
    // An hour is 36000 tenths. 3599.96 rounds up to 36000 and so takes the long form, "1:00:00.0".
    if (tenths < 36000)
        return u"%1:%2.%3"_s.arg(minutes).arg(secs, 2, 10, QChar(u'0')).arg(tenth);
    return u"%1:%2:%3.%4"_s.arg(tenths / 36000)
        .arg(minutes, 2, 10, QChar(u'0'))
        .arg(secs, 2, 10, QChar(u'0'))
        .arg(tenth);
}

QString formatSeconds(double seconds, const QLocale &locale)
{
    return locale.toString(seconds, 'f', 2) + u" s"_s;
}

} // namespace lumvarde::support
