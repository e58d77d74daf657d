/*
 * Checks the card for trimming waiting pauses at two levels: the presenter's texts and slider
 * rules called directly, and the QML view shown in a window. Both are given a plain pointer to a
 * KeepMoreModel that the test owns, so the model is created first and outlives them. The model is
 * loaded from a table in the fixture's folder, and its state decides which parts of the card
 * appear. In the view tests, signals are invoked on the items in place of mouse input, and control
 * files in the fixture hold the engine run and let it go.
 */
#include "RerunFixture.h"
#include "TestMain.h"
#include "ViewScene.h"

#include "cut/KeepMorePresenter.h"
#include "project/EDLWriteGate.h"

#include <QTest>
#include <QUuid>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::cut;
using namespace Qt::StringLiterals;

namespace {

// Put in front of the QML line of a scene; KeepMoreView is looked up through the second import.
const QByteArray keepMoreImports = "import QtQuick\nimport Lumvarde.Cut\n";

// Takes pool and remaining as ready JSON arrays, with the length for N=0 first in remaining.
QByteArray viewPoolJson(double source, const QByteArray &pool, const QByteArray &remaining)
{
    return "{\"source_duration_s\":" + QByteArray::number(source) +
           ",\"min_marathon_s\":4,\"marathon_pool_s\":" + pool + ",\"remaining_s_by_n\":" + remaining + "}";
}

// A model over the fixture's folder; with `pool`, the table is written and loaded first.
std::unique_ptr<KeepMoreModel> loadedModel(const test::RerunFixture &fixture, ActiveJobRegistry &registry,
                                           const QByteArray &pool)
{
    const QString path = fixture.editDir() + u"/marathon_pool.json"_s;
    auto model = std::make_unique<KeepMoreModel>(fixture.client(), fixture.folder(), u"/videos/demo.mov"_s,
                                                 EngineClient::CutGrade::standard(), path, 0.02, registry);
    // An empty pool argument means that no table is written at all. A null result reports a failed
    // write, which is why callers test the model before using it.
    if (!pool.isEmpty() && !test::writeFile(path, pool))
        return nullptr;
    // A table that does not decode still gives a model, in its Failed state and without a pool, so
    // callers that need the pool check for it separately.
    test::await(model->load());
    return model;
}

} // namespace

class KeepMoreViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected texts follow from the table: the count is the recommended N out of the pool's
    // size, and the estimated length is the entry for that N.
    void texts_data()
    {
        QTest::addColumn<QByteArray>("pool");
        QTest::addColumn<QString>("recommendation");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("estimated");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<double>("targetMaximum");
        // N=3 leaves 83 s, shown as 1:23, out of 100 s, shown as 1:40. N=4 would leave 70 % and is
        // passed over.
        QTest::newRow("recommended three of four")
            << viewPoolJson(100, "[30,20,10,5]", "[100,90,84,83,70]") << u"Recommended: N=3 → ~83 % kept"_s
            << u"3 of 4"_s << u"1:23"_s << u"of 1:40"_s << u"(83 % kept)"_s << 100.0;
        // Without a source length nothing is a share of it: no recommendation, 0 % kept.
        QTest::newRow("source of no length")
            << viewPoolJson(0, "[30,20]", "[50,40,30]") << QString() << u"2 of 2"_s << u"0:30"_s
            << u"of 0:00"_s << u"(0 % kept)"_s << 0.0001;
        // The share is measured against the source length and not the first entry of the table:
        // 3600 of 4000 is 90 %, where 3600 of 3725 would round to 97 %. From 3600 s on the texts
        // gain an hours part, so 4000 s reads 1:06:40.
        QTest::newRow("an hour and more")
            << viewPoolJson(4000, "[200]", "[3725,3600]") << u"Recommended: N=1 → ~90 % kept"_s << u"1 of 1"_s
            << u"1:00:00"_s << u"of 1:06:40"_s << u"(90 % kept)"_s << 4000.0;
        // With nothing to trim the card still recommends N=0 and shows the full length.
        QTest::newRow("empty pool") << viewPoolJson(100, "[]", "[100]") << u"Recommended: N=0 → ~100 % kept"_s
                                    << u"0 of 0"_s << u"1:40"_s << u"of 1:40"_s << u"(100 % kept)"_s << 100.0;
    }
    void texts()
    {
        QFETCH(QByteArray, pool);
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        auto model = loadedModel(fixture, registry, pool);
        QVERIFY(model && model->pool());
        KeepMorePresenter card;
        card.setModel(model.get());
        QFETCH(QString, recommendation);
        // The row's empty text doubles as the sign that no recommendation is to be shown.
        QCOMPARE(card.recommendationShown(), !recommendation.isEmpty());
        QCOMPARE(card.recommendationText(), recommendation);
        QTEST(card.countText(), "count");
        QTEST(card.estimatedText(), "estimated");
        QTEST(card.sourceText(), "source");
        QTEST(card.keptText(), "kept");
        QTEST(card.targetMaximumS(), "targetMaximum");
        QVERIFY(card.applyShown());
        // A pool without pauses leaves the count slider nothing to move over, so it is disabled;
        // the target slider stays enabled even then.
        QCOMPARE(card.countEnabled(), model->pool()->count() > 0);
        QVERIFY(card.targetEnabled());
    }

    // Count and target follow each other; the target snaps to the length of a changed count.
    void slidersKeepCountAndTargetInStep()
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        auto model = loadedModel(fixture, registry, viewPoolJson(100, "[30,20,10,5]", "[100,90,84,83,70]"));
        QVERIFY(model);
        // What the model holds when the card appears is shown as it is.
        model->setTargetLengthS(95);
        KeepMorePresenter card;
        card.setModel(model.get());
        // Attaching the model must not pull the target to the length for N=3, which is 83 s; the
        // 95 s set beforehand stays and reads 1:35.
        QCOMPARE(model->selectedN(), 3);
        QCOMPARE(card.targetText(), u"1:35"_s);

        card.setCount(1.5); // halves away from zero
        QCOMPARE(model->selectedN(), 2);
        QCOMPARE(model->targetLengthS(), 84.0);

        card.setTargetLengthS(88); // resolves to N = 1, whose length is 90
        QCOMPARE(model->selectedN(), 1);
        QCOMPARE(model->targetLengthS(), 90.0);
        QCOMPARE(card.estimatedText(), u"1:30"_s);

        // A target that leaves the count alone is not snapped; otherwise it could not rest between
        // two table lengths. 90 s is still at least 89.5, while 84 is not, so N remains 1.
        card.setTargetLengthS(89.5); // still N = 1: the target stays where it was put
        QCOMPARE(model->selectedN(), 1);
        QCOMPARE(model->targetLengthS(), 89.5);

        // 0.4 rounds down to 0, and the target follows to the first table entry, the full 100 s.
        card.setCount(0.4);
        QCOMPARE(model->selectedN(), 0);
        QCOMPARE(model->targetLengthS(), 100.0);
    }

    void refusedTrimShowsTheFailureNote()
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        auto model = loadedModel(fixture, registry, viewPoolJson(100, "[30,20,10,5]", "[100,90,84,83,70]"));
        QVERIFY(model);
        // A claim under a different run id makes apply() refuse. It is released straight after,
        // and the model keeps the refusal, so the scene built later still shows it.
        const QUuid run = QUuid::createUuid();
        project::EDLWriteGate::claim(fixture.editDir(), run);
        test::await(model->apply());
        project::EDLWriteGate::release(fixture.editDir(), run);

        test::ViewScene scene(keepMoreImports, "KeepMoreView { width: 440 }",
                              {{u"model"_s, QVariant::fromValue(model.get())}}, {{464, 520}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        // The window has to be on screen before its items are checked and its picture is saved.
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QVERIFY(shown(scene, u"failureNote"_s));
        QCOMPARE(itemText(scene, u"failureHeadline"_s), u"The waiting pauses could not be trimmed."_s);
        QCOMPARE(itemText(scene, u"failureNextStep"_s), u"Waits until the automatic cut is done."_s);
        // A refusal leaves the trim ready to be tried again: Apply is back, Cancel is hidden, and
        // the loaded table still feeds the recommendation and the estimate below.
        QVERIFY(shown(scene, u"applyButton"_s));
        QVERIFY(!shown(scene, u"cancelButton"_s));
        QCOMPARE(itemText(scene, u"recommendationText"_s), u"Recommended: N=3 → ~83 % kept"_s);
        QCOMPARE(itemText(scene, u"estimatedText"_s), u"1:23"_s);
        QVERIFY(!shown(scene, u"emptyHint"_s));
        scene.save(u"keep-more-refused.png"_s);
    }

    // A table that does not decode leaves no pool: the hint, but no failure note and no Apply.
    void unreadableTableShowsTheHint()
    {
        test::RerunFixture fixture;
        ActiveJobRegistry registry;
        auto model = loadedModel(fixture, registry, "{\"source_duration_s\":100}");
        QVERIFY(model && !model->pool());
        QCOMPARE(model->stateKind(), KeepMoreModel::StateKind::Failed);
        KeepMorePresenter card;
        card.setModel(model.get());
        // The model is Failed, yet the card's failure stays hidden: a table that could not be
        // loaded is told through the hint, while the note is seen for a refused trim.
        QVERIFY(!card.failure().shown());
        QVERIFY(!card.applyShown());

        test::ViewScene scene(keepMoreImports, "KeepMoreView { width: 440 }",
                              {{u"model"_s, QVariant::fromValue(model.get())}}, {{464, 200}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QVERIFY(shown(scene, u"emptyHint"_s));
        // Without a pool there is no count or length to set, so the controls give way to the hint.
        QVERIFY(!shown(scene, u"controls"_s));
        QVERIFY(!shown(scene, u"failureNote"_s));
        QVERIFY(!shown(scene, u"applyButton"_s));
        scene.save(u"keep-more-empty.png"_s);
    }

    void runningTrimDisablesTheSlidersAndOffersCancel()
    {
        test::RerunFixture fixture;
        // Must be in place before Apply is clicked, so that the run lasts long enough for its
        // running state to be looked at.
        QVERIFY(fixture.touch(u"hold"_s));
        ActiveJobRegistry registry;
        auto model = loadedModel(fixture, registry, viewPoolJson(100, "[30,20,10,5]", "[100,90,84,83,70]"));
        QVERIFY(model);
        test::ViewScene scene(keepMoreImports, "KeepMoreView { width: 440 }",
                              {{u"model"_s, QVariant::fromValue(model.get())}}, {{464, 520}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QQuickItem *count = scene.find(u"countSlider"_s);
        // Establishes that the slider is enabled beforehand, so that finding it disabled later can
        // be put down to the run.
        QVERIFY(count->isEnabled());
        // The slider writes the count; the target follows it.
        count->setProperty("value", 1.0);
        // A Qt Quick slider emits moved when the user drags it and not when its value is set from
        // code, so the signal is invoked by hand. N=1 then brings the target to 90 s.
        QMetaObject::invokeMethod(count, "moved");
        QCOMPARE(model->selectedN(), 1);
        QCOMPARE(itemText(scene, u"targetText"_s), u"1:30"_s);
        QCOMPARE(scene.find(u"targetSlider"_s)->property("value").toDouble(), 90.0);

        QMetaObject::invokeMethod(scene.find(u"applyButton"_s), "clicked");
        // The engine starts in its own time, so the test waits for the alive file before it looks
        // at the running state.
        QTRY_VERIFY(QFile::exists(fixture.control(u"alive"_s)));
        QVERIFY(model->isRunning());
        QVERIFY(!scene.find(u"countSlider"_s)->isEnabled());
        QVERIFY(!scene.find(u"targetSlider"_s)->isEnabled());
        QCOMPARE(scene.find(u"estimatedText"_s)->opacity(), 0.5);
        QVERIFY(shown(scene, u"runningIndicator"_s));
        QVERIFY(shown(scene, u"cancelButton"_s));
        QVERIFY(!shown(scene, u"applyButton"_s));
        // The count chosen with the slider, 1, has to arrive as the last engine argument.
        QCOMPARE(fixture.lastArguments().mid(fixture.lastArguments().size() - 2),
                 QStringList({u"--keep-demo-trim-marathons"_s, u"1"_s}));
        scene.save(u"keep-more-running.png"_s);

        QMetaObject::invokeMethod(scene.find(u"cancelButton"_s), "clicked");
        // Checked without waiting: cancelling returns the model to Idle at once, even if the held
        // process has yet to end.
        QCOMPARE(model->stateKind(), KeepMoreModel::StateKind::Idle);
        QVERIFY(shown(scene, u"applyButton"_s));
        // Lets a held process go and waits until its alive file has disappeared, so that nothing
        // is still running in the fixture's folder when the test ends.
        QVERIFY(fixture.touch(u"release"_s));
        QTRY_VERIFY(!QFile::exists(fixture.control(u"alive"_s)));
    }
};

LUMVARDE_TEST(KeepMoreViewTest)
#include "KeepMoreViewTest.moc"
