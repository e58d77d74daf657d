/*
 * Checks when a stored render error counts as a refusal of the source clip. Each row fills a
 * RenderErrorInfo with a step and a tail; the step has to be "render", and the phrase about the
 * approved clip has to stand in the last line of the tail that is not empty.
 */
#include "TestMain.h"

#include "export/ExportModel.h"

#include <QTest>

using namespace lumvarde;
using namespace Qt::StringLiterals;

class SourceApprovalRefusalTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlyTheRenderStepsLastLineCounts_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<bool>("refusal");
        QTest::newRow("last line") << u"render"_s << u"probing\nERROR: clip.mov is not the approved clip\n"_s
                                   << true;
        QTest::newRow("other wording") << u"render"_s << u"this is not the clip that was approved"_s << true;
        QTest::newRow("trailing blank lines")
            << u"render"_s << u"x is not the approved clip\r\n\r\n\n"_s << true;
        QTest::newRow("padded") << u"render"_s << u"  \t x is not the approved clip   "_s << true;
        QTest::newRow("an earlier line")
            << u"render"_s << u"x is not the approved clip\nffmpeg exited 1"_s << false;
        // Spaces make a line count: this last line hides the refusal before it, while the empty
        // lines in the row "trailing blank lines" are skipped.
        QTest::newRow("a last line of spaces")
            << u"render"_s << u"x is not the approved clip\n   "_s << false;
        // The same text under any step name but "render" is no refusal, even for "master".
        QTest::newRow("another step") << u"master"_s << u"x is not the approved clip"_s << false;
        QTest::newRow("empty tail") << u"render"_s << QString() << false;
        QTest::newRow("another failure") << u"render"_s << u"disk full"_s << false;
    }

    void onlyTheRenderStepsLastLineCounts()
    {
        QFETCH(QString, step);
        QFETCH(QString, tail);
        QFETCH(bool, refusal);
        project::RenderErrorInfo failure;
        failure.step = step;
        failure.stderrTail = tail;
        failure.timestamp = QDateTime::currentDateTimeUtc();
        QCOMPARE(ExportRefusals::isSourceApprovalRefusal(failure), refusal);
    }
};

LUMVARDE_TEST(SourceApprovalRefusalTest)
#include "SourceApprovalRefusalTest.moc"
