#include "TestMain.h"

#include "readiness/ReadinessChecklist.h"

#include <QTest>

using namespace lumvarde;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(lumvarde::readiness::ReadinessStatus)

// The rows of the "Get ready" list and when the assistant choice opens with its introduction.
class ReadinessChecklistTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void neverListsTheEngineOrYouTube()
    {
        QCOMPARE(readiness::ReadinessChecklist::rows(),
                 (QList<readiness::ReadinessCheck>{readiness::ReadinessCheck::speechModel,
                                                   readiness::ReadinessCheck::disk,
                                                   readiness::ReadinessCheck::assistant}));
    }

    void rowForEachStatus_data()
    {
        QTest::addColumn<readiness::ReadinessStatus>("status");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("tint");
        QTest::addColumn<QString>("line");
        QTest::newRow("ready without detail")
            << readiness::ReadinessStatus::ready() << u"checkmark.circle.fill"_s << u"accent"_s << u"Ready"_s;
        QTest::newRow("needs action") << readiness::ReadinessStatus::needsAction(
                                             readiness::FixAction::freeDiskSpace(5), u"Not enough space"_s)
                                      << u"circle"_s << u"secondary"_s << u"Not enough space"_s;
        QTest::newRow("working") << readiness::ReadinessStatus::working(u"Downloading… 12 MB"_s) << QString()
                                 << u"accent"_s << u"Downloading… 12 MB"_s;
        QTest::newRow("checking") << readiness::ReadinessStatus::checking() << QString() << u"accent"_s
                                  << u"Checking…"_s;
        QTest::newRow("not applicable") << readiness::ReadinessStatus::notApplicable() << u"minus.circle"_s
                                        << u"secondary"_s << QString();
    }
    void rowForEachStatus()
    {
        QFETCH(readiness::ReadinessStatus, status);
        QFETCH(QString, symbol);
        QFETCH(QString, tint);
        QFETCH(QString, line);
        const readiness::ReadinessChecklist::Row row =
            readiness::ReadinessChecklist::row(readiness::ReadinessCheck::disk, status);
        QCOMPARE(row.title, u"Free space"_s);
        QCOMPARE(row.symbol, symbol);
        QCOMPARE(row.symbolTint, tint);
        QCOMPARE(row.line, line);
    }

    void theIntroductionStaysUntilTheAssistantIsReady()
    {
        QVERIFY(!readiness::ReadinessChecklist::showsIntro(readiness::ReadinessStatus::ready()));
        QVERIFY(readiness::ReadinessChecklist::showsIntro(readiness::ReadinessStatus::checking()));
        QVERIFY(
            readiness::ReadinessChecklist::showsIntro(readiness::ReadinessStatus::working(u"Testing…"_s)));
        QVERIFY(readiness::ReadinessChecklist::showsIntro(readiness::ReadinessStatus::notApplicable()));
        QVERIFY(readiness::ReadinessChecklist::showsIntro(readiness::ReadinessStatus::needsAction(
            readiness::FixAction::verifyAssistant(), u"Not tested yet"_s)));
    }
};

LUMVARDE_TEST(ReadinessChecklistTest)
#include "ReadinessChecklistTest.moc"
