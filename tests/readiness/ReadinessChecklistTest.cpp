#include "TestMain.h"

#include "readiness/ReadinessChecklist.h"

#include <QTest>

using namespace lumvarde;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(lumvarde::ReadinessStatus)

// The rows of the "Get ready" list and when the assistant choice opens with its introduction.
class ReadinessChecklistTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void neverListsTheEngineOrYouTube()
    {
        QCOMPARE(ReadinessChecklist::rows(),
                 (QList<ReadinessCheck>{ReadinessCheck::speechModel, ReadinessCheck::disk,
                                        ReadinessCheck::assistant}));
    }

    void rowForEachStatus_data()
    {
        QTest::addColumn<ReadinessStatus>("status");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("tint");
        QTest::addColumn<QString>("line");
        QTest::newRow("ready without detail")
            << ReadinessStatus::ready() << u"checkmark.circle.fill"_s << u"accent"_s << u"Ready"_s;
        QTest::newRow("needs action")
            << ReadinessStatus::needsAction(FixAction::freeDiskSpace(5), u"Not enough space"_s) << u"circle"_s
            << u"secondary"_s << u"Not enough space"_s;
        QTest::newRow("working") << ReadinessStatus::working(u"Downloading… 12 MB"_s) << QString()
                                 << u"accent"_s << u"Downloading… 12 MB"_s;
        QTest::newRow("checking") << ReadinessStatus::checking() << QString() << u"accent"_s
                                  << u"Checking…"_s;
        QTest::newRow("not applicable")
            << ReadinessStatus::notApplicable() << u"minus.circle"_s << u"secondary"_s << QString();
    }
    void rowForEachStatus()
    {
        QFETCH(ReadinessStatus, status);
        QFETCH(QString, symbol);
        QFETCH(QString, tint);
        QFETCH(QString, line);
        const ReadinessChecklist::Row row = ReadinessChecklist::row(ReadinessCheck::disk, status);
        QCOMPARE(row.title, u"Free space"_s);
        QCOMPARE(row.symbol, symbol);
        QCOMPARE(row.symbolTint, tint);
        QCOMPARE(row.line, line);
    }

    void theIntroductionStaysUntilTheAssistantIsReady()
    {
        QVERIFY(!ReadinessChecklist::showsIntro(ReadinessStatus::ready()));
        QVERIFY(ReadinessChecklist::showsIntro(ReadinessStatus::checking()));
        QVERIFY(ReadinessChecklist::showsIntro(ReadinessStatus::working(u"Testing…"_s)));
        QVERIFY(ReadinessChecklist::showsIntro(ReadinessStatus::notApplicable()));
        QVERIFY(ReadinessChecklist::showsIntro(
            ReadinessStatus::needsAction(FixAction::verifyAssistant(), u"Not tested yet"_s)));
    }
};

LUMVARDE_TEST(ReadinessChecklistTest)
#include "ReadinessChecklistTest.moc"
