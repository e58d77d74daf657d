/*
 * Checks how StepLabels::localized turns a progress phrase into a label, with one table row per
 * phrase. A phrase it does not know comes back unchanged, not as an empty result, so matching has
 * to be strict about case and spaces. Each row is looked up with and without a step name, and both
 * must give the same label.
 */
#include "TestMain.h"

#include "execution/StepLabels.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

class StepLabelsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void labels_data()
    {
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("label");
        QTest::newRow("exact") << u"writing EDL"_s << u"Writing the cut\u2026"_s;
        QTest::newRow("capitalised is unknown") << u"Writing EDL"_s << u"Writing EDL"_s;
        QTest::newRow("trailing space is unknown") << u"writing EDL "_s << u"writing EDL "_s;
        QTest::newRow("label need not repeat the phrase")
            << u"final mux (video + final audio)"_s << u"Final mux\u2026"_s;
        // The four units rows expect their phrase back as it is, whether it is a real count or
        // only looks like one.
        QTest::newRow("units") << u"12 units"_s << u"12 units"_s;
        QTest::newRow("units alone") << u" units"_s << u" units"_s;
        QTest::newRow("letter before units") << u"1x units"_s << u"1x units"_s;
        QTest::newRow("goes on after units") << u"12 units left"_s << u"12 units left"_s;
        // Phrases with a variable tail differ in what survives: "unit 3/12" keeps it behind a
        // capital letter, "done -> /x" loses it.
        QTest::newRow("unit keeps its rest") << u"unit 3/12"_s << u"Unit 3/12"_s;
        QTest::newRow("intro keeps its rest") << u"intro card done (2.5s)"_s << u"Intro card done (2.5s)"_s;
        QTest::newRow("done drops the path") << u"done -> /x"_s << u"Done"_s;
        QTest::newRow("mixing bed") << u"mixing bed calm.m4a vol=0.2"_s << u"Mixing background music\u2026"_s;
        QTest::newRow("concat") << u"concat dur=12.5"_s << u"Tracks concatenated"_s;
        QTest::newRow("unknown") << u"warming up"_s << u"warming up"_s;
    }

    void labels()
    {
        QFETCH(QString, phrase);
        QFETCH(QString, label);
        QCOMPARE(StepLabels::localized(phrase, u"render"_s), std::optional<QString>(label));
        // The step does not matter.
        QCOMPARE(StepLabels::localized(phrase), std::optional<QString>(label));
    }

    // Only a missing phrase gives a missing label.
    void noPhraseNoLabel() { QVERIFY(!StepLabels::localized(std::nullopt)); }
};

LUMVARDE_TEST(StepLabelsTest)
#include "StepLabelsTest.moc"
