/*
 * Drives the guidance views, GateCallout and InfoPopoverButton, from QML snippets shown in a
 * window, and calls the Guidance helpers directly. A GuidanceScene holds the snippet and its
 * window for one test, which finds items by object name and compares their properties. Tests with
 * a _data function run once per row. Where text layout or the popover needs the event loop, a QTRY
 * macro waits before the test reads further.
 */
#include "TestMain.h"
#include "ViewScene.h"

#include "ui/Guidance.h"

#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using lumvarde::ui::Guidance;

namespace {

// Puts the QtQuick and Lumvarde.Ui imports in front of the snippet, so that a test passes just the
// bare element. The properties go on to the base class, which spares a test from quoting values
// such as kLong inside QML.
class GuidanceScene : public lumvarde::test::ViewScene
{
public:
    explicit GuidanceScene(const QByteArray &qml, const QVariantMap &properties = {})
        : ViewScene("import QtQuick\nimport Lumvarde.Ui\n", qml, properties, {{420, 260}, {10, 10}})
    {
    }
};

// Has to wrap to more than two lines at the width of 220 used below; a shorter text would fail
// both rows of the line limit test.
const QString kLong =
    u"This reason is long enough to need several lines at this width, and then some more words "
    "so that it goes on past the second line and into a third and a fourth one as well."_s;

} // namespace

class GuidanceViewsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void calloutOffersItsButtonOnlyWithLabelAndHandler_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("hasAction");
        QTest::addColumn<bool>("shown");
        QTest::newRow("label and handler") << u"Go to approval"_s << true << true;
        QTest::newRow("label without handler") << u"Go to approval"_s << false << false;
        QTest::newRow("handler without label") << QString() << true << false;
    }

    void calloutOffersItsButtonOnlyWithLabelAndHandler()
    {
        QFETCH(QString, label);
        QFETCH(bool, hasAction);
        QFETCH(bool, shown);
        GuidanceScene scene("GateCallout { width: 380; reason: \"Approve first\" }",
                            {{u"actionLabel"_s, label}, {u"hasAction"_s, hasAction}});
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        // The button is in the tree in all three rows and is hidden rather than left out, so
        // finding it is not yet the answer; its visibility is.
        QQuickItem *action = scene.find(u"calloutAction"_s);
        QVERIFY(action);
        QCOMPARE(action->isVisible(), shown);
        QCOMPARE(scene.find(u"calloutReason"_s)->property("text").toString(), u"Approve first"_s);
        if (!shown)
            return;
        // The root is known here just as a QQuickItem, so the spy takes the signal by its text
        // signature and the click is invoked by name.
        QSignalSpy triggered(scene.root(), SIGNAL(triggered()));
        QMetaObject::invokeMethod(action, "clicked");
        QCOMPARE(triggered.size(), 1);
        scene.save(u"gate-callout.png"_s);
    }

    void calloutReadsItsButtonWithTheHint()
    {
        GuidanceScene scene(
            "GateCallout { reason: \"Approve first\"; actionLabel: \"Go to approval\"; hasAction: true }");
        QVERIFY(scene.root());
        QVERIFY(scene.find(u"calloutAction"_s));
        QCOMPARE(Guidance::calloutActionName(u"Go to approval"_s, u"jumps to approval"_s),
                 u"Go to approval: jumps to approval"_s);
        // The snippet sets no hint, so this text is the view's own default. The helper above joins
        // label and hint with a colon and a space.
        QCOMPARE(scene.root()->property("actionAccessibilityHint").toString(), u"jumps to approval"_s);
    }

    void calloutLimitsItsReason_data()
    {
        QTest::addColumn<int>("lineLimit");
        QTest::addColumn<bool>("cut");
        QTest::newRow("default two lines") << 2 << true;
        // A limit of 0 means unlimited: the same text then runs past two lines and is not
        // truncated.
        QTest::newRow("unlimited") << 0 << false;
    }

    void calloutLimitsItsReason()
    {
        QFETCH(int, lineLimit);
        QFETCH(bool, cut);
        GuidanceScene scene("GateCallout { width: 220 }",
                            {{u"reason"_s, kLong}, {u"lineLimit"_s, lineLimit}});
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QQuickItem *reason = scene.find(u"calloutReason"_s);
        // The line count comes from text layout. Waiting for it keeps the checks below from
        // reading a text that has not been laid out.
        QTRY_VERIFY(reason->property("lineCount").toInt() > 0);
        QCOMPARE(reason->property("truncated").toBool(), cut);
        if (cut)
            QCOMPARE(reason->property("lineCount").toInt(), 2);
        else
            QVERIFY(reason->property("lineCount").toInt() > 2);
    }

    void popoverRowsKeepOrderLeadsAndDuplicates()
    {
        // The three shapes a line can have here: a plain string, a pair of lead and text, and a
        // map with those two keys. The last entry repeats the first and must survive as its own
        // row, so four lines give four rows.
        const QVariantList lines{u"plain"_s, QVariantList{u"Cloud"_s, u"streams audio"_s},
                                 QVariantMap{{u"lead"_s, u"Key"_s}, {u"text"_s, u"in the keyring"_s}},
                                 u"plain"_s};
        const QVariantList rows = Guidance::popoverRows(lines);
        QCOMPARE(rows.size(), 4);
        // A missing key also reads as an empty string, so row 0 passes whether its map holds an
        // empty lead or none.
        const auto row = [&](int i, const char *field) {
            return rows.at(i).toMap().value(QString::fromLatin1(field)).toString();
        };
        QCOMPARE(row(0, "lead"), QString());
        QCOMPARE(row(0, "text"), u"plain"_s);
        QCOMPARE(row(1, "lead"), u"Cloud"_s);
        QCOMPARE(row(1, "text"), u"streams audio"_s);
        QCOMPARE(row(2, "lead"), u"Key"_s);
        QCOMPARE(row(3, "text"), u"plain"_s);
    }

    void infoButtonOpensAndClosesItsPopover()
    {
        // The alias lets the test reach the button through a property of the root item.
        GuidanceScene scene(R"(
Item {
    width: 400; height: 240
    property alias button: button
    InfoPopoverButton {
        id: button
        tooltip: "What this does"
        title: "Voice mode"
        lines: [["Cloud", "Audio goes to the service."], "A line without a lead.", "A line without a lead."]
    }
})");
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        auto *button = scene.root()->property("button").value<QQuickItem *>();
        QVERIFY(button);
        QVERIFY(!button->property("isShown").toBool());
        QMetaObject::invokeMethod(button, "clicked");
        QTRY_VERIFY(button->property("isShown").toBool());
        // The popover lies in the window's overlay layer, outside the button's own tree.
        QQuickItem *layer = scene.window()->contentItem();
        const auto inPopover = [&](const QString &name) {
            return lumvarde::test::ViewScene::findItem(layer, name);
        };
        QTRY_VERIFY(inPopover(u"popoverLine2"_s)); // two equal lines are two rows
        // A line without a lead starts at the leading edge: no empty lead column.
        QQuickItem *plain = inPopover(u"popoverLine1"_s);
        QVERIFY(plain);
        // The lead item exists for this line too, but hidden, and the text must not leave room for
        // it.
        QQuickItem *lead = lumvarde::test::ViewScene::findItem(plain, u"popoverLead"_s);
        QVERIFY(lead && !lead->isVisible());
        QQuickItem *text = lumvarde::test::ViewScene::findItem(plain, u"popoverText"_s);
        QCOMPARE(text->x(), 0.0);
        QQuickItem *led = inPopover(u"popoverLine0"_s);
        // With a lead the text starts at 82 + 8 = 90, against 0 for the line without one.
        QCOMPARE(lumvarde::test::ViewScene::findItem(led, u"popoverText"_s)->x(), 82.0 + 8.0);
        scene.save(u"info-popover.png"_s);
        // The click that opened the popover also closes it.
        QMetaObject::invokeMethod(button, "clicked");
        QTRY_VERIFY(!button->property("isShown").toBool());
    }
};

LUMVARDE_TEST(GuidanceViewsTest)
#include "GuidanceViewsTest.moc"
