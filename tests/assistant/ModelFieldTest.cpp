/*
 * Checks which entries, controls and selection a model field offers for a value, first on the
 * plain choices object with a table of cases, then on the QML view. The rows hold that a value
 * outside the candidates becomes an entry of its own, that an empty entry closes the list, and
 * that the text field is hidden only when the value is a candidate. The view test relies on that
 * order when it activates an entry by index.
 */
#include "TestMain.h"
#include "ViewScene.h"

#include "assistant/ModelFieldChoices.h"

#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::assistant;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

class ModelFieldTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choicesFollowTheValue_data()
    {
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("picker");
        QTest::addColumn<bool>("textField");
        const QStringList known{u"a"_s, u"b"_s};
        QTest::newRow("no candidates")
            << QStringList() << QString() << QStringList{QString()} << false << true;
        QTest::newRow("a candidate") << known << u"b"_s << QStringList{u"a"_s, u"b"_s, QString()} << true
                                     << false;
        QTest::newRow("a custom id") << known << u"my-model"_s
                                     << QStringList{u"a"_s, u"b"_s, u"my-model"_s, QString()} << true << true;
        // With candidates present, an empty value selects the closing empty entry and opens the
        // text field.
        QTest::newRow("other model") << known << QString() << QStringList{u"a"_s, u"b"_s, QString()} << true
                                     << true;
        // Candidates are matched by exact case, so "A" next to "a" counts as a custom id.
        QTest::newRow("case differs")
            << known << u"A"_s << QStringList{u"a"_s, u"b"_s, u"A"_s, QString()} << true << true;
    }
    void choicesFollowTheValue()
    {
        QFETCH(QStringList, candidates);
        QFETCH(QString, value);
        QFETCH(QStringList, entries);
        QFETCH(bool, picker);
        QFETCH(bool, textField);
        ModelFieldChoices choices;
        choices.setCandidates(candidates);
        choices.setValue(value);
        QCOMPARE(choices.entries(), entries);
        QCOMPARE(choices.hasPicker(), picker);
        QCOMPARE(choices.showsTextField(), textField);
        // Checks the index through what it points at: for "b" in the list a, b, empty it has to be
        // 1.
        QCOMPARE(choices.entries().at(choices.selectedIndex()), value);
    }

    void theViewEditsThroughItsSignal()
    {
        ViewScene scene(
            "import QtQuick\nimport Lumvarde.Assistant\n",
            "ModelField { width: 300; label: \"Model\"; value: \"my-model\"; candidates: [\"gpt-6.2-astra\", "
            "\"o9\"]; placeholder: \"model id\"; displayLabel: function (id) { return id + \" ·\" } }",
            {}, SceneLayout{{340, 140}, {12, 12}, 300});
        QVERIFY(scene.root());
        QQuickItem *picker = scene.find(u"modelPicker"_s);
        QQuickItem *text = scene.find(u"modelText"_s);
        QVERIFY(picker && text);
        QVERIFY(picker->isVisible());
        QVERIFY(text->isVisible());
        // The label function shapes what the picker shows; the text field keeps the bare id.
        QCOMPARE(picker->property("displayText").toString(), u"my-model ·"_s);
        QCOMPARE(text->property("text").toString(), u"my-model"_s);
        scene.save(u"model-field.png"_s);

        QSignalSpy edited(scene.root(), SIGNAL(edited(QString)));
        // The candidates sit at 0 and 1, my-model at 2 and the empty entry at 3, so activating 3
        // reports an empty string.
        QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 3));
        QCOMPARE(edited.size(), 1);
        QCOMPARE(edited.first().first().toString(), QString());
        // The test plays the owner that sets the value; once it is a candidate, the text field
        // goes away.
        scene.root()->setProperty("value", u"o9"_s);
        QVERIFY(!text->isVisible());
    }
};

LUMVARDE_TEST(ModelFieldTest)
#include "ModelFieldTest.moc"
