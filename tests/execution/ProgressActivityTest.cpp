/*
 * Checks the two texts shown for a step's activity: the stall warning built from the seconds
 * without progress, and the engine's last message worded to suit. Both functions take the same
 * activity value, so a stall changes the warning and the message line together.
 */
#include "TestMain.h"

#include "execution/ProgressActivity.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

class ProgressActivityTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stallWarning()
    {
        QVERIFY(!ProgressStallDetector::warning(ProgressActivity::active()));
        QCOMPARE(
            ProgressStallDetector::warning(ProgressActivity::stalled(95)),
            std::optional<QString>(
                u"No progress for 1:35: the step may be stuck. Cancel and try again if nothing changes."_s));
        // 3725 seconds are 1 hour, 2 minutes and 5 seconds. The minutes get a leading zero once
        // hours stand before them; the 95 seconds above gave a plain 1:35.
        QVERIFY(ProgressStallDetector::warning(ProgressActivity::stalled(3725))->contains(u" 1:02:05:"_s));
        QVERIFY(ProgressActivity::stalled(3) == ProgressActivity::stalled(3));
        QVERIFY(ProgressActivity::stalled(3) != ProgressActivity::stalled(4));
    }

    void engineMessageLine()
    {
        const auto active = ProgressActivity::active();
        const auto stalled = ProgressActivity::stalled(200);
        QCOMPARE(ProgressStallDetector::engineMessageLine(u"Encoding\u2026"_s, active),
                 std::optional<QString>(u"Encoding\u2026"_s));
        QCOMPARE(ProgressStallDetector::engineMessageLine(u"Encoding\u2026"_s, stalled),
                 std::optional<QString>(u"Last message from the engine: Encoding\u2026"_s));
        // Empty and absent messages give no line, but a single blank counts as a message and is
        // kept untrimmed, hence the two blanks after the colon below.
        QVERIFY(!ProgressStallDetector::engineMessageLine(u""_s, stalled));
        QVERIFY(!ProgressStallDetector::engineMessageLine(std::nullopt, active));
        QCOMPARE(ProgressStallDetector::engineMessageLine(u" "_s, active), std::optional<QString>(u" "_s));
        QCOMPARE(ProgressStallDetector::engineMessageLine(u" "_s, stalled),
                 std::optional<QString>(u"Last message from the engine:  "_s));
    }
};

LUMVARDE_TEST(ProgressActivityTest)
#include "ProgressActivityTest.moc"
