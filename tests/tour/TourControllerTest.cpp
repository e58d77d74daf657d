/*
 * Checks the guided tour without any QML: the step lists, the movement through them, the anchor
 * registry and the placing of the callout. A controller holds a list of steps and a current index;
 * start or restart makes it active, advance and back move it, and stepping past the outro or
 * calling end makes it inactive. Items register themselves under an anchor ID, and layout changes
 * raise a revision number later, from the event loop. The placement rows work on plain rectangles
 * and need no controller.
 */
#include "TestMain.h"

#include "tour/TourController.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace lumvarde::tour;

using Kind = TourStep::Kind;

class TourControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mainShellTourNumbersItsSteps_data()
    {
        QTest::addColumn<bool>("hasOpenEDL");
        QTest::addColumn<QList<TourAnchorID>>("anchors");
        using A = TourAnchorID;
        // The two entries without an anchor are the intro and the outro, so this tour has a single
        // spotlight.
        QTest::newRow("no cut") << false << QList<A>{A::None, A::ImportButton, A::None};
        QTest::newRow("open cut") << true << QList<A>{A::None,       A::ImportButton,  A::PauseMap,
                                                      A::ApproveBar, A::ExportSection, A::None};
    }

    void mainShellTourNumbersItsSteps()
    {
        QFETCH(bool, hasOpenEDL);
        QFETCH(QList<TourAnchorID>, anchors);
        const auto steps = TourController::mainShellTour(hasOpenEDL);
        QCOMPARE(steps.size(), anchors.size());
        // The id has to equal the position in the list, with or without the steps for an open cut.
        for (int i = 0; i < steps.size(); ++i) {
            QCOMPARE(steps[i].id, i);
            QCOMPARE(steps[i].anchor, anchors[i]);
        }
        QCOMPARE(steps.first().kind, Kind::Intro);
        QCOMPARE(steps.last().kind, Kind::Outro);
        QCOMPARE(steps.last().title, u"Ready"_s);

        TourController tour;
        tour.restart(steps);
        QStringList progress;
        // The loop ends only because advancing from the outro makes the tour inactive.
        for (; tour.isActive(); tour.advance()) {
            if (tour.currentStep()->kind == Kind::Spotlight)
                progress << tour.progressText();
        }
        // Progress counts spotlights alone: six steps less intro and outro give 4, three steps
        // give 1.
        const int spotlights = hasOpenEDL ? 4 : 1;
        QCOMPARE(progress.size(), spotlights);
        QCOMPARE(progress.first(), u"Step 1 of %1"_s.arg(spotlights));
        // One arg() call fills both places, as it replaces each occurrence of the lowest-numbered
        // marker: "Step 4 of 4".
        QCOMPARE(progress.last(), u"Step %1 of %1"_s.arg(spotlights));
    }

    void onboardingStepsDifferOnlyInTheEngineStep()
    {
        const auto bundled = TourController::onboardingSteps(true);
        const auto checkout = TourController::onboardingSteps(false);
        QCOMPARE(bundled.size(), 5);
        QCOMPARE(checkout.size(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(bundled[i].id, i);
            // Step 1 is the engine step, the one place where the two lists may differ.
            if (i != 1)
                QCOMPARE(bundled[i], checkout[i]);
        }
        QCOMPARE(bundled[1].title, u"Everything on board"_s);
        QCOMPARE(checkout[1].title, u"Choose the local engine"_s);
        // The desktop's word, not another platform's.
        QVERIFY(bundled[2].instruction.contains(u"this computer"_s));
    }

    void operationsMoveThroughTheTour()
    {
        // Handing steps to the constructor loads them but does not start the tour.
        TourController tour(TourController::onboardingSteps(false));
        QVERIFY(!tour.isActive());
        tour.advance();
        tour.back();
        QVERIFY(!tour.isActive()); // nothing applies while inactive

        tour.start();
        QCOMPARE(tour.stepIndex(), 0);
        tour.back();
        QCOMPARE(tour.stepIndex(), 0); // back on the intro does nothing
        tour.advance();
        tour.back();
        QCOMPARE(tour.stepIndex(), 0); // back on the first spotlight returns to the intro
        tour.advance();
        tour.advance();
        QCOMPARE(tour.stepIndex(), 2);
        tour.restart({});
        QCOMPARE(tour.stepIndex(), 2); // an empty restart changes nothing
        QCOMPARE(tour.stepCount(), 5);

        // From index 2, two steps forward reach index 4, the last of the five.
        tour.advance();
        tour.advance();
        QCOMPARE(tour.currentStep()->kind, Kind::Outro);
        tour.advance();
        QVERIFY(!tour.isActive()); // past the outro the tour ends

        tour.start();
        QCOMPARE(tour.stepIndex(), 0);
        tour.end();
        QVERIFY(!tour.currentStep());
        // The steps stay loaded after the end: the position reads 0, and the total is five steps
        // less intro and outro.
        QCOMPARE(tour.progressText(), u"Step 0 of 3"_s);
        tour.start(); // the same tour again, from the start
        QCOMPARE(tour.currentStep()->title, u"Welcome to Lumvarde"_s);

        tour.restartMainShellTour(false);
        QCOMPARE(tour.stepIndex(), 0);
        QCOMPARE(tour.stepCount(), 3);
    }

    void registryKeepsTheLatestItemAndForgetsFreedOnes()
    {
        TourController tour;
        // Held by unique_ptr so that the test can free one item while the controller still has it
        // registered.
        auto first = std::make_unique<QQuickItem>();
        auto second = std::make_unique<QQuickItem>();
        tour.registerAnchor(TourAnchorID::PauseMap, first.get());
        tour.registerAnchor(TourAnchorID::PauseMap, second.get());
        QCOMPARE(tour.anchorItem(TourAnchorID::PauseMap), second.get());
        tour.registerAnchor(TourAnchorID::PauseMap, first.get());
        QCOMPARE(tour.anchorItem(TourAnchorID::PauseMap), first.get());
        first.reset();
        // The entry outlives its item and the lookup then gives null. The earlier second item does
        // not come back, so callers must test the item and not just the entry.
        QVERIFY(tour.hasAnchorEntry(TourAnchorID::PauseMap));
        QCOMPARE(tour.anchorItem(TourAnchorID::PauseMap), nullptr);
    }

    void eachLayoutRaisesTheRevisionOnceAfterwards()
    {
        TourController tour;
        QSignalSpy raised(&tour, &TourController::anchorRevisionChanged);
        tour.noteAnchorLayout();
        tour.noteAnchorLayout();
        QCOMPARE(tour.anchorRevision(), 0); // never inside the layout work itself
        // The waiting check runs the event loop, which delivers the postponed raises. Two notes
        // give two raises; they are not merged into one.
        QTRY_COMPARE(tour.anchorRevision(), 2);
        QCOMPARE(raised.size(), 2);
    }

    void calloutPlacement_data()
    {
        QTest::addColumn<QSizeF>("overlay");
        QTest::addColumn<QRectF>("spotlight");
        QTest::addColumn<QPointF>("centre");
        const QSizeF window(1100, 720);
        // The callout's centre sits 200 from the spotlight's side: 260 + 200 = 460. The
        // spotlight's middle is at y 115, which is lifted to the least allowed 150.
        QTest::newRow("right, lifted to the band") << window << QRectF(20, 100, 240, 30) << QPointF(460, 150);
        QTest::newRow("left") << window << QRectF(900, 40, 150, 30) << QPointF(700, 150);
        // Centres at 900 on the right or 200 on the left would only just reach the limits seen in
        // the last two rows, so the callout goes below: 260 + 150 = 410.
        QTest::newRow("below, no side fits") << window << QRectF(400, 200, 300, 60) << QPointF(550, 410);
        // Below would put the centre at 620 + 150 = 770, outside the window, so it goes above: 500
        // - 150 = 350.
        QTest::newRow("above") << window << QRectF(400, 500, 300, 120) << QPointF(550, 350);
        // At height 250 the lower limit, 250 - 150 = 100, falls above the upper one of 150, and
        // the lower limit wins.
        QTest::newRow("low window") << QSizeF(1100, 250) << QRectF(20, 100, 240, 30) << QPointF(460, 100);
        QTest::newRow("no anchor") << window << QRectF() << QPointF(550, 360);
        // Anchors beyond the edges: the card stays inside so its buttons can be reached.
        QTest::newRow("beyond the left edge") << window << QRectF(-600, 300, 100, 40) << QPointF(200, 320);
        // The left side would give 1500 - 200 = 1300, which is pulled back to 1100 - 200 = 900.
        QTest::newRow("beyond the right edge") << window << QRectF(1500, 300, 100, 40) << QPointF(900, 320);
    }

    void calloutPlacement()
    {
        QFETCH(QSizeF, overlay);
        QFETCH(QRectF, spotlight);
        QFETCH(QPointF, centre);
        // A default QRectF has no size and is not valid, so that row passes no spotlight at all.
        const auto rect = spotlight.isValid() ? std::optional<QRectF>(spotlight) : std::nullopt;
        QCOMPARE(TourPlacement::calloutPosition(rect, overlay), centre);
    }
};

LUMVARDE_TEST(TourControllerTest)
#include "TourControllerTest.moc"
