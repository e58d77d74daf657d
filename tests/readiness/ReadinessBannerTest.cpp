/*
 * Checks when the banner over the cutting view appears, what it says and which fix it offers. A
 * test first sets the rig's speech model and disk, then awaits a refresh of the model, and only
 * then builds the banner on that model, so the banner starts from settled states.
 */
#include "ReadinessFixture.h"
#include "TestMain.h"

#include "readiness/ReadinessBannerModel.h"
#include "readiness/ReadinessCopy.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::assistant;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

using Trigger = readiness::ReadinessModel::Trigger;

class ReadinessBannerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noBannerWhileCuttingIsPossible()
    {
        ReadinessRig rig;
        rig.setCached(true);
        rig.brain->readiness = BrainReadiness::needsLogin(u"claude"_s); // never reaches the banner
        await(rig.make().refresh(Trigger::launch));
        readiness::ReadinessBannerModel banner(rig.model.get(), {});
        QVERIFY(!banner.shown());
    }

    void aShortDiskOffersToMeasureAgain()
    {
        ReadinessRig rig;
        rig.setCached(true);
        // About 200 MB free is too little, so the disk check asks for action.
        rig.disk = readiness::ReadinessModel::DiskSpace{200'000'000, u"Home"_s};
        await(rig.make().refresh(Trigger::launch));
        // Declared before the banner because its callback holds a reference to the list.
        QList<readiness::FixAction> fixes;
        readiness::ReadinessBannerModel banner(rig.model.get(),
                                               [&](const readiness::FixAction &fix) { fixes << fix; });
        QVERIFY(banner.shown());
        QCOMPARE(banner.symbol(), u"exclamationmark.circle.fill"_s);
        QVERIFY2(banner.text().startsWith(u"Free space: Not enough space on “Home”: free up "_s),
                 qPrintable(banner.text()));
        QVERIFY(banner.hasFix());
        QCOMPARE(banner.fixLabel(), u"Check again"_s);
        // The banner only passes the action to its callback and measures nothing itself, which is
        // why the test calls checkDisk() below.
        banner.fix();
        QCOMPARE(fixes.size(), 1);
        QCOMPARE(fixes.first().kind(), readiness::FixAction::Kind::freeDiskSpace);

        // Space freed and measured again: the banner goes.
        rig.disk = readiness::ReadinessModel::DiskSpace{100'000'000'000LL, u"Home"_s};
        rig.model->checkDisk();
        // checkDisk() is not awaited, so the result may arrive through the event loop. The same
        // banner object must follow the model without being rebuilt.
        QTRY_VERIFY(!banner.shown());
    }

    void aMissingSpeechModelOffersItsDownload()
    {
        ReadinessRig rig;
        rig.setCached(false);
        await(rig.make().refresh(Trigger::launch));
        readiness::ReadinessBannerModel banner(rig.model.get(), {});
        QVERIFY(banner.shown());
        QCOMPARE(banner.symbol(), u"arrow.down.circle.fill"_s);
        // The callback is empty here, so the offer of a fix depends on the model's state and not
        // on someone listening.
        QVERIFY(banner.hasFix());
        QCOMPARE(banner.fixLabel(), u"Check speech model"_s);
    }
};

LUMVARDE_TEST(ReadinessBannerTest)
#include "ReadinessBannerTest.moc"
