/*
 * Checks how anomaly rows are worded, added up and shown. The first tests call AnomalyRowText and
 * AnomalyMapPresenter directly, and the later ones load AnomalyMapView in a ViewScene, press its
 * controls and read texts and visibility by object name. A toggle travels from the switch through
 * the row model to the cut file, and the changed record comes back through the presenter to the
 * same row. Numbers are rounded only for display, so the expected texts follow from the fractional
 * times in the sample cuts.
 */
#include "CutFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"
#include "ViewScene.h"

#include "cut/AnomalyMapPresenter.h"
#include "cut/AnomalyRowText.h"
#include "project/EDLWriteGate.h"

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace lumvarde;
using namespace lumvarde::cut;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;
using cuts::Json;
using cuts::segment;

namespace {

const QByteArray anomalyImports = "import QtQuick\nimport Lumvarde.Cut\n";

// Here the noise overlaps speech and was decided by the rules, so the view has the speech mark and
// the provenance text to show.
Json viewAnomalyEntry(double start, double end, const char *klass)
{
    return {{"start_s", start},    {"end_s", end},
            {"confidence", 0.873}, {"class", klass},
            {"source", "yamnet"},  {"overlaps_speech", true},
            {"decision", "cut"},   {"decided_by", "mechanical"}};
}

// Kept 0-600.4, a second speaker 600.4-630, kept 630-640, a cough 640-660: 610.4 s kept,
// 49.6 s cut.
Json viewAnomalyCut()
{
    Json cut = cuts::document(
        Json::array({segment(true, 0, 600.4, {0, 9}), segment(false, 600.4, 630, nullptr, "anomaly"),
                     segment(true, 630, 640, {10, 19}), segment(false, 640, 660, nullptr, "anomaly")}));
    // Both entries match their segments exactly; otherwise the rows would lose class, confidence
    // and provenance.
    cut["anomaly_analysis"] = {{"entries", Json::array({viewAnomalyEntry(600.4, 630, "second-speaker"),
                                                        viewAnomalyEntry(640, 660, "cough-sneeze")})}};
    return cut;
}

// A bare row with only id and times. The fields left unset let the tests check which texts are
// dropped when data is absent.
AnomalyRowModel::AnomalyRow anomaly(double start, double end)
{
    AnomalyRowModel::AnomalyRow row;
    row.id = segmentId(start, end);
    row.startS = start;
    row.endS = end;
    return row;
}

} // namespace

class AnomalyViewsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempDir> m_dir;
    QString m_path;

    // Stores the cut and builds the model on the same file, so a toggle in the view has something
    // to rewrite. Null means the file could not be written, which the tests check first.
    std::unique_ptr<AnomalyRowModel> model(const Json &cut)
    {
        if (!cuts::write(m_path, cut))
            return nullptr;
        return std::make_unique<AnomalyRowModel>(cuts::decoded(cut), support::EditFolder::holding(m_path));
    }

private Q_SLOTS:
    void init()
    {
        // The folder itself is what tests claim in EDLWriteGate, so a fresh one per test keeps a
        // claim from reaching the next.
        m_dir = std::make_unique<TempDir>();
        m_path = m_dir->filePath(u"edit.edl.json"_s);
    }

    void badge_data()
    {
        QTest::addColumn<QString>("anomalyClass");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("colour");
        QTest::newRow("phone") << u"phone-ring"_s << u"Phone"_s << u"secondary"_s;
        QTest::newRow("door") << u"door-slam"_s << u"Door"_s << u"secondary"_s;
        QTest::newRow("dog") << u"dog-bark"_s << u"Dog"_s << u"secondary"_s;
        QTest::newRow("cough") << u"cough-sneeze"_s << u"Cough"_s << u"secondary"_s;
        // The one class with an accent colour; the others, known or not, share the secondary one.
        QTest::newRow("second speaker") << u"second-speaker"_s << u"Second speaker"_s << u"accentText"_s;
        // A class without a title of its own is shown under its raw name instead of being hidden.
        QTest::newRow("unknown, as it comes") << u"hum"_s << u"hum"_s << u"secondary"_s;
    }
    void badge()
    {
        QFETCH(QString, anomalyClass);
        const AnomalyRowText::Badge badge = AnomalyRowText::badgeStyle(anomalyClass);
        QTEST(badge.title, "title");
        QTEST(badge.colour, "colour");
    }

    void provenance_data()
    {
        QTest::addColumn<QString>("decidedBy");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("mechanical") << u"mechanical"_s << u"· rules"_s;
        QTest::newRow("claude terminal") << u"claude-terminal"_s << u"· claude"_s;
        QTest::newRow("app") << u"app"_s << u"· app"_s;
        // Only the part before the first separator is shown: user:web gives user, just as
        // claude-terminal above gives claude.
        QTest::newRow("first piece") << u"user:web"_s << u"· user"_s;
        // Splitting a lone colon leaves no piece to show, so the text falls back to the whole
        // value.
        QTest::newRow("a lone colon") << u":"_s << u"· :"_s;
    }
    void provenance()
    {
        QFETCH(QString, decidedBy);
        AnomalyRowModel::AnomalyRow row = anomaly(1, 2);
        // For an empty name the field stays unset, so the row has no provenance and the lookup
        // yields an empty string.
        if (!decidedBy.isEmpty())
            row.decidedBy = decidedBy;
        QTEST(AnomalyRowText::row(row).value(u"provenance"_s).toString(), "expected");
    }

    void rowTexts()
    {
        // A decimal comma in the user's language changes none of the row's numbers.
        const QLocale before;
        // German writes 2,3 and 0,87, so a text formatted through the default locale would fail
        // the comparisons below.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        AnomalyRowModel::AnomalyRow row = anomaly(12.0, 14.34);
        row.confidence = 0.873;
        row.source = QString();
        QVariantMap shown = AnomalyRowText::row(row);
        // Restored before the first comparison, because a failing QCOMPARE leaves the function at
        // once and later tests would otherwise run in German.
        QLocale::setDefault(before);
        QCOMPARE(shown.value(u"timeRange"_s).toString(), u"0:12 – 0:14"_s);
        // 14.34 - 12.0 is 2.34, shown with one decimal. The confidence 0.873 below keeps two.
        QCOMPARE(shown.value(u"durationText"_s).toString(), u"2.3s"_s);
        QCOMPARE(shown.value(u"confidence"_s).toString(), u"· Confidence 0.87"_s);
        QCOMPARE(shown.value(u"jumpHelp"_s).toString(), u"Jump to 0:12"_s);
        QCOMPARE(shown.value(u"jumpName"_s).toString(), u"Jump to 0:12 – 0:14"_s);
        QCOMPARE(shown.value(u"accessibilityLabel"_s).toString(), u"Noise 0:12 – 0:14"_s);
        QCOMPARE(shown.value(u"keepLabel"_s).toString(), u"Cut"_s);
        QCOMPARE(shown.value(u"keepValue"_s).toString(), u"cut"_s);
        // Absent data must leave the key out altogether and not store an empty text.
        for (const char *absent : {"badgeTitle", "source", "provenance"})
            QVERIFY2(!shown.contains(QString::fromLatin1(absent)), absent);
        QVERIFY(!shown.value(u"overlapsSpeech"_s).toBool());
        QVERIFY(!shown.value(u"isSecondSpeaker"_s).toBool());

        row.anomalyClass = u"second-speaker"_s;
        row.isKept = true;
        row.source = u"yamnet"_s;
        shown = AnomalyRowText::row(row);
        // A second speaker adds the request to confirm to the spoken label; the class hum further
        // down adds only its name.
        QCOMPARE(shown.value(u"accessibilityLabel"_s).toString(),
                 u"Noise 0:12 – 0:14, Second speaker, confirm"_s);
        QCOMPARE(shown.value(u"source"_s).toString(), u"· yamnet"_s);
        QCOMPARE(shown.value(u"keepLabel"_s).toString(), u"Keep"_s);
        QVERIFY(shown.value(u"isSecondSpeaker"_s).toBool());

        row.anomalyClass = u"hum"_s;
        QCOMPARE(AnomalyRowText::accessibilityLabel(row), u"Noise 0:12 – 0:14, hum"_s);
    }

    void figures_data()
    {
        QTest::addColumn<double>("keptEnd");
        QTest::addColumn<double>("cutEnd");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QString>("cut");
        QTest::addColumn<QString>("total");
        // The total comes from the unrounded sum 659.9, not from 10:00 and 1:00.
        QTest::newRow("minutes") << 600.4 << 659.9 << u"10:00"_s << u"1:00"_s << u"11:00"_s;
        // The cut lasts 3600 - 3000 = 600 s. The total reaches a full hour and so gains an hours
        // field, which the two parts do not have.
        QTest::newRow("an hour in total") << 3000.0 << 3600.0 << u"50:00"_s << u"10:00"_s << u"1:00:00"_s;
    }
    void figures()
    {
        QFETCH(double, keptEnd);
        QFETCH(double, cutEnd);
        // One kept piece and one anomaly that meet at keptEnd, so the remaining time is keptEnd
        // and the cut time is cutEnd - keptEnd.
        const auto m = model(cuts::document(Json::array(
            {segment(true, 0, keptEnd, {0, 9}), segment(false, keptEnd, cutEnd, nullptr, "anomaly")})));
        QVERIFY(m);
        AnomalyMapPresenter map;
        // The presenter is given a plain pointer and is declared after the model, so it is
        // destroyed first.
        map.setModel(m.get());
        QTEST(map.remainingText(), "remaining");
        QTEST(map.cutText(), "cut");
        QTEST(map.totalText(), "total");
    }

    void refusedToggleShowsTheBannerAndKeepsTheSwitch()
    {
        const auto m = model(viewAnomalyCut());
        QVERIFY(m);
        // The window is 24 larger than the view in each direction.
        ViewScene scene(anomalyImports, "AnomalyMapView { width: 560; height: 360 }",
                        {{u"model"_s, QVariant::fromValue(m.get())}}, {{584, 384}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        // 610.4 s is rounded to 610, which reads 10:10, and 49.6 s to 50. The total is 660 s.
        QCOMPARE(itemText(scene, u"remainingValue"_s), u"10:10"_s);
        QCOMPARE(itemText(scene, u"cutValue"_s), u"0:50"_s);
        QCOMPARE(itemText(scene, u"totalValue"_s), u"11:00"_s);
        QVERIFY(!shown(scene, u"validationBanner"_s));
        QVERIFY(!shown(scene, u"emptyState"_s));

        // Rows are found by the id in their object name, which is start and end in milliseconds:
        // 600.4 gives 600400.
        QQuickItem *speaker = scene.find(u"row_600400-630000"_s);
        QVERIFY(speaker);
        QVERIFY(ViewScene::findItem(speaker, u"confirmFlag"_s)->isVisible());
        QCOMPARE(ViewScene::findItem(speaker, u"badgeTitle"_s)->property("text").toString(),
                 u"Second speaker"_s);
        QCOMPARE(ViewScene::findItem(speaker, u"provenance"_s)->property("text").toString(), u"· rules"_s);
        QVERIFY(ViewScene::findItem(speaker, u"overSpeech"_s)->isVisible());
        QQuickItem *cough = scene.find(u"row_640000-660000"_s);
        QVERIFY(!ViewScene::findItem(cough, u"confirmFlag"_s)->isVisible());

        // The jump seeks to the start, once.
        QSignalSpy seeks(scene.root(), SIGNAL(seek(double)));
        // The spy above uses the string form of the signal because seek is looked up on the root
        // by name, with no C++ member to point to.
        QMetaObject::invokeMethod(ViewScene::findItem(cough, u"jumpButton"_s), "clicked");
        QCOMPARE(seeks.size(), 1);
        QCOMPARE(seeks.first().first().toDouble(), 640.0);
        scene.save(u"anomaly-map.png"_s);

        const QUuid run = QUuid::createUuid();
        // From here on the folder counts as taken by another run, so the next toggle has to be
        // refused.
        project::EDLWriteGate::claim(m_dir->path(), run);
        QQuickItem *toggle = ViewScene::findItem(cough, u"keepSwitch"_s);
        // In Qt Quick Controls toggle() flips the switch but toggled is sent only for user input,
        // so the test raises the signal itself to act as a click.
        QMetaObject::invokeMethod(toggle, "toggle");
        QMetaObject::invokeMethod(toggle, "toggled");
        // The write runs asynchronously, so the banner is waited for. The claim may be released
        // only after it shows, or the toggle could still go through.
        QTRY_VERIFY(shown(scene, u"validationBanner"_s));
        project::EDLWriteGate::release(m_dir->path(), run);
        QCOMPARE(itemText(scene, u"errorText"_s), u"Waits until the automatic cut is done."_s);
        cough = scene.find(u"row_640000-660000"_s);
        // The click had already flipped the switch on screen; after the refusal it must match the
        // record again, which is still cut.
        QVERIFY(!ViewScene::findItem(cough, u"keepSwitch"_s)->property("checked").toBool());
        scene.save(u"anomaly-map-refused.png"_s);

        // Accepted once the folder is free: the new record moves the switch of the row in view.
        const QPointer<QQuickItem> coughRow = cough;
        toggle = ViewScene::findItem(cough, u"keepSwitch"_s);
        QMetaObject::invokeMethod(toggle, "toggle");
        QMetaObject::invokeMethod(toggle, "toggled");
        QTRY_VERIFY(!shown(scene, u"validationBanner"_s));
        QTRY_VERIFY(ViewScene::findItem(scene.find(u"row_640000-660000"_s), u"keepSwitch"_s)
                        ->property("checked")
                        .toBool());
        // The QPointer becomes null if the row item is destroyed, so this proves that the same
        // item was updated and not replaced by a new one.
        QVERIFY(coughRow && coughRow == scene.find(u"row_640000-660000"_s));
        // Keeping the cough adds its 20 s: 610.4 + 20 = 630.4, shown as 10:30.
        QCOMPARE(itemText(scene, u"remainingValue"_s), u"10:30"_s);
    }

    // A toggled switch changes its own row in place; the list is not made again.
    void aToggleChangesOnlyItsRow()
    {
        const auto m = model(viewAnomalyCut());
        QVERIFY(m);
        AnomalyMapPresenter map;
        map.setModel(m.get());
        ui::RecordListModel *rows = map.rows();
        // Watches the list's signals and reports a breach of the item model rules as a test
        // failure.
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(rows->rowCount(), 2);
        // The spies are set up after setModel(), so the first filling of the list is not counted.
        QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
        // Toggles on the row model, not through the presenter, so the presenter has to notice the
        // change by itself.
        await(m->setKeep(true, u"640000-660000"_s));
        QVERIFY(rows->get(1).value(u"isKept"_s).toBool());
        QVERIFY(!changed.isEmpty());
        // Each signal names a first and a last row. Both must be 1, or the untouched row would be
        // refreshed too.
        for (const QList<QVariant> &args : std::as_const(changed)) {
            QCOMPARE(args.at(0).toModelIndex().row(), 1);
            QCOMPARE(args.at(1).toModelIndex().row(), 1);
        }
        QVERIFY(reset.isEmpty() && inserted.isEmpty() && removed.isEmpty());
        QVERIFY(!rows->get(0).value(u"isKept"_s).toBool());
    }

    void cutWithoutAnomaliesShowsTheEmptyState()
    {
        // This sample cut yields no anomaly rows, so the empty state takes the place of the list
        // while the header stays.
        const auto m = model(cuts::document(cuts::threeSegments()));
        QVERIFY(m);
        ViewScene scene(anomalyImports, "AnomalyMapView { width: 480; height: 300 }",
                        {{u"model"_s, QVariant::fromValue(m.get())}}, {{504, 324}});
        QVERIFY(scene.root());
        scene.window()->setColor(Qt::white);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QVERIFY(shown(scene, u"emptyState"_s));
        QVERIFY(!shown(scene, u"list"_s));
        QVERIFY(shown(scene, u"header"_s));
        scene.save(u"anomaly-map-empty.png"_s);
    }
};

LUMVARDE_TEST(AnomalyViewsTest)
#include "AnomalyViewsTest.moc"
