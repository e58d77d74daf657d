#include "TestMain.h"

#include "support/ClockText.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace lumvarde;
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
        QTest::newRow("half rounds up") << 59.5 << u"1:00"_s;
        QTest::newRow("minutes unpadded") << 754.0 << u"12:34"_s;
        QTest::newRow("just below an hour") << 3599.4 << u"59:59"_s;
        QTest::newRow("rounds into the hour") << 3599.5 << u"1:00:00"_s;
        QTest::newRow("hours") << 36309.0 << u"10:05:09"_s;
        QTest::newRow("beyond a day") << 360000.0 << u"100:00:00"_s;
        QTest::newRow("negative") << -7.0 << u"0:00"_s;
        QTest::newRow("minus a half") << -0.5 << u"0:00"_s;
        QTest::newRow("not a number") << std::nan("") << u"0:00"_s;
    }

    void timecode()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatTimecode(seconds), text);
    }

    void infiniteTimecodeDoesNotFail()
    {
        QVERIFY(!formatTimecode(std::numeric_limits<double>::infinity()).isEmpty());
    }

    void localizedSeconds()
    {
        QCOMPARE(formatSeconds(1.5, QLocale(QLocale::English, QLocale::UnitedStates)), u"1.50 s"_s);
        QCOMPARE(formatSeconds(1.5, QLocale(QLocale::German, QLocale::Germany)), u"1,50 s"_s);
        QCOMPARE(formatSeconds(1234.5, QLocale(QLocale::English, QLocale::UnitedStates)), u"1,234.50 s"_s);
    }
};

LUMVARDE_TEST(ClockTextTest)
#include "ClockTextTest.moc"
