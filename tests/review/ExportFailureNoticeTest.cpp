/*
 * Checks what the user is told after a failed export, along with two rules for the review surface
 * around it. The notice weighs a live error and a stored failure against a running export and the
 * age of the render file; the presentation functions then supply the headline, the next step and
 * an optional detail. The remaining tests cover teardown, which cancels the work of the surface's
 * models, and the key that decides whether two projects share one surface.
 */
#include "TestMain.h"

#include "review/ExportFailureNotice.h"
#include "review/ReviewSurfaceLifecycle.h"

#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::review;
using namespace Qt::StringLiterals;

namespace {

// Failures happen at this moment and renders are placed some seconds before or after it, so no row
// depends on the clock.
const QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

using Stored = std::optional<project::RenderErrorInfo>;
using Live = std::optional<EngineError>;
using When = std::optional<QDateTime>;

// The defaults describe a render failure at t0, so a row names only what differs, such as the
// captions step.
Stored stored(const QString &tail, const QDateTime &at = t0, const QString &step = u"render"_s)
{
    project::RenderErrorInfo info;
    info.step = step;
    info.stderrTail = tail;
    info.timestamp = at;
    return info;
}

// Built with the notice's own time format, so the expected text follows that format instead of
// fixing it here.
QString storedHeadline(const QDateTime &at = t0)
{
    return u"Last export failed ("_s + ExportFailureNotice::formatTimestamp(at) + u")"_s;
}

// A model whose running flag the test sets; counts the cancellations it was asked for.
class FakeJobModel : public QObject, public JobBearingSurfaceModel
{
public:
    explicit FakeJobModel(bool running) : m_running(running) {}
    [[nodiscard]] bool hasRunningJob() const override { return m_running; }
    void cancelRunningJobs() override
    {
        ++cancels;
        // Clearing the flag makes the order visible: a teardown that counted running jobs after
        // cancelling them would find none.
        m_running = false;
    }
    int cancels = 0;

private:
    bool m_running;
};

} // namespace

class ExportFailureNoticeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A live failure has its time in a column of its own, while a stored one carries it in the
    // record. The render column says whether a file exists, and its time may still be unknown.
    void whichFailureShows_data()
    {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<Live>("live");
        QTest::addColumn<bool>("render");
        QTest::addColumn<bool>("running");
        QTest::addColumn<When>("failedAt");
        QTest::addColumn<When>("renderModified");
        QTest::addColumn<QString>("headline"); // empty: no notice
        const Live crashed = EngineError::nonZeroExit(u"helpers.render"_s, 1, u"boom"_s);
        QTest::newRow("nothing") << Stored() << Live() << false << false << When() << When() << QString();
        QTest::newRow("an export runs: every failure hidden")
            << stored(u"x"_s) << crashed << false << true << When(t0) << When() << QString();
        // The render is 5 s older than the failure, so it comes from an earlier export and does
        // not hide the error. In the next row it is 5 s newer and does.
        QTest::newRow("live failure, older render") << Stored() << crashed << true << false << When(t0)
                                                    << When(t0.addSecs(-5)) << u"The export failed."_s;
        QTest::newRow("live failure replaced by a newer render")
            << Stored() << crashed << true << false << When(t0) << When(t0.addSecs(5)) << QString();
        QTest::newRow("stored failure, no render")
            << stored(u"x"_s) << Live() << false << false << When() << When() << storedHeadline();
        QTest::newRow("stored failure newer than the render shows")
            << stored(u"x"_s) << Live() << true << false << When() << When(t0.addSecs(-60))
            << storedHeadline();
        QTest::newRow("stored failure older than the render hides")
            << stored(u"x"_s) << Live() << true << false << When() << When(t0.addSecs(60)) << QString();
        // When the time of an existing render is unknown, the stored failure stays hidden. Only a
        // render known to be older, or no render at all, lets it show.
        QTest::newRow("stored failure, render time unknown")
            << stored(u"x"_s) << Live() << true << false << When() << When() << QString();
    }
    void whichFailureShows()
    {
        QFETCH(Stored, stored);
        QFETCH(Live, live);
        QFETCH(bool, render);
        QFETCH(bool, running);
        QFETCH(When, failedAt);
        QFETCH(When, renderModified);
        QFETCH(QString, headline);
        const std::optional<EngineFailurePresentation> notice =
            ExportFailureNotice::notice(stored, live, render, running, failedAt, renderModified);
        // A missing notice becomes an empty string to match the rows that expect none.
        QCOMPARE(notice ? notice->headline : QString(), headline);
    }

    void livePresentation_data()
    {
        QTest::addColumn<EngineError>("error");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("nextStep");
        QTest::addColumn<bool>("hasDetail");
        // 9 and 15 are plain signal numbers; 130, 137 and 143 are 128 plus signal 2, 9 and 15, the
        // shell's way of reporting a process ended by a signal. All five are shown as a stopped
        // export, and the output "Killed" is not offered as a detail.
        for (const int code : {9, 15, 130, 137, 143}) {
            QTest::addRow("stopped with %d", code)
                << EngineError::nonZeroExit(u"helpers.render"_s, code, u"Killed"_s)
                << u"The export stopped before it finished."_s << u"Start the export again."_s << false;
        }
        // Keeps the general headline: only the next step tells the user that trying again will not
        // help before an update.
        QTest::newRow("newer project")
            << EngineError::contractMismatch(u"9.0"_s, u"1.6"_s) << u"The export failed."_s
            << u"This project was saved by a newer version of Lumvarde. Update the app, "
               "then try again."_s
            << true;
        QTest::newRow("other exit") << EngineError::nonZeroExit(u"helpers.render"_s, 1, u"boom"_s)
                                    << u"The export failed."_s
                                    << u"Start the export again. The details below show what went wrong."_s
                                    << true;
    }
    void livePresentation()
    {
        QFETCH(EngineError, error);
        QFETCH(QString, headline);
        QFETCH(QString, nextStep);
        QFETCH(bool, hasDetail);
        const EngineFailurePresentation shown = ExportFailureNotice::live(error);
        QCOMPARE(shown.headline, headline);
        QCOMPARE(shown.nextStep, nextStep);
        QCOMPARE(shown.detail.has_value(), hasDetail);
    }

    void storedPresentation_data()
    {
        QTest::addColumn<Stored>("record");
        QTest::addColumn<QString>("nextStep");
        QTest::addColumn<std::optional<QString>>("detail");
        // The detail is the last line that is not blank, trimmed: "rendering" above it, the spaces
        // around it and the empty lines after it are all dropped.
        QTest::newRow("approval refused, trailing blank line")
            << stored(u"rendering\n  error: digest mismatch for edit.edl.json \n\n"_s)
            << u"The cut changed after it was approved. Approve it again, then try again."_s
            << std::optional<QString>(u"error: digest mismatch for edit.edl.json"_s);
        // The next step already says all there is to say, so the error line is not repeated as a
        // detail.
        QTest::newRow("not the approved clip") << stored(u"error: source.mov is not the approved clip"_s)
                                               << u"This file is not the clip that was approved. Restore the "
                                                  u"approved clip at its original location, "
                                                  "or transcribe this clip and approve its cut."_s
                                               << std::optional<QString>();
        // With no output there is no detail, and the next step does not point to details below,
        // unlike in the captions row.
        QTest::newRow("empty output")
            << stored(QString()) << u"Start the export again."_s << std::optional<QString>();
        QTest::newRow("captions failure")
            << stored(u"no words\n"_s, t0, u"export_captions"_s)
            << u"Start the export again. The details below show what went wrong."_s
            << std::optional<QString>(u"no words"_s);
    }
    void storedPresentation()
    {
        QFETCH(Stored, record);
        QFETCH(QString, nextStep);
        QFETCH(std::optional<QString>, detail);
        const EngineFailurePresentation shown = ExportFailureNotice::persisted(*record);
        // The headline is the same in every row, for the captions failure too: it depends on the
        // time, which is t0 throughout, and not on the step.
        QCOMPARE(shown.headline, storedHeadline());
        QCOMPARE(shown.nextStep, nextStep);
        QCOMPARE(shown.detail, detail);
    }

    void teardownCancelsEveryModelAndCountsTheRunningOnes()
    {
        FakeJobModel idle(false), first(true), second(true);
        CancellationToken suggestions;
        // Has to be registered before the call that logs it. Qt Test compares the whole text and
        // fails the test if the message never comes.
        QTest::ignoreMessage(QtInfoMsg, "review surface teardown cancelled 2 running job(s)");
        // Returns how many models were running, not how many were cancelled: two of the three.
        QCOMPARE(ReviewSurfaceLifecycle::teardown({&first, &idle, &second}, suggestions), 2);
        QVERIFY(suggestions.isCancelled());
        // The idle model is asked to cancel as well, so a model must accept the call with nothing
        // running.
        QCOMPARE(idle.cancels, 1);
        QCOMPARE(first.cancels + second.cancels, 2);

        // Nothing running: nothing logged (an unexpected message would fail the test run).
        QCOMPARE(ReviewSurfaceLifecycle::teardown({&idle}), 0);
    }

    void surfaceIdentity_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("sourceB");
        QTest::addColumn<bool>("same");
        // Both spellings reduce to /p/edit/T once the trailing slash and the "." are removed.
        QTest::newRow("trailing slash and dot")
            << u"/p/edit/T/"_s << u"/p/edit/./T"_s << u"/p/T.mov"_s << true;
        QTest::newRow("dot-dot") << u"/p/edit/T"_s << u"/p/x/../edit/T"_s << u"/p/T.mov"_s << true;
        // The edit folder is the same but the source has moved, and that alone makes a different
        // surface.
        QTest::newRow("relinked source") << u"/p/edit/T"_s << u"/p/edit/T"_s << u"/q/T.mov"_s << false;
        QTest::newRow("other folder") << u"/p/edit/T"_s << u"/p/edit/T-2"_s << u"/p/T.mov"_s << false;
    }
    void surfaceIdentity()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, sourceB);
        QFETCH(bool, same);
        // Only the two paths are filled in, and the first project's source stays /p/T.mov, so a
        // row differs by folder spelling or by sourceB alone.
        project::Project first, second;
        first.state.editDirPath = a;
        first.state.sourcePath = u"/p/T.mov"_s;
        second.state.editDirPath = b;
        second.state.sourcePath = sourceB;
        QCOMPARE(ReviewSurfaceKey::of(first) == ReviewSurfaceKey::of(second), same);
    }
};

LUMVARDE_TEST(ExportFailureNoticeTest)
#include "ExportFailureNoticeTest.moc"
