/*
 * Pins down how a readiness status becomes a list row with symbol, accent and text, which checks
 * the list holds, and which statuses bring up the introduction. The functions under test take a
 * status and return a value, so no model or settings are needed.
 */
#include "TestMain.h"

#include "readiness/ReadinessChecklist.h"

#include <QTest>

using namespace lumvarde;
using namespace Qt::StringLiterals;

#include "ReadinessMetaTypes.h"

// The rows of the "Get ready" list and when the assistant choice opens with its introduction.
class ReadinessChecklistTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void neverListsTheEngineOrYouTube()
    {
        // Comparing whole lists fixes the order as well as the members, so a new or moved row has
        // to be entered here too.
        QCOMPARE(readiness::ReadinessChecklist::rows(),
                 (QList<readiness::ReadinessCheck>{readiness::ReadinessCheck::speechModel,
                                                   readiness::ReadinessCheck::disk,
                                                   readiness::ReadinessCheck::assistant}));
    }

    void rowForEachStatus_data()
    {
        QTest::addColumn<readiness::ReadinessStatus>("status");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("accented");
        QTest::addColumn<QString>("line");
        // A ready status without a detail of its own falls back to the word "Ready".
        QTest::newRow("ready without detail")
            << readiness::ReadinessStatus::ready() << u"checkmark.circle.fill"_s << true << u"Ready"_s;
        // The line shows the text given with the status; the amount in the fix, 5 here, does not
        // appear in it.
        QTest::newRow("needs action") << readiness::ReadinessStatus::needsAction(
                                             readiness::FixAction::freeDiskSpace(5), u"Not enough space"_s)
                                      << u"circle"_s << false << u"Not enough space"_s;
        // Work under way has no symbol but keeps the accent, and the same goes for checking below.
        QTest::newRow("working") << readiness::ReadinessStatus::working(u"Downloading… 12 MB"_s) << QString()
                                 << true << u"Downloading… 12 MB"_s;
        QTest::newRow("checking") << readiness::ReadinessStatus::checking() << QString() << true
                                  << u"Checking…"_s;
        // The line stays empty. A null and an empty QString compare equal, so either one passes.
        QTest::newRow("not applicable")
            << readiness::ReadinessStatus::notApplicable() << u"minus.circle"_s << false << QString();
    }
    void rowForEachStatus()
    {
        QFETCH(readiness::ReadinessStatus, status);
        QFETCH(QString, symbol);
        QFETCH(bool, accented);
        QFETCH(QString, line);
        // The check is always disk, so the title stays the same and only the status drives the
        // other three fields.
        const readiness::ReadinessChecklist::Row row =
            readiness::ReadinessChecklist::row(readiness::ReadinessCheck::disk, status);
        QCOMPARE(row.title, u"Free space"_s);
        QCOMPARE(row.symbol, symbol);
        QCOMPARE(row.symbolAccented, accented);
        QCOMPARE(row.line, line);
    }

    void theIntroductionStaysUntilTheAssistantIsReady()
    {
        // Ready is the one status here that hides the introduction. Checking, working, not
        // applicable and needing action all keep it, so a check still running does not make it
        // vanish early.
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
