/*
 * Checks the numbers behind the hero rail's drawing: how many seam ticks fit a height, and how the
 * glyph's measures follow from its height.
 */
#include "TestMain.h"

#include "onboarding/HeroRailGeometry.h"

#include <QTest>

using namespace lumvarde::onboarding;

class HeroRailTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void seamTicks_data()
    {
        QTest::addColumn<qreal>("height");
        QTest::addColumn<int>("ticks");
        QTest::newRow("none") << 0.0 << 0;
        QTest::newRow("shorter than a step") << 25.0 << 0;
        QTest::newRow("51") << 51.0 << 1;
        QTest::newRow("52") << 52.0 << 2;
        // The rows fit one tick per full 26 points, rounded down: 720 / 26 is 27.7, which gives
        // 27.
        QTest::newRow("window") << 720.0 << 27;
    }
    void seamTicks()
    {
        QFETCH(qreal, height);
        QFETCH(int, ticks);
        QCOMPARE(FilmSeamGeometry::tickCount(height), ticks);
    }

    void glyphScalesWithItsHeight()
    {
        const CutPointGlyphGeometry g{72};
        QCOMPARE(g.width(), 60.48);
        QCOMPARE(g.lineWidth(), 3.24);
        QCOMPARE(g.cornerRadius(), 14.4);
        QCOMPARE(g.perforation(), 5.4);
        QCOMPARE(g.perforationRadius(), 1.62);
        QCOMPARE(g.perforationSpacing(), 4.05);
        QCOMPARE(g.insetX(), 7.2);
        QCOMPARE(g.insetY(), 12.96);
        QCOMPARE(g.dot(), 9.36);
    }

    void smallGlyphsKeepATwoPointOutline()
    {
        // At height 72 the line is 3.24, or 0.045 of the height; 44.4 would give 1.998, just under
        // the floor of 2, while 50 gives 2.25.
        QCOMPARE(CutPointGlyphGeometry{40}.lineWidth(), 2.0);
        QCOMPARE(CutPointGlyphGeometry{44.4}.lineWidth(), 2.0);
        QVERIFY(CutPointGlyphGeometry{50}.lineWidth() > 2.0);
    }
};

LUMVARDE_TEST(HeroRailTest)
#include "HeroRailTest.moc"
