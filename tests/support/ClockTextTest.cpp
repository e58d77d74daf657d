/*
 * Checks the text forms of durations: whole seconds, tenths of a second, and seconds in a locale's
 * number format. The tables sit on the points where rounding carries into the next unit, because
 * the value has to be rounded before it is split into hours, minutes and seconds.
 */
#include "TestMain.h"

#include "support/ClockText.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace Qt::StringLiterals;

class ClockTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void timecode_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("below half a second") << 0.49 << u"0:00"_s;
        // 59.5 becomes 60 first and is split afterwards, giving 1:00. Splitting first would give
        // 0:60.
        QTest::newRow("half rounds up") << 59.5 << u"1:00"_s;
        QTest::newRow("minutes unpadded") << 754.0 << u"12:34"_s;
        QTest::newRow("just below an hour") << 3599.4 << u"59:59"_s;
        // Rounds to 3600, which also switches to the form with hours, where minutes are padded to
        // two digits. 3599.4 in the row above stays at 3599.
        QTest::newRow("rounds into the hour") << 3599.5 << u"1:00:00"_s;
        QTest::newRow("hours") << 36309.0 << u"10:05:09"_s;
        // 360000 / 3600 is 100: hours run on past 24 and may take three digits.
        QTest::newRow("beyond a day") << 360000.0 << u"100:00:00"_s;
        QTest::newRow("negative") << -7.0 << u"0:00"_s;
        QTest::newRow("minus a half") << -0.5 << u"0:00"_s;
        QTest::newRow("not a number") << std::nan("") << u"0:00"_s;
    }

    void timecode()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(support::formatTimecode(seconds), text);
    }

    void infiniteTimecodeDoesNotFail()
    {
        // No exact text is asked for, just that the call returns something. Infinity has no
        // integer value, so it cannot go through the usual split into units.
        QVERIFY(!support::formatTimecode(std::numeric_limits<double>::infinity()).isEmpty());
    }

    void timecodeTenths_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << u"0:00.0"_s;
        // 83.46 is 834.6 tenths, rounded to 835: one minute, 23 seconds and 5 tenths.
        QTest::newRow("tenth rounds half up") << 83.46 << u"1:23.5"_s;
        QTest::newRow("into the minute") << 59.96 << u"1:00.0"_s;
        QTest::newRow("just below an hour") << 3599.94 << u"59:59.9"_s;
        QTest::newRow("rounds into the hour") << 3599.96 << u"1:00:00.0"_s;
        QTest::newRow("an hour") << 3600.0 << u"1:00:00.0"_s;
        // 3725.25 is exactly 37252.5 tenths, a true tie, and it goes up to 37253, hence the final
        // 3.
        QTest::newRow("hours") << 3725.25 << u"1:02:05.3"_s;
        QTest::newRow("negative") << -2.0 << u"0:00.0"_s;
        QTest::newRow("not a number") << std::nan("") << u"0:00.0"_s;
    }

    void timecodeTenths()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(support::formatTimecodeTenths(seconds), text);
    }

    void localizedSeconds()
    {
        QCOMPARE(support::formatSeconds(1.5, QLocale(QLocale::English, QLocale::UnitedStates)), u"1.50 s"_s);
        QCOMPARE(support::formatSeconds(1.5, QLocale(QLocale::German, QLocale::Germany)), u"1,50 s"_s);
        // The locale supplies the grouping mark as well as the decimal mark; the two decimals are
        // padded with a zero.
        QCOMPARE(support::formatSeconds(1234.5, QLocale(QLocale::English, QLocale::UnitedStates)),
                 u"1,234.50 s"_s);
    }
};

LUMVARDE_TEST(ClockTextTest)
#include "ClockTextTest.moc"
