/*
 * Renders the phase list and the failure note from QML and checks the texts and visibility a user
 * would see. Each test fills a model or a failure card in C++, hands it to a ViewScene as an
 * initial property and then finds items by object name. Tests that look at visibility wait until
 * the window is exposed first. Some also save a picture, which happens only when a screenshot
 * folder is configured.
 */
#include "TestMain.h"
#include "ViewScene.h"

#include "execution/EngineError.h"
#include "execution/FailureCard.h"
#include "pipeline/PipelinePhaseListModel.h"

#include <QQmlExtensionPlugin>
#include <QTest>

// Statically linked QML plugins need this explicit reference; without it the linker may drop them
// and the imports in the snippets would not resolve. The macro belongs at global scope, outside
// any namespace.
Q_IMPORT_QML_PLUGIN(Lumvarde_UiPlugin)
Q_IMPORT_QML_PLUGIN(Lumvarde_PipelinePlugin)

using namespace lumvarde;
using namespace lumvarde::execution;
using namespace Qt::StringLiterals;

static const QByteArray kPipelineImports = "import QtQuick\nimport Lumvarde.Ui\nimport Lumvarde.Pipeline\n";

namespace {

// Searches below one row. The rows repeat object names such as trailingText, so a search from the
// scene's root would stop at the first row that has one.
QQuickItem *findIn(QQuickItem *item, const QString &name)
{
    return test::ViewScene::findItem(item, name);
}

// Gives a placeholder for a null item, so that a missing item ends in a readable failed comparison
// instead of a crash.
QString textOf(const QQuickItem *item)
{
    return item ? item->property("text").toString() : u"<missing>"_s;
}

} // namespace

class PipelineViewsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void phaseListShowsEveryStatus()
    {
        // Declared before the scene, so it is destroyed after it: the view holds a pointer to this
        // model.
        pipeline::PipelinePhaseListModel model;
        // One row for each look of the list: finished, running and stalled, waiting with an
        // estimate, and waiting without one.
        model.setRows({
            {pipeline::PipelineStage::Transcribe, pipeline::PipelinePhaseRow::Done{65}},
            {pipeline::PipelineStage::CleanTranscript,
             pipeline::PipelinePhaseRow::Running{40, 200, std::nullopt, 30, ProgressActivity::stalled(159)}},
            {pipeline::PipelineStage::PackTranscripts, pipeline::PipelinePhaseRow::Pending{150}},
            {pipeline::PipelineStage::CutDecision, pipeline::PipelinePhaseRow::Pending{}},
        });
        test::ViewScene scene(kPipelineImports, "PipelinePhaseListView { width: 440 }",
                              {{u"rows"_s, QVariant::fromValue(&model)}});
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));

        auto *done = scene.find(u"phaseRow0"_s);
        auto *runningRow = scene.find(u"phaseRow1"_s);
        auto *waiting = scene.find(u"phaseRow3"_s);
        // Checked before use, because find returns null for a name that is not in the scene.
        QVERIFY(done && runningRow && waiting);
        // 65 seconds read as minutes and seconds.
        QCOMPARE(textOf(findIn(done, u"trailingText"_s)), u"1:05"_s);
        // The row has run for 200 s, which is 3:20, against an estimate of 30 s. Once the estimate
        // is exceeded the text says so instead of giving a remaining time.
        QCOMPARE(textOf(findIn(runningRow, u"trailingText"_s)),
                 u"3:20 \u00B7 longer than the estimated 0:30"_s);
        auto *warning = findIn(runningRow, u"stallWarning"_s);
        // The 159 s of silence in the stalled activity appear as 2:39.
        QCOMPARE(textOf(warning),
                 u"No progress for 2:39: the step may be stuck. Cancel and try again if nothing changes."_s);
        QVERIFY(warning->isVisible());
        // The warning item exists in the finished row too and is merely hidden, so visibility is
        // what has to be tested.
        QVERIFY(!findIn(done, u"stallWarning"_s)->isVisible());
        // A pending row without an estimate shows a placeholder, not 0:00.
        QCOMPARE(textOf(findIn(waiting, u"trailingText"_s)), u"--:--"_s);
        // The trailing time stands at the row's trailing edge.
        auto *trailing = findIn(done, u"trailingText"_s);
        // The right end of the text is mapped into the row's coordinates; up to two pixels of
        // difference are tolerated.
        QVERIFY(trailing->mapToItem(done, {trailing->width(), 0}).x() > done->width() - 2);
        scene.save(u"pipeline-phase-list.png"_s);
    }

    void emptyPhaseListShowsNothing()
    {
        pipeline::PipelinePhaseListModel model;
        test::ViewScene scene(kPipelineImports, "PipelinePhaseListView { width: 440 }",
                              {{u"rows"_s, QVariant::fromValue(&model)}});
        QVERIFY(scene.root());
        // An empty list must take no space in the layout around it.
        QCOMPARE(scene.root()->implicitHeight(), 0.0);
    }

    void failureNoteShowsAFailedExport()
    {
        // Goes through the same conversion to a presentation as a real failure, so the wording of
        // the error and the view are tested together.
        const EngineError error = EngineError::helper(u"render"_s, u"encoder crashed"_s, true);
        const auto presentation = error.presentation(EngineFailureContext::Export, true);
        test::ViewScene scene(kPipelineImports, "EngineFailureNote { width: 440 }",
                              {{u"presentation"_s, QVariant::fromValue(FailureCard(presentation))}},
                              {{480, 140}});
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QCOMPARE(textOf(scene.find(u"headline"_s)), u"The export failed."_s);
        QCOMPARE(textOf(scene.find(u"nextStep"_s)),
                 u"Start the export again. The details below show what went wrong."_s);
        auto *detail = scene.find(u"detail"_s);
        QVERIFY(detail->isVisible());
        // The user reads the step's own sentence; the technical line stays in the log.
        QCOMPARE(textOf(detail), u"encoder crashed"_s);
        // The detail can be selected for copying but not edited.
        QVERIFY(detail->property("selectByMouse").toBool());
        QVERIFY(detail->property("readOnly").toBool());
        scene.save(u"engine-failure-note.png"_s);
    }

    void failureNoteShowsAStoppedExportWithoutDetail()
    {
        // A process that ended with an exit code gets a different headline from a failure reported
        // by the step, and its output is not shown as a detail.
        const EngineError error = EngineError::nonZeroExit(u"helpers.render"_s, 137, u"killed"_s);
        test::ViewScene scene(
            kPipelineImports, "EngineFailureNote { width: 440 }",
            {{u"presentation"_s,
              QVariant::fromValue(FailureCard(error.presentation(EngineFailureContext::Export, true)))}},
            {{480, 100}});
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(scene.window()));
        QCOMPARE(textOf(scene.find(u"headline"_s)), u"The export stopped before it finished."_s);
        QCOMPARE(textOf(scene.find(u"nextStep"_s)), u"Start the export again."_s);
        QVERIFY(!scene.find(u"detail"_s)->isVisible());
        scene.save(u"engine-failure-note-stopped.png"_s);
    }
};

LUMVARDE_TEST(PipelineViewsTest)
#include "PipelineViewsTest.moc"
