/*
 * Checks how ReviewSidecar::update brings a stored project state into line with the cut file in
 * its edit folder. Each test puts a cut, or text that is no cut, into a temporary folder, passes a
 * state through updated(), and judges both the state that comes back and the refusal. A refusal
 * need not mean a failure: an update that finds nothing to change answers with one too, and its
 * text is "unchanged".
 */
#include "CutFixtures.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "project/ProjectState.h"
#include "review/ReviewSidecar.h"
#include "support/EditFolder.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

using namespace lumvarde;
using namespace lumvarde::review;
using namespace Qt::StringLiterals;
namespace cuts = lumvarde::test::cuts;

namespace {

struct SidecarOutcome
{
    std::optional<QString> refusal;
    project::ProjectState state;
};

// The change as the store's worker runs it, off the test's thread.
SidecarOutcome updated(project::ProjectState state, const QString &editDir, bool cutChanged)
{
    // The lambda is mutable because update() edits the captured copy in place. The caller's state
    // stays as it was, so changes show only in the returned outcome. result() blocks until the
    // worker is done.
    return QtConcurrent::run([state, editDir, cutChanged]() mutable {
               const std::optional<project::ProjectChangeError> refused =
                   ReviewSidecar::update(state, editDir, cutChanged);
               return SidecarOutcome{refused ? std::optional(refused->description()) : std::nullopt, state};
           })
        .result();
}

} // namespace

class ReviewSidecarTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A failed export recorded before the cut was written belongs to the cut as it was: a new cut
    // drops it; the stored time has whole seconds only, so a failure of the cut's own second stays.
    void aNewCutDropsOnlyAnEarlierExportFailure_data()
    {
        QTest::addColumn<bool>("cutChanged");
        QTest::addColumn<int>("failureSecondsBeforeCut");
        QTest::addColumn<bool>("failureKept");
        QTest::newRow("new cut, failure two minutes before") << true << 120 << false;
        QTest::newRow("new cut, failure two seconds before") << true << 2 << false;
        QTest::newRow("new cut, failure of the same second") << true << 0 << true;
        QTest::newRow("same cut, failure two minutes before") << false << 120 << true;
    }
    void aNewCutDropsOnlyAnEarlierExportFailure()
    {
        QFETCH(bool, cutChanged);
        QFETCH(int, failureSecondsBeforeCut);
        QFETCH(bool, failureKept);
        QTemporaryDir dir;
        const support::EditFolder folder(dir.path());
        QVERIFY(cuts::write(folder.cut(), cuts::document(cuts::threeSegments())));
        QDateTime written = QFileInfo(folder.cut()).lastModified().toUTC();
        // Cuts the file time to whole seconds, so 12:00:05.730 becomes 12:00:05. With an offset of
        // 0 the failure is then stamped slightly before the file's real time, yet in the same
        // second.
        written.setTime(QTime(written.time().hour(), written.time().minute(), written.time().second()));

        project::ProjectState state;
        // The state already agrees with the folder, so the export failure is the one thing left
        // that an update could change. That is why a refusal is expected exactly when the failure
        // is kept.
        state.hasEDL = true;
        state.status = project::ProjectStatus::proposed;
        project::RenderErrorInfo failure;
        failure.step = u"render"_s;
        failure.timestamp = written.addSecs(-failureSecondsBeforeCut);
        state.lastRenderError = failure;

        const SidecarOutcome outcome = updated(state, dir.path(), cutChanged);
        QCOMPARE(outcome.state.lastRenderError.has_value(), failureKept);
        // Nothing else differs: a kept failure leaves nothing to write.
        QCOMPARE(outcome.refusal.has_value(), failureKept);
    }

    void theRowIsBroughtToTheFolder()
    {
        QTemporaryDir dir;
        const support::EditFolder folder(dir.path());
        QVERIFY(cuts::write(folder.cut(), cuts::document(cuts::threeSegments())));
        // The cut is picked up even with cutChanged false: an empty state differs from a folder
        // that holds a cut.
        const SidecarOutcome first = updated(project::ProjectState(), dir.path(), false);
        QVERIFY(!first.refusal);
        QVERIFY(first.state.hasEDL);
        QVERIFY(!first.state.approved);
        QCOMPARE(first.state.status, project::ProjectStatus::proposed);
        // Feeding the result back in must settle: even when told that the cut changed, a second
        // pass finds nothing to write.
        QCOMPARE(updated(first.state, dir.path(), true).refusal, std::optional(u"unchanged"_s));
    }

    void aCutThatDoesNotReadChangesNothing()
    {
        QTemporaryDir dir;
        const support::EditFolder folder(dir.path());
        QVERIFY(test::writeFile(folder.cut(), "{ not a cut"));
        const SidecarOutcome outcome = updated(project::ProjectState(), dir.path(), true);
        QVERIFY(outcome.refusal);
        QVERIFY(!outcome.state.hasEDL);
    }
};

LUMVARDE_TEST(ReviewSidecarTest)
#include "ReviewSidecarTest.moc"
